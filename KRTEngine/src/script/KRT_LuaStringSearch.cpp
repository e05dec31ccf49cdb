// These functions run inside scripts and leave by Lua errors: they keep no C++ object with
// a destructor alive (the matcher has none), and the matcher's exceptions are caught before
// any Lua error is raised.
#include "KRT_LuaStringSearch.h"

#include "KRT_LuaBudget.h"
#include "KRT_LuaPatternMatcher.h"

#include <lua.hpp>

#include <cctype>
#include <cmath>
#include <cstring>

namespace lua_string_search {

using lua_pattern::Matcher;

// A pattern without these characters is searched for as plain text by string.find.
constexpr const char* kSpecials = "^$*+?.([%-";

// The 0-based offset where a search starts, from the script's 1-based position (negative:
// from the end; fractions dropped), kept within 0..length.
size_t StartOffset(lua_State* L, int arg, size_t length) {
    double position = std::trunc(luaL_optnumber(L, arg, 1));
    if (position < 0)
        position += static_cast<double>(length) + 1;
    if (!(position >= 1)) // NaN as well
        return 0;
    if (position - 1 >= static_cast<double>(length))
        return length;
    return static_cast<size_t>(position) - 1;
}

// How many replacements string.gsub may make (fractions dropped; none when not positive).
uint64_t ReplacementLimit(lua_State* L, int arg, size_t length) {
    const double limit = std::trunc(luaL_optnumber(L, arg, static_cast<double>(length) + 1));
    if (!(limit >= 1))
        return 0;
    return limit >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(limit);
}

bool OutOfTime(void* L) {
    return lua_budget::OutOfTime(static_cast<lua_State*>(L));
}

// One attempt at s, under what is left of the instruction budget and of the time.
const char* Attempt(lua_State* L, Matcher& matcher, const char* s, const char* items) {
    matcher.SetStepLimit(lua_budget::Left(L));
    matcher.SetTimeCheck(OutOfTime, L);
    const char* end = nullptr;
    const char* fault = nullptr;
    try {
        end = matcher.MatchAt(s, items);
    } catch (const lua_pattern::Error& error) {
        // A matcher out of steps has taken more than was left, or out of time: the charge
        // below stops.
        fault = error.message;
    }
    lua_budget::Charge(L, matcher.TakeSteps());
    if (fault != nullptr)
        luaL_error(L, "%s", fault);
    return end;
}

// Capture index of the last match from s to e; index 0 without captures is the whole match.
void PushCapture(lua_State* L, const Matcher& matcher, int index, const char* s, const char* e) {
    if (index >= matcher.CaptureCount()) {
        if (index != 0)
            luaL_error(L, "invalid capture index");
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
        return;
    }
    const Matcher::Capture& capture = matcher.CaptureAt(index);
    if (capture.length == Matcher::kUnfinished)
        luaL_error(L, "unfinished capture");
    if (capture.length == Matcher::kPosition)
        lua_pushinteger(L, capture.init - matcher.Subject() + 1);
    else
        lua_pushlstring(L, capture.init, static_cast<size_t>(capture.length));
}

// Every capture; without captures, the whole match when asked for.
int PushCaptures(lua_State* L, const Matcher& matcher, const char* s, const char* e,
                 bool wholeWhenNone) {
    const int count = matcher.CaptureCount() == 0 && wholeWhenNone ? 1 : matcher.CaptureCount();
    luaL_checkstack(L, count, "too many captures");
    for (int i = 0; i < count; ++i)
        PushCapture(L, matcher, i, s, e);
    return count;
}

int FindOrMatch(lua_State* L, bool find) {
    size_t length = 0;
    size_t patternLength = 0;
    const char* subject = luaL_checklstring(L, 1, &length);
    const char* pattern = luaL_checklstring(L, 2, &patternLength);
    const size_t start = StartOffset(L, 3, length);
    if (find && (lua_toboolean(L, 4) || std::strpbrk(pattern, kSpecials) == nullptr)) {
        // glibc's memmem takes linear time whatever the texts.
        lua_budget::Charge(L, (length - start) / lua_budget::kScanBytesPerStep + 1);
        const void* at = memmem(subject + start, length - start, pattern, patternLength);
        if (at == nullptr) {
            lua_pushnil(L);
            return 1;
        }
        const size_t offset = static_cast<size_t>(static_cast<const char*>(at) - subject);
        lua_pushinteger(L, static_cast<lua_Integer>(offset + 1));
        lua_pushinteger(L, static_cast<lua_Integer>(offset + patternLength));
        return 2;
    }
    Matcher matcher(subject, length, pattern, patternLength);
    const bool anchored = *pattern == '^';
    const char* items = anchored ? pattern + 1 : pattern;
    for (size_t at = start; at <= length; ++at) {
        const char* from = subject + at;
        if (const char* end = Attempt(L, matcher, from, items)) {
            if (!find)
                return PushCaptures(L, matcher, from, end, true);
            lua_pushinteger(L, static_cast<lua_Integer>(at + 1));
            lua_pushinteger(L, end - subject);
            return PushCaptures(L, matcher, nullptr, nullptr, false) + 2;
        }
        if (anchored)
            break;
    }
    lua_pushnil(L);
    return 1;
}

int Find(lua_State* L) {
    return FindOrMatch(L, true);
}

int Match(lua_State* L) {
    return FindOrMatch(L, false);
}

// The iterator of string.gmatch; its upvalues are the subject, the pattern and the offset
// where the next search starts. A '^' is an ordinary character here, as in Lua 5.1.
int GMatchNext(lua_State* L) {
    size_t length = 0;
    size_t patternLength = 0;
    const char* subject = lua_tolstring(L, lua_upvalueindex(1), &length);
    const char* pattern = lua_tolstring(L, lua_upvalueindex(2), &patternLength);
    // Called again past the end it finds nothing, still at a cost.
    lua_budget::Charge(L, 1);
    Matcher matcher(subject, length, pattern, patternLength);
    for (size_t at = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3))); at <= length;
         ++at) {
        const char* from = subject + at;
        if (const char* end = Attempt(L, matcher, from, pattern)) {
            // After an empty match the next search starts one further on.
            const size_t next = static_cast<size_t>(end - subject) + (end == from ? 1 : 0);
            lua_pushinteger(L, static_cast<lua_Integer>(next));
            lua_replace(L, lua_upvalueindex(3));
            return PushCaptures(L, matcher, from, end, true);
        }
    }
    return 0;
}

