// The watchdog thread stops scripts at their time limit by arming the count hook of the Lua
// thread a call runs, while the call switches between coroutines, and calls end at any moment
// of it: the stop must reach whichever thread runs, and nothing armed for one call may stop
// the next. Only the time limit can stop these scripts (their instruction limit is far out of
// reach).
#include "EngineTest.h"
#include "SceneScriptDoubles.h"

#include "KRTError.h"
#include "scene/KRT_FrameTime.h"
#include "script/KRT_ScriptEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace KRT_ScriptWatchdogThreads_test {

using quelm::test::EngineTest;
using quelm::test::RecordingSceneInstance;

namespace {

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

class KRT_ScriptWatchdogThreads : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_scripts = KRT_ScriptEngine::getSingletonPtr();
        ASSERT_NE(m_scripts, nullptr);
        KRTError::getSingleton().SetConsoleOutput(true);
        m_scripts->SetInstructionLimit(uint64_t{1} << 50);
    }

    // Runs the script, then its handler OnMouseMove; the log of both.
    std::string Event(const std::shared_ptr<RecordingSceneInstance>& scene,
                      const std::string& script) {
        testing::internal::CaptureStdout();
        if (m_scripts->ExecuteScript(Wide(script), scene, 7, 1) == 1)
            m_scripts->CallLuaFunction("OnMouseMove", KRT_ScriptEngine::EMPTY_ARG_LIST, L"");
        return testing::internal::GetCapturedStdout();
    }

    KRT_ScriptEngine* m_scripts = nullptr;
};

constexpr const char* kTimeLimitReached = "script stopped: time limit reached";

// Handlers that never end by themselves.
const struct {
    const char* name;
    const char* handler;
} kEndless[] = {
    {"a loop", "function OnMouseMove() while true do end end"},
    {"two coroutines that resume each other's turns",
     "function OnMouseMove()\n"
     "  local a = coroutine.wrap(function() while true do coroutine.yield() end end)\n"
     "  local b = coroutine.create(function() while true do a() coroutine.yield() end end)\n"
     "  while true do coroutine.resume(b) end\n"
     "end"},
    {"a coroutine kept from an earlier call",
     "if not kept or coroutine.status(kept) == 'dead' then\n"
     "  kept = coroutine.create(function() while true do coroutine.yield() end end)\n"
     "end\n"
     "function OnMouseMove() while coroutine.resume(kept) do end end"},
    {"pcall around each step",
     "function OnMouseMove() while true do pcall(function() for i = 1, 100 do end end) end end"},
};

// A short handler, which must run whole whatever ran before it.
const char* const kShort =
    "function OnMouseMove() for i = 1, 1000 do end quelm_setSceneVariable('verdict', 'ran') end";

TEST_F(KRT_ScriptWatchdogThreads, EndlessHandlersStopAtTheTimeLimitWhereverTheyRun) {
    m_scripts->SetTimeLimit(std::chrono::milliseconds(50));
    auto scene = std::make_shared<RecordingSceneInstance>();
    scene->Id(11);
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : kEndless) {
            const std::string log = Event(scene, c.handler);
            EXPECT_NE(log.find(kTimeLimitReached), std::string::npos) << c.name << ": " << log;
            scene->SetSceneVariableValue(L"verdict", L"");
            Event(scene, kShort);
            EXPECT_EQ(scene->Variable(L"verdict"), L"ran") << c.name;
        }
    }
}

// Handlers that spin for 0 to 100 ms of processor time against a limit of 50 ms, switching
// between two threads as they go, end at every moment around their limit: each runs whole or
// is stopped by the time limit, and the short handler after it runs whole.
TEST_F(KRT_ScriptWatchdogThreads, CallsThatEndAsTheirTimeRunsOutLeaveTheNextCallAlone) {
    m_scripts->SetTimeLimit(std::chrono::milliseconds(50));
    auto scene = std::make_shared<RecordingSceneInstance>();
    scene->Id(12);
    int stopped = 0;
    for (int i = 0; i <= 60; ++i) {
        const std::string spin =
            "function OnMouseMove()\n"
            "  local co = coroutine.wrap(function() while true do coroutine.yield() end end)\n"
            "  local start = os.clock()\n"
            "  while os.clock() - start < " + std::to_string(i * 0.1 / 60) + " do co() end\n"
            "  quelm_setSceneVariable('verdict', 'whole')\n"
            "end";
        scene->SetSceneVariableValue(L"verdict", L"");
        const std::string log = Event(scene, spin);
        if (scene->Variable(L"verdict") != L"whole") {
            EXPECT_NE(log.find(kTimeLimitReached), std::string::npos) << i << ": " << log;
            ++stopped;
        }
        scene->SetSceneVariableValue(L"verdict", L"");
        Event(scene, kShort);
        EXPECT_EQ(scene->Variable(L"verdict"), L"ran") << i;
    }
    EXPECT_GT(stopped, 0);
}

