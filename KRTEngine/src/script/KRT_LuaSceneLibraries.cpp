// The wrappers run inside scripts and leave by Lua errors: they keep no C++ object with a
// destructor alive while they call Lua.
#include "KRT_LuaSceneLibraries.h"

#include "KRT_LuaBudget.h"
#include "KRT_LuaChargedCalls.h"
#include "KRT_LuaChunkLoader.h"
#include "KRT_LuaStringSearch.h"
#include "KRT_LuaTableFunctions.h"

#include "KRTError.h"
#include "UtfConverter.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <ctime>
#include <string>

namespace lua_scene_libraries {

// Globals the base library may keep (those replaced below among them).
const char* const kBaseGlobals[] = {
    "assert",   "error",    "ipairs",  "next",       "pairs",        "pcall",
    "rawequal", "rawget",   "rawset",  "select",     "setmetatable", "getmetatable",
    "tonumber", "tostring", "type",    "unpack",     "_VERSION",     "_G",
    "print",    "getfenv",  "setfenv", "loadstring", "load",         "xpcall",
    "string",   "table",    "math",    "os",         "coroutine",
};
const char* const kOsFunctions[] = {"time", "clock", "date"};
const char* const kDroppedStringFunctions[] = {"dump", "gfind"};
// The libraries whose functions are charged (KRT_LuaChargedCalls), the globals first.
const char* const kLibraries[] = {"_G", "string", "table", "math", "os", "coroutine"};

// The functions whose work grows with their arguments or results; every other one is charged
// for the call and its values only (its work is fixed, or it charges its own loops).
struct ChargeRule {
    const char* library;
    const char* name;
    lua_charged::Cost cost;
};
const ChargeRule kChargeRules[] = {
    {"_G", "tonumber", lua_charged::Cost::kReadsTexts},
    {"_G", "error", lua_charged::Cost::kErrorMessage},
    {"_G", "assert", lua_charged::Cost::kAssertMessage},
    {"string", "lower", lua_charged::Cost::kReadsTexts},
    {"string", "upper", lua_charged::Cost::kReadsTexts},
    {"string", "reverse", lua_charged::Cost::kReadsTexts},
    {"string", "sub", lua_charged::Cost::kMakesTexts},
    {"string", "char", lua_charged::Cost::kMakesTexts},
    {"string", "format", lua_charged::Cost::kFormat},
    {"table", "concat", lua_charged::Cost::kConcat},
    {"os", "date", lua_charged::Cost::kDate},
};

void LogLine(const char* text, size_t length) noexcept {
    try {
        if (KRTError* error = KRTError::getSingletonPtr())
            error->SubmitLog(700, L"ScriptEngine", L"%s",
                             UtfConverter::FromUtf8(std::string(text, length)).c_str());
    } catch (...) {
    }
}

// print writes to the log rather than to standard output, which the host may own.
int Print(lua_State* L) {
    const int count = lua_gettop(L);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_isstring(L, -1))
            return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1)
            luaL_addchar(&buffer, '\t');
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    // The line is converted and written by the log.
    lua_budget::Charge(L, length / lua_budget::kMadeBytesPerStep);
    LogLine(text, length);
    return 0;
}

// Pushes the function a setfenv argument names (a function or a stack level); pushes
// nothing and answers false for level 0, the thread.
bool PushFunctionArgument(lua_State* L) {
    if (lua_isfunction(L, 1)) {
        lua_pushvalue(L, 1);
        return true;
    }
    const int level = luaL_optint(L, 1, 1);
    luaL_argcheck(L, level >= 0, 1, "level must be non-negative");
    if (level == 0)
        return false;
    lua_Debug ar;
    if (lua_getstack(L, level, &ar) == 0)
        luaL_argerror(L, 1, "invalid level");
    lua_getinfo(L, "f", &ar);
    if (lua_isnil(L, -1))
        luaL_error(L, "no function environment for tail call at level %d", level);
    return true;
}

// The thread's globals are the table the engine finds handlers in, and library and host
// functions keep theirs.
int SetFenv(lua_State* L) {
    luaL_checktype(L, 2, LUA_TTABLE);
    if (!PushFunctionArgument(L))
        return luaL_error(L, "'setfenv' cannot change the environment of the thread");
    if (lua_iscfunction(L, -1))
        return luaL_error(L, "'setfenv' cannot change the environment of a host function");
    lua_pushvalue(L, 2);
    lua_setfenv(L, -2);
    return 1;
}

