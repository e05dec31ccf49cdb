#pragma once
// The limits of the running script, for library functions written in C: work they do in C
// is charged to the same instruction budget as the script's own instructions, and sizes
// they are asked for are checked against the script's memory limit. Every function here may
// raise a Lua error and must be called with no C++ object alive that needs destroying.
#include <cstddef>
#include <cstdint>

struct lua_State;

namespace lua_budget {

// Instructions the running call may still spend.
uint64_t Left(lua_State* L);
// Spends count instructions; past the budget it stops the script as its own instructions
// would (an error that no pcall of the script can catch).
void Charge(lua_State* L, uint64_t count);
// After a protected call inside the script: a stopped script goes on unwinding.
void RaiseIfStopped(lua_State* L);
// Stops the script when the call has used up its processor time.
void CheckTime(lua_State* L);
// Bytes the script's state may hold.
size_t MemoryLimit(lua_State* L);

} // namespace lua_budget
