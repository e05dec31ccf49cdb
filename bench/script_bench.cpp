// A scene script's event: the script runs (compiled once, from the cache) in its object's
// environment, then its handler is called. The reference does the same work on a bare Lua
// state: the chunk compiled once, then per event a lua_pcall of the chunk and one of the
// handler.
#include "StubPlayableObject.h"

#include "KRTError.h"
#include "script/KRT_ScriptEngine.h"

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <memory>

namespace {

constexpr const char* kScript =
    "function OnMouseMove()\n"
    "  local sum = 0\n"
    "  for i = 1, 20 do sum = sum + i end\n"
    "  total = sum\n"
    "end\n";

void BM_ScriptEventOurs(benchmark::State& state) {
    KRTError error;
    KRT_ScriptEngine scripts;
    auto object = std::make_shared<quelm::test::StubPlayableObject>();
    const std::wstring script(kScript, kScript + std::char_traits<char>::length(kScript));
    for (auto _ : state) {
        if (scripts.ExecuteScript(script, object, 7, 1) == 1)
            scripts.CallLuaFunction("OnMouseMove", KRT_ScriptEngine::EMPTY_ARG_LIST, L"");
    }
    state.SetLabel("goal<=4");
}

void BM_ScriptEventReference(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_loadbuffer(L, kScript, std::char_traits<char>::length(kScript), "line");
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        if (lua_pcall(L, 0, 0, 0) != 0)
            lua_pop(L, 1);
        lua_getfield(L, LUA_GLOBALSINDEX, "OnMouseMove");
        if (lua_pcall(L, 0, 0, 0) != 0)
            lua_pop(L, 1);
    }
    lua_close(L);
}

} // namespace

BENCHMARK(BM_ScriptEventOurs)->Name("ScriptEvent/ours");
BENCHMARK(BM_ScriptEventReference)->Name("ScriptEvent/reference");

BENCHMARK_MAIN();