int LoadText(lua_State* L, const char* text, size_t length, const char* chunkName) {
    if (lua_chunk::Load(L, text, length, chunkName) != 0) {
        lua_pushnil(L);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

int LoadString(lua_State* L) {
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const char* name = luaL_optstring(L, 2, text);
    return LoadText(L, text, length, name);
}

// load(reader): the pieces are gathered first, then compiled as one text, so that no reader
// runs inside the compiler's own protection.
int Load(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* name = luaL_optstring(L, 2, "=(load)");
    lua_settop(L, 2);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (;;) {
        lua_pushvalue(L, 1);
        lua_call(L, 0, 1);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        if (!lua_isstring(L, -1))
            return luaL_error(L, "reader function must return a string");
        if (lua_objlen(L, -1) == 0) {
            lua_pop(L, 1);
            break;
        }
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    return LoadText(L, text, length, name);
}

int PCall(lua_State* L) {
    luaL_checkany(L, 1);
    const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    lua_budget::RaiseIfStopped(L);
    lua_pushboolean(L, status == 0);
    lua_insert(L, 1);
    return lua_gettop(L);
}

// Lua 5.1 calls the handler of xpcall again with the handler's own error until one call
// returns, at most about as often as it nests C calls (it calls them nested); past that the
// error is "error in error handling", as it is for a handler that is not a function.
constexpr int kErrorHandlerCalls = LUAI_MAXCCALLS;
constexpr const char* kErrorInErrorHandling = "error in error handling";

// xpcall(f, handler) answers as Lua 5.1's does: true and f's results, or false and what the
// handler made of the error (an error of memory as it is, without the handler).
int XPCall(lua_State* L) {
    luaL_checkany(L, 2);
    lua_settop(L, 2);
    lua_pushvalue(L, 1);
    int status = lua_pcall(L, 0, LUA_MULTRET, 0);
    lua_budget::RaiseIfStopped(L);
    if (status == 0) {
        lua_pushboolean(L, 1);
        lua_replace(L, 1);
        lua_remove(L, 2);
        return lua_gettop(L);
    }
    // The stack: f, handler, the error.
    if (status != LUA_ERRMEM) {
        status = LUA_ERRERR;
        for (int calls = 0; calls < kErrorHandlerCalls && lua_isfunction(L, 2); ++calls) {
            lua_pushvalue(L, 2);
            lua_insert(L, -2);
            status = lua_pcall(L, 1, 1, 0);
            lua_budget::RaiseIfStopped(L);
            if (status == 0 || status == LUA_ERRMEM)
                break;
            status = LUA_ERRERR;
        }
        if (status == LUA_ERRERR) {
            lua_pop(L, 1);
            lua_pushstring(L, kErrorInErrorHandling);
        }
    }
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
    return 2;
}

// coroutine.resume answers an error inside the coroutine with false; a stop goes on. While
// the coroutine runs it is the thread the budget watches; resume's own errors (too many
// arguments or results) are caught and raised again once the resumer is watched again.
int Resume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co != nullptr, 1, "coroutine expected");
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_budget::SwitchTo(co);
    const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    lua_budget::SwitchTo(L);
    lua_budget::RaiseIfStopped(L);
    if (status != 0)
        return lua_error(L);
    return lua_gettop(L);
}

// The function coroutine.wrap makes (upvalues: the coroutine, coroutine.resume): resumes it
// and raises its error as Lua 5.1's does, with the caller's position before a text.
int ResumeWrapped(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_insert(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 2);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    if (lua_toboolean(L, 1)) {
        lua_remove(L, 1);
        return lua_gettop(L);
    }
    lua_settop(L, 2);
    if (lua_isstring(L, -1)) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

// coroutine.wrap (upvalue: coroutine.resume), so that wrapped coroutines resume through
// Resume too.
int Wrap(lua_State* L) {
    lua_State* co = lua_newthread(L);
    luaL_argcheck(L, lua_isfunction(L, 1) && !lua_iscfunction(L, 1), 1, "Lua function expected");
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_charged::PushClosure(L, ResumeWrapped, 2, lua_charged::Cost::kCall);
    return 1;
}

// string.rep of an empty text would loop in C as often as asked without growing anything;
// a long one is refused before it is built, and the text it builds is charged first.
int Rep(lua_State* L) {
    size_t length = 0;
    luaL_checklstring(L, 1, &length);
    const lua_Number count = luaL_checknumber(L, 2);
    if (length == 0 || !(count >= 1)) {
        lua_pushliteral(L, "");
        return 1;
    }
    const lua_Number bytes = std::floor(count) * static_cast<lua_Number>(length);
    if (bytes > static_cast<lua_Number>(lua_budget::MemoryLimit(L)))
        return luaL_error(L, "not enough memory");
    lua_budget::Charge(L, static_cast<uint64_t>(bytes) / lua_budget::kMadeBytesPerStep);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// Replaces every C function of the library table at index by its charged wrapper, by the
// rule kChargeRules gives it.
void ChargeLibrary(lua_State* L, int index, const char* library) {
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1) &&
            !lua_charged::IsCharged(L, -1)) {
            const char* name = lua_tostring(L, -2);
            lua_charged::Cost cost = lua_charged::Cost::kCall;
            for (const ChargeRule& rule : kChargeRules)
                if (std::strcmp(rule.library, library) == 0 && std::strcmp(rule.name, name) == 0)
                    cost = rule.cost;
            lua_charged::PushCharged(L, -1, cost);
            lua_pushvalue(L, -3);
            lua_insert(L, -2);
            // Setting a field that exists does not disturb the traversal.
            lua_rawset(L, index);
        }
        lua_pop(L, 1);
    }
}

