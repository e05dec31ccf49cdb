// Scene scripts against the same work on a bare Lua state in the same process:
// - a scene script's event: the script runs (compiled once, from the cache) in its object's
//   environment, then its handler is called; the reference compiles the chunk once, then per
//   event makes a lua_pcall of the chunk and one of the handler;
// - a handler's arithmetic loop while the scene holds 0 to 24 MiB (the most a scene keeps
//   between calls), the reference's state holding the same: what the sandbox spends to keep
//   its limits must not grow with what a scene holds;
// - a handler's loop of library calls, each of which the sandbox charges.
// The handlers' pairs time the process's processor time (the watchdog thread's included), which
// other programs on a busy machine do not stretch as they stretch the time on the clock. A
// processor whose sibling is busy gives the same work half as fast again for seconds at a time,
// so ours and the reference take turns within each iteration, and the figure is the median of
// the iterations' ratios (and of nine repetitions).
#include "ScriptBenchHandlers.h"
#include "StubPlayableObject.h"

#include "KRTError.h"
#include "script/KRT_ScriptEngine.h"

#include <benchmark/benchmark.h>
#include <lua5.1/lua.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kScript =
    "function OnMouseMove()\n"
    "  local sum = 0\n"
    "  for i = 1, 20 do sum = sum + i end\n"
    "  total = sum\n"
    "end\n";

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

double ClockSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double MedianOf(std::vector<double>& values) {
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Each iteration times ours and the reference back to back (which goes first alternates);
// the counter "ratio" is the median of the iterations' ratios. With manualTime the iteration's
// time is the two turns' together.
template <typename Ours, typename Reference>
void TakeTurns(benchmark::State& state, const Ours& ours, const Reference& reference,
               bool manualTime) {
    std::vector<double> ratios;
    bool oursFirst = true;
    for (auto _ : state) {
        const double first = oursFirst ? ours() : reference();
        const double second = oursFirst ? reference() : ours();
        ratios.push_back(oursFirst ? first / second : second / first);
        if (manualTime)
            state.SetIterationTime(first + second);
        oursFirst = !oursFirst;
    }
    state.counters["ratio"] = MedianOf(ratios);
}

// Runs kScript as a mouse event does, on ours and on the bare state turn by turn (see
// TakeTurns); each side's time is that of 64 events, long enough for the clock.
void BM_ScriptEvent(benchmark::State& state) {
    constexpr int kEventsPerTurn = 64;
    KRTError error;
    KRT_ScriptEngine scripts;
    auto object = std::make_shared<quelm::test::StubPlayableObject>();
    const std::wstring script = Wide(kScript);
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_loadbuffer(L, kScript, std::char_traits<char>::length(kScript), "line");
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    const auto ours = [&] {
        const double start = ClockSeconds();
        for (int event = 0; event < kEventsPerTurn; ++event) {
            if (scripts.ExecuteScript(script, object, 7, 1) == 1)
                scripts.CallLuaFunction("OnMouseMove", KRT_ScriptEngine::EMPTY_ARG_LIST, L"");
        }
        return ClockSeconds() - start;
    };
    const auto reference = [&] {
        const double start = ClockSeconds();
        for (int event = 0; event < kEventsPerTurn; ++event) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
            if (lua_pcall(L, 0, 0, 0) != 0)
                lua_pop(L, 1);
            lua_getfield(L, LUA_GLOBALSINDEX, "OnMouseMove");
            if (lua_pcall(L, 0, 0, 0) != 0)
                lua_pop(L, 1);
        }
        return ClockSeconds() - start;
    };
    TakeTurns(state, ours, reference, false);
    state.SetLabel("goal<=4");
    lua_close(L);
}

constexpr int kHandlerRepetitions = 9;

const std::string kArithmetic = std::string("function OnMouseMove()\n") +
                                quelm::bench::kArithmeticBody;

const std::string kLibraryCalls = std::string("function OnMouseMove()\n") +
                                  quelm::bench::kLibraryCallsBody;

double ProcessorSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Ours and the reference, each holding what the script keeps, call the handler back to back
// in every iteration (which of them goes first alternates), so that both meet the machine as
// it is at that moment; the figure is the median of the iterations' ratios.
void RunHandlerPaired(benchmark::State& state, const std::string& script, int runs,
                      const char* goal) {
    KRTError error;
    KRT_ScriptEngine scripts;
    auto object = std::make_shared<quelm::test::StubPlayableObject>();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    for (int run = 0; run < runs; ++run) {
        if (scripts.ExecuteScript(Wide(script), object, 7, 1) != 1 ||
            luaL_loadbuffer(L, script.data(), script.size(), "line") != 0 ||
            lua_pcall(L, 0, 0, 0) != 0) {
            state.SkipWithError("the script did not run");
            lua_close(L);
            return;
        }
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    const auto ours = [&] {
        const double start = ProcessorSeconds();
        scripts.CallLuaFunction("OnMouseMove", KRT_ScriptEngine::EMPTY_ARG_LIST, L"");
        return ProcessorSeconds() - start;
    };
    const auto reference = [&] {
        const double start = ProcessorSeconds();
        lua_getfield(L, LUA_GLOBALSINDEX, "OnMouseMove");
        if (lua_pcall(L, 0, 0, 0) != 0)
            lua_pop(L, 1);
        return ProcessorSeconds() - start;
    };
    TakeTurns(state, ours, reference, true);
    state.counters["held_MiB"] = static_cast<double>(scripts.GetMemoryInUse()) / (1 << 20);
    state.SetLabel(goal);
    lua_close(L);
}

void BM_HeldArithmetic(benchmark::State& state) {
    const int mebibytes = static_cast<int>(state.range(0));
    RunHandlerPaired(state, quelm::bench::HoldingScript(mebibytes, kArithmetic.c_str()),
                     quelm::bench::HoldingRuns(mebibytes),
                     "goal<=1.15");
}

void BM_LibraryCalls(benchmark::State& state) {
    RunHandlerPaired(state, kLibraryCalls, 1, "goal<=1.5");
}

} // namespace

BENCHMARK(BM_ScriptEvent)->Name("ScriptEvent/paired");
BENCHMARK(BM_HeldArithmetic)
    ->Name("HeldArithmetic/paired")
    ->Arg(0)->Arg(2)->Arg(8)->Arg(16)->Arg(24)
    ->UseManualTime()
    ->Repetitions(kHandlerRepetitions)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryCalls)
    ->Name("LibraryCalls/paired")
    ->UseManualTime()
    ->Repetitions(kHandlerRepetitions)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
