// Work posted from other threads runs on the thread that runs the queue, each poster's tasks
// in their order, and a stop wakes a waiting run at once.
#include "MainThreadQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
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

} // namespace

} // namespace MainThreadQueue_test