void ChargeLibraries(lua_State* L) {
    for (const char* library : kLibraries) {
        if (std::strcmp(library, "_G") == 0) {
            ChargeLibrary(L, LUA_GLOBALSINDEX, library);
            continue;
        }
        lua_getglobal(L, library);
        ChargeLibrary(L, lua_gettop(L), library);
        lua_pop(L, 1);
    }
}

// Replaces table[name] by a C closure with the old value as its upvalue.
void WrapField(lua_State* L, int table, const char* name, lua_CFunction wrapper) {
    lua_getfield(L, table, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setfield(L, table, name);
}

void SetField(lua_State* L, int table, const char* name, lua_CFunction function) {
    lua_pushcfunction(L, function);
    lua_setfield(L, table, name);
}

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

// Removes every global the list does not name.
void KeepOnlyBaseGlobals(lua_State* L) {
    lua_newtable(L); // the names to drop
    int dropped = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        lua_pop(L, 1);
        bool keep = false;
        if (lua_type(L, -1) == LUA_TSTRING)
            for (const char* name : kBaseGlobals)
                keep = keep || std::strcmp(lua_tostring(L, -1), name) == 0;
        if (!keep) {
            lua_pushvalue(L, -1);
            lua_rawseti(L, -3, ++dropped);
        }
    }
    for (int i = 1; i <= dropped; ++i) {
        lua_rawgeti(L, -1, i);
        lua_pushnil(L);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    lua_pop(L, 1);
}

// os.clock: the processor time of the thread that runs the script. In the player that thread
// is never the process's only one (the rasteriser's threads draw the frame handed to them, the
// command workers run their commands), and what a script times is its own work, as in an
// interpreter of its own.
int ThreadClock(lua_State* L) {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    lua_pushnumber(L, static_cast<lua_Number>(now.tv_sec) +
                          static_cast<lua_Number>(now.tv_nsec) * 1e-9);
    return 1;
}

void Open(lua_State* L) {
    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(L, luaopen_os, LUA_OSLIBNAME);
    KeepOnlyBaseGlobals(L);

    lua_getglobal(L, "tostring");
    lua_pushcclosure(L, Print, 1);
    lua_setglobal(L, "print");
    SetField(L, LUA_GLOBALSINDEX, "setfenv", SetFenv);
    SetField(L, LUA_GLOBALSINDEX, "loadstring", LoadString);
    SetField(L, LUA_GLOBALSINDEX, "load", Load);
    SetField(L, LUA_GLOBALSINDEX, "pcall", PCall);
    SetField(L, LUA_GLOBALSINDEX, "xpcall", XPCall);
    SetField(L, LUA_GLOBALSINDEX, "unpack", lua_table_functions::Unpack);

    lua_getglobal(L, "coroutine");
    const int coroutine = lua_gettop(L);
    WrapField(L, coroutine, "resume", Resume);
    lua_getfield(L, coroutine, "resume");
    lua_pushcclosure(L, Wrap, 1);
    lua_setfield(L, coroutine, "wrap");
    lua_pop(L, 1);

    lua_getglobal(L, "table");
    SetField(L, lua_gettop(L), "insert", lua_table_functions::Insert);
    SetField(L, lua_gettop(L), "remove", lua_table_functions::Remove);
    SetField(L, lua_gettop(L), "sort", lua_table_functions::Sort);
    SetField(L, lua_gettop(L), "maxn", lua_table_functions::Maxn);
    lua_pop(L, 1);

    lua_getglobal(L, "string");
    const int string = lua_gettop(L);
    for (const char* name : kDroppedStringFunctions) {
        lua_pushnil(L);
        lua_setfield(L, string, name);
    }
    WrapField(L, string, "rep", Rep);
    lua_string_search::Register(L, string);
    // Methods of strings ("x"):upper() still come from the string table; getmetatable("")
    // answers false.
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1) != 0) {
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
        lua_pop(L, 1);
    }
    lua_pop(L, 2);

    lua_newtable(L);
    lua_getglobal(L, "os");
    for (const char* name : kOsFunctions) {
        lua_getfield(L, -1, name);
        lua_setfield(L, -3, name);
    }
    lua_pop(L, 1);
    lua_pushcfunction(L, ThreadClock);
    lua_setfield(L, -2, "clock");
    lua_setglobal(L, "os");

    ChargeLibraries(L);
}

} // namespace lua_scene_libraries
