// The bridge program's stop: a signal ends the main loop, and a main thread that a long page
// call holds does not keep the process alive past the grace. Each case runs in a process of
// its own (a death test): the signals and the forced end are the process's.
#include "BridgeStopSignals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace BridgeStopSignals_test {

namespace {

using Clock = std::chrono::steady_clock;
using hostkit::BridgeStopSignals;

// The bridge's main thread in a process of its own, at a stop signal that comes while it
// waits for work or while a long page call holds it. Once the main loop saw the stop, the main
// thread lets the watch go and then stays on for `after` (what it still ends and destroys).
// Ends the process: 0 when the main loop saw the stop, 3 when it never did.
[[noreturn]] void MainThreadAtAStopSignal(std::chrono::seconds grace, bool held,
                                          std::chrono::seconds after = {}) {
    const sigset_t signals = BridgeStopSignals::Block();
    hostkit::MainThreadQueue queue;
    bool stopped = false;
    {
        const BridgeStopSignals watch(signals, queue, grace);
        if (held)
            queue.Post([] {
                kill(getpid(), SIGTERM);
                std::this_thread::sleep_for(std::chrono::seconds(60)); // the long call
            });
        else
            kill(getpid(), SIGTERM);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (!queue.Stopped() && Clock::now() < deadline)
            queue.RunUntil(Clock::now() + std::chrono::milliseconds(100));
        stopped = queue.Stopped();
    }
    std::this_thread::sleep_for(after);
    std::_Exit(stopped ? 0 : 3);
}

TEST(BridgeStopSignalsDeathTest, ASignalEndsTheMainLoopOfAFreeMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(MainThreadAtAStopSignal(std::chrono::seconds(60), false),
                ::testing::ExitedWithCode(0), "");
}

// The signal thread only asks: once the main thread has let the watch go, the process ends
// when the main thread ends it, however long after the grace that is.
TEST(BridgeStopSignalsDeathTest, AMainThreadThatEndedInTimeIsNotEndedAfterTheGrace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(MainThreadAtAStopSignal(std::chrono::seconds(1), false, std::chrono::seconds(3)),
                ::testing::ExitedWithCode(0), "");
}

TEST(BridgeStopSignalsDeathTest, AMainThreadAPageCallHoldsEndsAfterTheGrace) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(MainThreadAtAStopSignal(std::chrono::seconds(1), true),
                ::testing::ExitedWithCode(1), "did not finish after the stop signal");
}

// Without a signal, the watch lets the main thread go at once.
TEST(BridgeStopSignals, AWatchWithoutASignalEndsWithTheMainThread) {
    hostkit::MainThreadQueue queue;
    sigset_t none;
    sigemptyset(&none);
    { const BridgeStopSignals watch(none, queue, std::chrono::seconds(60)); }
    EXPECT_FALSE(queue.Stopped());
}

} // namespace

} // namespace BridgeStopSignals_test