int GMatch(lua_State* L) {
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, GMatchNext, 3);
    return 1;
}

// Charges the bytes of the text on the stack's top, about to be added to the result.
void ChargeAdded(lua_State* L) {
    lua_budget::Charge(L, lua_objlen(L, -1) / lua_budget::kMadeBytesPerStep);
}

// A replacement text: "%0" is the whole match, "%1" to "%9" the captures, '%' before any
// other character stands for that character. The template's bytes are charged at each
// match, the captures' as they are added.
void AddFromTemplate(lua_State* L, luaL_Buffer* buffer, const Matcher& matcher, const char* s,
                     const char* e) {
    size_t length = 0;
    const char* text = lua_tolstring(L, 3, &length);
    lua_budget::Charge(L, length / lua_budget::kMadeBytesPerStep);
    for (size_t i = 0; i < length; ++i) {
        if (text[i] != '%') {
            luaL_addchar(buffer, text[i]);
            continue;
        }
        ++i;
        // A '%' that ends the text stands for the zero byte that ends every Lua string.
        const char c = i < length ? text[i] : '\0';
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            luaL_addchar(buffer, c);
        } else if (c == '0') {
            lua_budget::Charge(L, static_cast<uint64_t>(e - s) / lua_budget::kMadeBytesPerStep);
            luaL_addlstring(buffer, s, static_cast<size_t>(e - s));
        } else {
            PushCapture(L, matcher, c - '1', s, e);
            ChargeAdded(L);
            luaL_addvalue(buffer);
        }
    }
}

void AddReplacement(lua_State* L, luaL_Buffer* buffer, const Matcher& matcher, const char* s,
                    const char* e, int replacementType) {
    if (replacementType == LUA_TSTRING || replacementType == LUA_TNUMBER) {
        AddFromTemplate(L, buffer, matcher, s, e);
        return;
    }
    if (replacementType == LUA_TFUNCTION) {
        lua_pushvalue(L, 3);
        const int count = PushCaptures(L, matcher, s, e, true);
        lua_call(L, count, 1);
    } else {
        PushCapture(L, matcher, 0, s, e);
        lua_gettable(L, 3);
    }
    if (!lua_toboolean(L, -1)) { // false or nil keeps the match
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    ChargeAdded(L);
    luaL_addvalue(buffer);
}

int GSub(lua_State* L) {
    size_t length = 0;
    size_t patternLength = 0;
    const char* subject = luaL_checklstring(L, 1, &length);
    const char* pattern = luaL_checklstring(L, 2, &patternLength);
    const int replacementType = lua_type(L, 3);
    luaL_argcheck(L,
                  replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                      replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                  3, "string/function/table expected");
    const uint64_t most = ReplacementLimit(L, 4, length);
    Matcher matcher(subject, length, pattern, patternLength);
    const bool anchored = *pattern == '^';
    const char* items = anchored ? pattern + 1 : pattern;
    const char* s = subject;
    const char* const end = subject + length;
    uint64_t count = 0;
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    while (count < most) {
        const char* e = Attempt(L, matcher, s, items);
        if (e != nullptr) {
            ++count;
            AddReplacement(L, &buffer, matcher, s, e, replacementType);
        }
        if (e != nullptr && e > s)
            s = e;
        else if (s < end)
            luaL_addchar(&buffer, *s++);
        else
            break;
        if (anchored)
            break;
    }
    lua_budget::Charge(L, static_cast<uint64_t>(end - s) / lua_budget::kMadeBytesPerStep);
    luaL_addlstring(&buffer, s, static_cast<size_t>(end - s));
    luaL_pushresult(&buffer);
    lua_pushinteger(L, static_cast<lua_Integer>(count));
    return 2;
}

void Register(lua_State* L, int index) {
    const luaL_Reg functions[] = {
        {"find", Find}, {"match", Match}, {"gmatch", GMatch}, {"gsub", GSub}};
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    for (const luaL_Reg& function : functions) {
        lua_pushcfunction(L, function.func);
        lua_setfield(L, index, function.name);
    }
}

} // namespace lua_string_search
