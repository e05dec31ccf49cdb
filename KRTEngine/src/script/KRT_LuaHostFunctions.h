#pragma once
// The sixteen host functions scene scripts call ("quelm_startDirector" and the others).
// They act on the script engine's current object, station and channel.
struct lua_State;
typedef int (*lua_CFunction)(lua_State*);

namespace lua_host {

struct HostFunction {
    const char* name;
    lua_CFunction function;
};

// In registration order.
const HostFunction* Functions();
int FunctionCount();

} // namespace lua_host