// A call made inside a scene's work of a frame ends when the time left below the scene's cap
// has passed on the clock, however little processor time it used: here the handler's host
// calls wait for a lock that another thread holds for most of the time, as on a busy machine
// it would wait for a processor. The frame would wait all the same.
TEST_F(KRT_ScriptWatchdogThreads, ACallInAFrameEndsWhenItsTimeOnTheClockHasPassed) {
    using Clock = std::chrono::steady_clock;
    auto scene = std::make_shared<RecordingSceneInstance>();
    scene->Id(13);
    // Holds the lock that quelm_getVariable takes, letting go of it for a moment in every
    // 20 ms, for at most kHeld.
    constexpr std::chrono::seconds kHeld{6};
    std::atomic<bool> holding{true};
    std::thread holder([&] {
        const Clock::time_point until = Clock::now() + kHeld;
        while (holding.load() && Clock::now() < until) {
            m_engine->LockRenderWindowList();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            m_engine->UnlockRenderWindowList();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    KRT_FrameTime::StartFrame();
    KRT_FrameTime account;
    std::string log;
    std::chrono::nanoseconds left{};
    Clock::duration took{};
    {
        const KRT_FrameTime::Span span(account);
        left = account.Left(L"scripts");
        const Clock::time_point before = Clock::now();
        log = Event(scene, "function OnMouseMove() while true do quelm_getVariable('a') end end");
        took = Clock::now() - before;
    }
    holding = false;
    holder.join();
    ASSERT_GT(left, std::chrono::nanoseconds::zero());
    EXPECT_NE(log.find(kTimeLimitReached), std::string::npos) << log;
    // Processor time alone let it run until the holder gave up (kHeld). The margin: the
    // watchdog's look, a hold of the lock and a busy machine.
    EXPECT_LT(took, left + std::chrono::milliseconds(1500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms, "
        << std::chrono::duration_cast<std::chrono::milliseconds>(left).count() << " ms left";
}

// os.clock is the processor time of the script's own thread: the player's other threads (here
// three that spin meanwhile, as the rasteriser's may while a handler runs) do not work for it.
TEST_F(KRT_ScriptWatchdogThreads, OsClockCountsTheScriptsOwnThreadOnly) {
    auto scene = std::make_shared<RecordingSceneInstance>();
    scene->Id(14);
    std::atomic<bool> spinning{true};
    std::vector<std::thread> spinners;
    for (int i = 0; i < 3; ++i)
        spinners.emplace_back([&] {
            while (spinning.load(std::memory_order_relaxed)) {
            }
        });
    const auto threadSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    };
    const double before = threadSeconds();
    Event(scene, "function OnMouseMove()\n"
                 "  local start = os.clock()\n"
                 "  local s = 0 for i = 1, 3e6 do s = s + i end\n"
                 "  quelm_setSceneVariable('took', string.format('%.9f', os.clock() - start))\n"
                 "end");
    const double thread = threadSeconds() - before;
    spinning = false;
    for (std::thread& spinner : spinners)
        spinner.join();
    const std::wstring took = scene->Variable(L"took");
    ASSERT_FALSE(took.empty());
    const double seconds = std::stod(std::string(took.begin(), took.end()));
    EXPECT_GT(seconds, 0.0);
    EXPECT_LE(seconds, thread + 0.001) << seconds << " s by os.clock, " << thread << " s the thread's";
}

} // namespace

} // namespace KRT_ScriptWatchdogThreads_test
