#pragma once
// The libraries of one scene's Lua state, opened into its globals:
// - the base library without dofile, loadfile, collectgarbage, gcinfo and newproxy;
//   loadstring and load take text chunks only, print writes to the log, setfenv leaves the
//   thread and C functions alone, unpack checks its range;
// - pcall, xpcall and coroutine.resume, which catch errors, let a script stopped at its
//   instruction limit go on unwinding; xpcall calls its handler after the error has unwound,
//   under the budget like any other script code (a handler running inside the error would
//   run without the count hook), and answers a handler that fails as Lua 5.1 does;
//   coroutine.wrap resumes through coroutine.resume;
// - string without dump and gfind, with a bounded pattern matcher (KRT_LuaStringSearch) and
//   string.rep checked against the memory limit; its metatable hidden from scripts;
// - table with bounded insert, remove, sort and maxn (KRT_LuaTableFunctions); math; coroutine;
// - os with time, clock and date only, clock the processor time of the script's own thread.
//   No io, package, debug or require.
// Every C function among them is charged for its work (KRT_LuaChargedCalls, kChargeRules).
#include <cstddef>

struct lua_State;

namespace lua_scene_libraries {

// Writes a line of the script engine to the log (code 700); never throws.
void LogLine(const char* text, size_t length) noexcept;

// Opens them in the fresh state L; runs protected (it may raise out of memory).
void Open(lua_State* L);

} // namespace lua_scene_libraries
