#pragma once
// The limits of the running script, for library functions written in C: work they do in C
// is charged to the same instruction budget as the script's own instructions, and sizes
// they are asked for are checked against the script's memory limit. Every charge also looks
// whether the call's processor time is up (a flag the watchdog raises, never a clock), so
// that a loop that charges as it goes stops at the time limit too. Every function here that
// may raise a Lua error must be called with no C++ object alive that needs destroying.
#include <cstddef>
#include <cstdint>

struct lua_State;

namespace lua_budget {

// Work in C is charged at about what it costs next to one instruction of the interpreter:
// one instruction per kScanBytesPerStep bytes compared or searched, and one per byte written
// into a new text (copied, converted, formatted) or read to be converted.
constexpr uint64_t kScanBytesPerStep = 16;
constexpr uint64_t kMadeBytesPerStep = 1;

// Instructions the running call may still spend.
uint64_t Left(lua_State* L);
// Spends count instructions and looks whether the time is up; past the budget or the time
// limit it stops the script as its own instructions would (an error that no pcall of the
// script can catch).
void Charge(lua_State* L, uint64_t count);
// After a protected call inside the script: a stopped script goes on unwinding.
void RaiseIfStopped(lua_State* L);
// Stops the script when the call has used up its processor time (a relaxed load of the
// watchdog's flag, cheap enough for any loop).
void CheckTime(lua_State* L);
// Whether the call has used up its processor time, without raising: for loops that must
// not be left by a Lua error (the pattern matcher, the compiler's reader). The next
// CheckTime or Charge stops the script.
bool OutOfTime(lua_State* L);
// Bytes the script's state may hold.
size_t MemoryLimit(lua_State* L);
// The thread that runs from now on (a coroutine being resumed, or its resumer once it
// yielded): the watchdog arms the hook of the running thread.
void SwitchTo(lua_State* thread);

} // namespace lua_budget
