// The removals of station sessions off the page's thread: however many come while the ones
// before them still wait, at most four threads run them, and every one runs.
#include "KRTSessionRemovers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace KRTSessionRemovers_test {

namespace {

// Removals that wait until the test lets them go, counting how many wait at once.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
    int mostWaiting = 0;
    std::vector<int> ran;

    void Pass(int number) {
        std::unique_lock guard(lock);
        ++waiting;
        mostWaiting = std::max(mostWaiting, waiting);
        changed.notify_all();
        changed.wait(guard, [&] { return open; });
        --waiting;
        ran.push_back(number);
    }
    bool WaitForWaiting(int count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(60), [&] { return waiting >= count; });
    }
    void Open() {
        const std::lock_guard guard(lock);
        open = true;
        changed.notify_all();
    }
};

TEST(KRTSessionRemovers, ManyWaitingRemovalsShareAFewThreadsAndAllRun) {
    Gate gate;
    KRTSessionRemovers removers;
    constexpr int kRemovals = 200;
    for (int i = 0; i < kRemovals; ++i)
        removers.Run([&gate, i] { gate.Pass(i); });
    ASSERT_TRUE(gate.WaitForWaiting(static_cast<int>(KRTSessionRemovers::kMaxThreads)));
    EXPECT_EQ(removers.ThreadCount(), KRTSessionRemovers::kMaxThreads);
    gate.Open();
    removers.Join();
    EXPECT_EQ(gate.mostWaiting, static_cast<int>(KRTSessionRemovers::kMaxThreads));
    ASSERT_EQ(gate.ran.size(), static_cast<size_t>(kRemovals));
    EXPECT_EQ(removers.ThreadCount(), 0u);

    // Threads that ended are joined by the next removal.
    bool ran = false;
    removers.Run([&ran] { ran = true; });
    removers.Join();
    EXPECT_TRUE(ran);
}

} // namespace

} // namespace KRTSessionRemovers_test
