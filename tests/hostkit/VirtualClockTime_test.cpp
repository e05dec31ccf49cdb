// A virtual clock is the process's time source while it lives: the platform's snapshot,
// the engine's timer and the command server's clock read it, and sleeps on it end when it is
// moved past them (or, when nobody moves it, after the same length of real time).
#include "KRTClock.h"
#include "KRTPlatform.h"
#include "KRTTimeSource.h"
#include "RunLoop.h"
#include "RunLoopClock.h"
#include "math/KRTTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace VirtualClockTime_test {

namespace {

using hostkit::VirtualClock;
using std::chrono::milliseconds;

TEST(VirtualClockTime, EveryReaderOfTheTimeFollowsTheVirtualClockWhileItLives) {
    {
        VirtualClock clock;
        EXPECT_EQ(KRTPlatform::GetTimeSnapshot(), 0u);
        EXPECT_EQ(KRTClock::System().GetTimeSnapshot(), 0u);
        KRTTimer timer;
        EXPECT_EQ(timer.dtime(), 0.0L);

        clock.Advance(milliseconds(1250));
        EXPECT_EQ(KRTPlatform::GetTimeSnapshot(), 1250u);
        EXPECT_EQ(KRTClock::System().GetTimeSnapshot(), 1250u) << "a view of the same source";
        EXPECT_EQ(timer.dtime(), 1.25L);

        // A run loop's wait moves it as well.
        hostkit::RunLoop loop(clock);
        loop.RunFor(milliseconds(750));
        EXPECT_EQ(KRTPlatform::GetTimeSnapshot(), 2000u);
        EXPECT_EQ(timer.dtime(), 2.0L);

        // Milliseconds wrap in 32 bits like the system's snapshot.
        clock.Advance(milliseconds(4294967296LL));
        EXPECT_EQ(KRTPlatform::GetTimeSnapshot(), 2000u);
    }
    EXPECT_EQ(KRTTimeSource::Current(), KRTTimeSource::System()) << "gone with the clock";
}

TEST(VirtualClockTime, TheClockMadeLastIsCurrentAndEitherMayGoFirst) {
    auto first = std::make_unique<VirtualClock>();
    auto second = std::make_unique<VirtualClock>();
    first->Advance(milliseconds(10));
    second->Advance(milliseconds(20));
    EXPECT_EQ(KRTPlatform::GetTimeSnapshot(), 20u);
    first.reset();
    EXPECT_EQ(KRTPlatform::GetTimeSnapshot(), 20u);
    second.reset();
    EXPECT_EQ(KRTTimeSource::Current(), KRTTimeSource::System());
}

TEST(VirtualClockTime, ASleepEndsWhenTheClockIsMovedPastIt) {
    VirtualClock clock;
    std::atomic<uint32_t> asleep{0}, awake{0};
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        asleep = KRTPlatform::GetTimeSnapshot();
        KRTPlatform::KrtSleep(60u * 1000u * 1000u); // a minute of virtual time
        awake = KRTPlatform::GetTimeSnapshot();
        woke = true;
    });
    // Seconds of virtual time pass in steps of real milliseconds; the minute is done long
    // before a minute of real time.
    for (int step = 0; step < 2000 && !woke.load(); ++step) {
        clock.Advance(std::chrono::seconds(1));
        std::this_thread::sleep_for(milliseconds(2));
    }
    sleeper.join();
    EXPECT_TRUE(woke.load());
    EXPECT_GE(awake.load() - asleep.load(), 60000u) << "not before the minute is over";
}

TEST(VirtualClockTime, ASleepOnAClockNobodyMovesEndsAfterTheSameRealTime) {
    VirtualClock clock;
    const auto start = std::chrono::steady_clock::now();
    KRTClock::System().Sleep(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(30));
    EXPECT_EQ(KRTPlatform::GetTimeSnapshot(), 0u) << "sleeping does not move the clock";
}

TEST(VirtualClockTime, ASleepOutlivingItsClockEnds) {
    auto clock = std::make_unique<VirtualClock>();
    // The sleeper holds the clock's source, as any reader does for one sleep.
    std::shared_ptr<KRTTimeSource> source = KRTTimeSource::Current();
    std::thread sleeper([source] { source->Sleep(60u * 1000u * 1000u); });
    std::this_thread::sleep_for(milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    clock.reset();
    sleeper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

} // namespace

} // namespace VirtualClockTime_test
