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
    MainThreadQueue queue;
    std::vector<std::string> ran;
    queue.Post([&] {
        ran.push_back("call 1");
        queue.PostUrgent([&] { ran.push_back("close 2"); });
    });
    queue.Post([&] { ran.push_back("call 2"); });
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

} // namespace

} // namespace MainThreadQueue_test
