// Work posted from other threads runs on the thread that runs the queue, each poster's tasks
// in their order, and a stop wakes a waiting run at once.
#include "MainThreadQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace MainThreadQueue_test {

namespace {

using hostkit::MainThreadQueue;
using Clock = std::chrono::steady_clock;

TEST(MainThreadQueue, PostedTasksRunOnTheRunningThreadInEachPostersOrder) {
    MainThreadQueue queue;
    constexpr int kPosters = 4;
    constexpr int kTasks = 500;
    const std::thread::id main = std::this_thread::get_id();
    std::map<int, std::vector<int>> seen; // touched by the main thread only
    std::atomic<int> offThread{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
        posters.emplace_back([&, p] {
            for (int i = 0; i < kTasks; ++i)
                queue.Post([&, p, i] {
                    offThread += std::this_thread::get_id() != main;
                    seen[p].push_back(i);
                });
        });
    size_t ran = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (ran < kPosters * kTasks && Clock::now() < deadline)
        ran += queue.RunUntil(Clock::now() + std::chrono::milliseconds(10));
    for (std::thread& t : posters)
        t.join();
    EXPECT_EQ(ran, size_t{kPosters * kTasks});
    EXPECT_EQ(offThread.load(), 0);
    for (int p = 0; p < kPosters; ++p) {
        ASSERT_EQ(seen[p].size(), size_t{kTasks});
        for (int i = 0; i < kTasks; ++i)
            EXPECT_EQ(seen[p][i], i);
    }
}

TEST(MainThreadQueue, AStopFromAnotherThreadEndsAWait) {
    MainThreadQueue queue;
    std::thread stopper([&] { queue.Stop(); });
    const auto start = Clock::now();
    while (!queue.Stopped())
        queue.RunUntil(start + std::chrono::seconds(30));
    stopper.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(queue.RunUntil(Clock::now() + std::chrono::seconds(30)), 0u)
        << "a stopped queue does not wait";
}

TEST(MainThreadQueue, AStopEndsARunBetweenTwoTasks) {
    // A page's calls posted in bulk must not hold a stop back until all of them ran.
    MainThreadQueue queue;
    int ran = 0;
    queue.Post([&] {
        ++ran;
        queue.Stop();
    });
    for (int i = 0; i < 1000; ++i)
        queue.Post([&] { ++ran; });
    EXPECT_EQ(queue.RunUntil(Clock::now() + std::chrono::seconds(30)), 1u);
    EXPECT_EQ(ran, 1);
    queue.Clear();
    EXPECT_EQ(ran, 1) << "the dropped tasks never run";
}

TEST(MainThreadQueue, UrgentTasksGoAheadAndRunBetweenTheOthers) {
    // A page that went is let go before what other pages asked for, and between two of their
    // tasks when it went meanwhile.
    // The two calls come from two pages, so one turn runs both however long a slice lasts on
    // a busy machine.
    MainThreadQueue queue;
    std::vector<std::string> ran;
    queue.Post(1, [&] {
        ran.push_back("call 1");
        queue.PostUrgent([&] { ran.push_back("close 2"); });
    });
    queue.Post(2, [&] { ran.push_back("call 2"); });
    queue.PostUrgent([&] { ran.push_back("close 1"); });
    EXPECT_EQ(queue.RunUntil(Clock::now() + std::chrono::seconds(30)), 4u);
    EXPECT_EQ(ran, (std::vector<std::string>{"close 1", "call 1", "close 2", "call 2"}));

    // Between two timer fires only the urgent ones run.
    ran.clear();
    queue.Post([&] { ran.push_back("call"); });
    queue.PostUrgent([&] { ran.push_back("close"); });
    EXPECT_EQ(queue.RunUrgent(), 1u);
    EXPECT_EQ(ran, std::vector<std::string>{"close"});
    EXPECT_EQ(queue.RunUntil(Clock::now()), 1u);
    EXPECT_EQ(ran, (std::vector<std::string>{"close", "call"}));
}

TEST(MainThreadQueue, AnUrgentTaskWakesAWaitAndNoneRunsOnceStopped) {
    MainThreadQueue queue;
    std::atomic<bool> ran{false};
    std::thread poster([&] { queue.PostUrgent([&] { ran = true; }); });
    const auto start = Clock::now();
    while (!ran)
        queue.RunUntil(start + std::chrono::seconds(30));
    poster.join();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));

    int later = 0;
    queue.PostUrgent([&] { ++later; });
    queue.Stop();
    EXPECT_EQ(queue.RunUrgent(), 0u);
    queue.Clear();
    EXPECT_EQ(later, 0) << "dropped, never run";
}

TEST(MainThreadQueue, OwnersAreServedInTurnsOfASliceEach) {
    // A page with a long backlog of slow calls, posted first, and two pages with one call
    // each: a run is one turn, in which the backlog has one slice and the others their call.
    MainThreadQueue queue;
    constexpr MainThreadQueue::Owner kFlood = 1, kQuiet = 2, kOther = 3;
    constexpr int kBacklog = 200;
    constexpr auto kCall = std::chrono::microseconds(200);
    std::vector<int> flooded;
    std::vector<MainThreadQueue::Owner> order;
    for (int i = 0; i < kBacklog; ++i)
        queue.Post(kFlood, [&, i] {
            flooded.push_back(i);
            std::this_thread::sleep_for(kCall);
        });
    queue.Post(kQuiet, [&] { order.push_back(kQuiet); });
    queue.Post(kOther, [&] { order.push_back(kOther); });

    const size_t ran = queue.RunUntil(Clock::now());
    EXPECT_EQ(order, (std::vector<MainThreadQueue::Owner>{kQuiet, kOther}));
    // A slice of 0.1 ms holds one call of 200 us (at least one, and at most three here even
    // on a busy machine).
    EXPECT_GE(flooded.size(), 1u);
    EXPECT_LE(flooded.size(), 3u);
    EXPECT_EQ(ran, flooded.size() + 2);

    // A call posted now waits for the turn under way only, whatever the backlog holds.
    queue.Post(kQuiet, [&] { order.push_back(kQuiet); });
    queue.RunUntil(Clock::now());
    EXPECT_EQ(order.size(), 3u);
    EXPECT_LT(flooded.size(), 20u);

    // The backlog runs whole, in its order, when no one else has work.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (flooded.size() < kBacklog && Clock::now() < deadline)
        queue.RunUntil(Clock::now());
    ASSERT_EQ(flooded.size(), size_t{kBacklog});
    for (int i = 0; i < kBacklog; ++i)
        EXPECT_EQ(flooded[i], i);
}

TEST(MainThreadQueue, AForgottenOwnersTasksNeverRunAndTheOthersDo) {
    // A page that went: what it asked for is dropped, also from a task of its own.
    MainThreadQueue queue;
    int gone = 0, kept = 0;
    queue.Post(1, [&] {
        ++gone;
        queue.Forget(1);
    });
    for (int i = 0; i < 100; ++i)
        queue.Post(1, [&] { ++gone; });
    queue.Post(2, [&] { ++kept; });
    queue.Forget(3); // an owner with no work
    while (queue.RunUntil(Clock::now()) > 0) {
    }
    EXPECT_EQ(gone, 1);
    EXPECT_EQ(kept, 1);
}

} // namespace

} // namespace MainThreadQueue_test
