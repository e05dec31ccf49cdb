// The wrapper runs inside scripts and leaves by Lua errors: it keeps no C++ object with a
// destructor alive.
#include "KRT_LuaChargedCalls.h"

#include "KRT_LuaBudget.h"

#include <lua.hpp>

#include <cmath>

namespace lua_charged {

namespace {

// Plain data in a Lua userdata: nothing needs destroying, so the collector can free it with the
// closure that holds it.
struct Charged {
    lua_CFunction function;
    Cost cost;
};

uint64_t Made(uint64_t bytes) {
    return bytes / lua_budget::kMadeBytesPerStep;
}

// Counts true strings only: a number adds nothing and is not converted in place. A range with last
// below first gives 0.
uint64_t TextBytes(lua_State* L, int first, int last) {
    uint64_t bytes = 0;
    for (int i = first; i <= last; ++i)
        if (lua_type(L, i) == LUA_TSTRING)
            bytes += lua_objlen(L, i);
    return bytes;
}

// The positions table.concat(t, sep, i, j) visits, read as it reads them but without
// raising: its own checks come first.
uint64_t ConcatPositions(lua_State* L) {
    if (lua_type(L, 1) != LUA_TTABLE)
        return 0;
    // Numeric strings count as numbers here too, so "3" gives position 3.
    const double first = lua_isnumber(L, 3) ? std::trunc(lua_tonumber(L, 3)) : 1.0;
    const double last = lua_isnumber(L, 4) ? std::trunc(lua_tonumber(L, 4))
                                           : static_cast<double>(lua_objlen(L, 1));
    // Written as a negation so that NaN also ends here.
    if (!(last >= first))
        return 0;
    // An error at the first missing element ends a longer range: charged after the call.
    const double count = last - first + 1;
    // Positions 2 to 5 give 4. The cap keeps infinity and huge ranges away from a cast that would
    // be undefined.
    return count < 1e15 ? static_cast<uint64_t>(count) : uint64_t{1} << 50;
}

// Charged before the call; what can only be charged once the call succeeded goes to later.
uint64_t Before(lua_State* L, Cost cost, int arguments, uint64_t& later) {
    switch (cost) {
    case Cost::kReadsTexts:
        return Made(TextBytes(L, 1, arguments));
    case Cost::kFormat:
        return Made(TextBytes(L, 1, 1));
    case Cost::kConcat:
        later = ConcatPositions(L);
        return 0;
    case Cost::kErrorMessage:
        return Made(TextBytes(L, 1, 1));
    case Cost::kAssertMessage:
        return lua_toboolean(L, 1) ? 0 : Made(TextBytes(L, 2, 2));
    case Cost::kDate:
        // Without a format os.date uses "%c", 2 bytes, so 32 instructions are charged.
        return (lua_type(L, 1) == LUA_TSTRING ? lua_objlen(L, 1) : 2) * kDateStepsPerFormatByte;
    case Cost::kHost:
        return kHostStepsPerCall + TextBytes(L, 1, arguments) * kHostStepsPerByteGiven;
    default:
        return 0;
    }
}

uint64_t After(lua_State* L, Cost cost, int results) {
    switch (cost) {
    case Cost::kMakesTexts:
    case Cost::kFormat:
    case Cost::kConcat:
    case Cost::kDate: {
        // The results are the topmost values; with none the range starts above the top and is
        // empty.
        const int top = lua_gettop(L);
        return Made(TextBytes(L, top - results + 1, top));
    }
    case Cost::kHost: {
        const int top = lua_gettop(L);
        return TextBytes(L, top - results + 1, top) * kHostStepsPerByteReturned;
    }
    default:
        return 0;
    }
}

template <int Upvalues> int CallCharged(lua_State* L) {
    const Charged charged =
        *static_cast<const Charged*>(lua_touserdata(L, lua_upvalueindex(Upvalues + 1)));
    const int arguments = lua_gettop(L);
    uint64_t later = 0;
    // Twenty arguments under kCall cost 1 + 20 / 16 = 2. Past the budget this raises, and the
    // function never runs.
    lua_budget::Charge(L, 1 + static_cast<uint64_t>(arguments) / kValuesPerStep +
                              Before(L, charged.cost, arguments, later));
    // An error raised in here skips everything below, so later is charged only on success.
    const int results = charged.function(L);
    // The negative count must go back to Lua unchanged; cast to unsigned below, it would become an
    // enormous charge.
    if (results < 0) // a yield
        return results;
    const uint64_t after =
        later + static_cast<uint64_t>(results) / kValuesPerStep + After(L, charged.cost, results);
    if (after > 0)
        lua_budget::Charge(L, after);
    return results;
}

// Indexed by the number of upvalues. Raising kMostUpvalues needs an entry here for each new count:
// a null entry would also make IsCharged accept values that are not C functions.
const lua_CFunction kCallers[kMostUpvalues + 1] = {CallCharged<0>, CallCharged<1>,
                                                   CallCharged<2>, CallCharged<3>};

} // namespace

void PushClosure(lua_State* L, lua_CFunction function, int upvalues, Cost cost) {
    if (upvalues < 0 || upvalues > kMostUpvalues)
        luaL_error(L, "a host function with %d upvalues cannot be charged", upvalues);
    // Pushed above the function's upvalues, so it becomes the closure's last one, where
    // CallCharged looks for it.
    auto* charged = static_cast<Charged*>(lua_newuserdata(L, sizeof(Charged)));
    charged->function = function;
    charged->cost = cost;
    lua_pushcclosure(L, kCallers[upvalues], upvalues + 1);
}

void PushCharged(lua_State* L, int index, Cost cost) {
    // The pushes below would shift a relative index, so -1 with five values becomes 5.
    // Pseudo-indices stay as they are.
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    const lua_CFunction function = lua_tocfunction(L, index);
    int upvalues = 0;
    // Each round leaves one upvalue on the stack, in order, for PushClosure to pop; past the last
    // one nothing is pushed.
    while (lua_getupvalue(L, index, upvalues + 1) != nullptr) {
        // The charged closure takes its original's place on the stack. One already charged is
        // kept, or its calls would be charged twice.
        if (lua_iscfunction(L, -1) && !IsCharged(L, -1)) {
            PushCharged(L, -1, Cost::kCall);
            lua_remove(L, -2);
        }
        ++upvalues;
    }
    PushClosure(L, function, upvalues, cost);
}

bool IsCharged(lua_State* L, int index) {
    const lua_CFunction function = lua_tocfunction(L, index);
    for (const lua_CFunction caller : kCallers)
        if (function == caller)
            return true;
    return false;
}

} // namespace lua_charged
