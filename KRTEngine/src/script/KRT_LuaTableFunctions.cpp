// These functions run inside scripts and leave by Lua errors: they keep no C++ object with
// a destructor alive.
#include "KRT_LuaTableFunctions.h"

#include "KRT_LuaBudget.h"

#include <lua.hpp>

#include <climits>
#include <cmath>
#include <cstdint>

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
        for (int64_t i = end; i > position; --i) {
            lua_rawgeti(L, 1, static_cast<int>(i - 1));
            lua_rawseti(L, 1, static_cast<int>(i));
        }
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
    for (; position < end; ++position) {
        lua_rawgeti(L, 1, static_cast<int>(position + 1));
        lua_rawseti(L, 1, static_cast<int>(position));
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, static_cast<int>(end));
    return 1;
}

// t[i] < t[j] by the order function at index 2, or by Lua's own '<'.
bool Less(lua_State* L, int64_t i, int64_t j) {
    lua_budget::Charge(L, 1);
    const bool ordered = !lua_isnil(L, 2);
    if (ordered)
        lua_pushvalue(L, 2);
    lua_rawgeti(L, 1, static_cast<int>(i));
    lua_rawgeti(L, 1, static_cast<int>(j));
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

} // namespace lua_table_functions
