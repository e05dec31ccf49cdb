// These functions run inside scripts and leave by Lua errors: they keep no C++ object with
// a destructor alive.
#include "KRT_LuaTableFunctions.h"

#include "KRT_LuaBudget.h"

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace lua_table_functions {

// A whole-number argument as Lua 5.1 reads one (fraction dropped), held within int's range.
int64_t IntArgument(lua_State* L, int arg) {
    const double value = std::trunc(luaL_checknumber(L, arg));
    if (!(value > INT_MIN)) // NaN too
        return INT_MIN;
    return value < INT_MAX ? static_cast<int64_t>(value) : INT_MAX;
}

int64_t Length(lua_State* L) {
    return static_cast<int64_t>(lua_objlen(L, 1));
}

// Elements shifted between two looks at the time flag (the shift is charged before it starts).
constexpr int64_t kShiftsPerTimeCheck = 4096;
// Entries table.maxn visits per instruction charged.
constexpr uint64_t kEntriesPerStep = 4;

// Moves t[i - 1] to t[i] for i from first down to past (first > past), or t[i + 1] to t[i]
// for i from first up to past.
void Shift(lua_State* L, int64_t first, int64_t past) {
    const int64_t direction = first > past ? -1 : 1;
    for (int64_t i = first, moved = 1; i != past; i += direction, ++moved) {
        if (moved % kShiftsPerTimeCheck == 0)
            lua_budget::CheckTime(L);
        lua_rawgeti(L, 1, static_cast<int>(i + direction));
        lua_rawseti(L, 1, static_cast<int>(i));
    }
}

int Unpack(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int64_t first = lua_isnoneornil(L, 2) ? 1 : IntArgument(L, 2);
    const int64_t last = lua_isnoneornil(L, 3) ? Length(L) : IntArgument(L, 3);
    if (first > last)
        return 0;
    const int64_t count = last - first + 1;
    if (count >= INT_MAX || !lua_checkstack(L, static_cast<int>(count)))
        return luaL_error(L, "too many results to unpack");
    for (; first <= last; ++first)
        lua_rawgeti(L, 1, static_cast<int>(first));
    return static_cast<int>(count);
}

int Insert(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int64_t end = Length(L) + 1; // the first empty slot
    int64_t position = end;
    switch (lua_gettop(L)) {
    case 2:
        break;
    case 3:
        position = IntArgument(L, 2);
        if (position > end)
            end = position;
        // Every element from the position to the end moves up one.
        lua_budget::Charge(L, static_cast<uint64_t>(end - position));
        Shift(L, end, position);
        break;
    default:
        return luaL_error(L, "wrong number of arguments to 'insert'");
    }
    lua_rawseti(L, 1, static_cast<int>(position));
    return 0;
}

int Remove(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int64_t end = Length(L);
    int64_t position = lua_isnoneornil(L, 2) ? end : IntArgument(L, 2);
    if (position < 1 || position > end)
        return 0;
    lua_rawgeti(L, 1, static_cast<int>(position));
    // Every element after the position moves down one.
    lua_budget::Charge(L, static_cast<uint64_t>(end - position));
    Shift(L, position, end);
    lua_pushnil(L);
    lua_rawseti(L, 1, static_cast<int>(end));
    return 1;
}

// Bytes at the start of a and b that are the same (at most length), compared a block at a time.
size_t SharedBytes(const char* a, const char* b, size_t length) {
    constexpr size_t kBlock = 256;
    size_t same = 0;
    if (a == b)
        return length;
    while (length - same >= kBlock && std::memcmp(a + same, b + same, kBlock) == 0)
        same += kBlock;
    while (same < length && a[same] == b[same])
        ++same;
    return same;
}

// What Lua's '<' costs on the two values on the stack's top beyond one instruction: on two
// texts it compares their shared start as C strings, one C call for each zero byte in it.
uint64_t CompareSteps(lua_State* L) {
    if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING)
        return 0;
    size_t lengthA = 0;
    size_t lengthB = 0;
    const char* a = lua_tolstring(L, -2, &lengthA);
    const char* b = lua_tolstring(L, -1, &lengthB);
    const size_t shared = SharedBytes(a, b, std::min(lengthA, lengthB));
    const uint64_t zeros = static_cast<uint64_t>(std::count(a, a + shared, '\0'));
    return shared / lua_budget::kScanBytesPerStep + zeros;
}

// t[i] < t[j] by the order function at index 2, or by Lua's own '<'.
bool Less(lua_State* L, int64_t i, int64_t j) {
    const bool ordered = !lua_isnil(L, 2);
    if (ordered)
        lua_pushvalue(L, 2);
    lua_rawgeti(L, 1, static_cast<int>(i));
    lua_rawgeti(L, 1, static_cast<int>(j));
    // An order function is charged for its own work.
    lua_budget::Charge(L, 1 + (ordered ? 0 : CompareSteps(L)));
    bool less = false;
    if (ordered) {
        lua_call(L, 2, 1);
        less = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    } else {
        less = lua_lessthan(L, -2, -1) != 0;
        lua_pop(L, 2);
    }
    return less;
}

void Swap(lua_State* L, int64_t i, int64_t j) {
    lua_rawgeti(L, 1, static_cast<int>(i));
    lua_rawgeti(L, 1, static_cast<int>(j));
    lua_rawseti(L, 1, static_cast<int>(i));
    lua_rawseti(L, 1, static_cast<int>(j));
}

// Moves t[root] down the max-heap t[1..last] to where it belongs.
void SiftDown(lua_State* L, int64_t root, int64_t last) {
    while (2 * root <= last) {
        int64_t child = 2 * root;
        if (child < last && Less(L, child, child + 1))
            ++child;
        if (!Less(L, root, child))
            return;
        Swap(L, root, child);
        root = child;
    }
}

int Sort(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int64_t count = Length(L);
    if (!lua_isnoneornil(L, 2))
        luaL_checktype(L, 2, LUA_TFUNCTION);
    lua_settop(L, 2);
    luaL_checkstack(L, 8, "not enough stack to sort");
    for (int64_t root = count / 2; root >= 1; --root)
        SiftDown(L, root, count);
    for (int64_t last = count; last > 1; --last) {
        Swap(L, 1, last);
        SiftDown(L, 1, last - 1);
    }
    return 0;
}

int Maxn(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_Number most = 0;
    uint64_t visited = 0;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        lua_pop(L, 1);
        if (lua_type(L, -1) == LUA_TNUMBER) {
            const lua_Number key = lua_tonumber(L, -1);
            if (key > most)
                most = key;
        }
        if (++visited % kEntriesPerStep == 0)
            lua_budget::Charge(L, 1);
    }
    lua_pushnumber(L, most);
    return 1;
}

} // namespace lua_table_functions
