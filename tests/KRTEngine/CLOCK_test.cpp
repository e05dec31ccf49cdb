/*
 * Tests the clock that counts up or down from a start time, with an optional limit, and the timer
 * it runs on by default. Most tests give the clock a time source that returns m_now, so time
 * passes only when the test raises it and the results can be compared without waiting. They follow
 * how pausing, stopping, continuing and restarting treat the time that has gone by.
 */
#include "math/CLOCK.h"
#include "math/KRTTimer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace CLOCK_test {

namespace {

double MonotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(KRTTimer, ReadsTheMonotonicClockInWholeMilliseconds) {
    KRTTimer timer;
    const double before = MonotonicSeconds();
    const long double reading = timer.dtime();
    const double after = MonotonicSeconds();
    // The timer cuts off to whole milliseconds, so it may read up to 1 ms before the earlier
    // reference but never after the later one.
    EXPECT_GE(static_cast<double>(reading), before - 0.001);
    EXPECT_LE(static_cast<double>(reading), after);
    const long double millis = reading * 1000;
    // The distance to the nearest whole millisecond; the tolerance is for floating-point rounding.
    EXPECT_NEAR(static_cast<double>(millis - std::round(millis)), 0.0, 1e-6);
    EXPECT_GE(timer.dtime(), reading);
}

// A time base that only moves when the test says so.
class CLOCKTest : public ::testing::Test {
protected:
    double m_now = 1000.0;
    // The clock reads m_now through this, so it must not outlive the fixture.
    CLOCK MakeClock() {
        return CLOCK([this] { return m_now; });
    }
};

TEST_F(CLOCKTest, StartsRunningUpwardFromNow) {
    CLOCK clock = MakeClock();
    EXPECT_TRUE(clock.IsRunning());
    EXPECT_FALSE(clock.IsPaused());
    EXPECT_FALSE(clock.HasLimit());
    EXPECT_EQ(clock.GetDirection(), CLOCK::CLOCK_UP);
    EXPECT_EQ(clock.get_computer_time(), 1000.0);
    m_now += 2.0;
    // Not the 1002 s since the time base began.
    EXPECT_DOUBLE_EQ(clock.get_time(), 2.0);
}

TEST_F(CLOCKTest, LimitsStopTheClockInEitherDirection) {
    struct Case {
        CLOCK::ClockDirection m_direction;
        float m_start;
        bool m_hasLimit;
        float m_limit;
        double m_elapsed;
        double m_expected;
        bool m_stillRunning;
    };
    // The third row reaches the limit exactly and still runs: only passing the limit stops the
    // clock. The last row has no limit and counts on below zero.
    const Case cases[] = {
        {CLOCK::CLOCK_UP, 0.0f, true, 10.0f, 12.0, 10.0, false},
        {CLOCK::CLOCK_UP, 0.0f, true, 10.0f, 4.0, 4.0, true},
        {CLOCK::CLOCK_UP, 0.0f, true, 10.0f, 10.0, 10.0, true},
        {CLOCK::CLOCK_DOWN, 60.0f, true, 0.0f, 30.0, 30.0, true},
        {CLOCK::CLOCK_DOWN, 60.0f, true, 0.0f, 61.5, 0.0, false},
        {CLOCK::CLOCK_DOWN, 60.0f, false, 0.0f, 70.0, -10.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "direction " << c.m_direction << " elapsed " << c.m_elapsed);
        CLOCK clock = MakeClock();
        clock.SetDirection(c.m_direction);
        clock.SetStartTime(c.m_start);
        if (c.m_hasLimit) {
            clock.SetLimitTime(c.m_limit);
        }
        m_now += c.m_elapsed;
        EXPECT_DOUBLE_EQ(clock.get_time(), c.m_expected);
        EXPECT_EQ(clock.IsRunning(), c.m_stillRunning);
        // Five more seconds must not move a clock that its limit has stopped.
        m_now += 5.0;
        if (!c.m_stillRunning) {
            EXPECT_DOUBLE_EQ(clock.get_time(), c.m_expected);
        }
    }
}

TEST_F(CLOCKTest, CountingDownToZeroNeverGoesBelowIt) {
    CLOCK clock = MakeClock();
    clock.SetDirection(CLOCK::CLOCK_DOWN);
    clock.SetStartTime(60.0f);
    clock.SetLimitTime(0.0f);
    // 100 steps of 0.75 s are 75 s, so the clock passes its 60 s on the way and is also read after
    // that.
    for (int step = 0; step < 100; ++step) {
        m_now += 0.75;
        EXPECT_GE(clock.get_time(), 0.0);
    }
    EXPECT_EQ(clock.get_time(), 0.0);
    // Continue starts the clock again at 0, but the next reading is past the limit at once and
    // stops it.
    clock.Continue();
    m_now += 3.0;
    EXPECT_EQ(clock.get_time(), 0.0);
    EXPECT_FALSE(clock.IsRunning());
}

TEST_F(CLOCKTest, PauseFreezesOnlyTheShownValueStopFreezesTheTime) {
    CLOCK paused = MakeClock();
    CLOCK stopped = MakeClock();
    paused.SetStartTime(0.0f);
    stopped.SetStartTime(0.0f);
    m_now += 5.0;
    paused.Pause();
    stopped.Stop();
    EXPECT_TRUE(paused.IsPaused());
    EXPECT_FALSE(paused.IsRunning());
    EXPECT_FALSE(stopped.IsRunning());
    m_now += 2.0;
    EXPECT_DOUBLE_EQ(paused.get_time(), 0.0); // never read while running
    EXPECT_DOUBLE_EQ(stopped.get_time(), 5.0);
    m_now += 1.0;
    paused.Continue();
    stopped.Continue();
    // The time went on behind the pause: 5 + 2 + 1. The stopped clock keeps its 5, as the 3 s
    // until Continue do not count.
    EXPECT_DOUBLE_EQ(paused.get_time(), 8.0);
    EXPECT_DOUBLE_EQ(stopped.get_time(), 5.0);
    m_now += 1.0;
    EXPECT_DOUBLE_EQ(paused.get_time(), 9.0);
    EXPECT_DOUBLE_EQ(stopped.get_time(), 6.0);
}

TEST_F(CLOCKTest, PausedClockShowsItsLastReading) {
    CLOCK clock = MakeClock();
    m_now += 5.0;
    EXPECT_DOUBLE_EQ(clock.get_time(), 5.0);
    clock.Pause();
    m_now += 3.0;
    EXPECT_DOUBLE_EQ(clock.get_time(), 5.0);
    // Stopping a paused clock counts the paused time.
    clock.Stop();
    // Stop turns the pause into a real stop at 5 + 3 = 8.
    EXPECT_FALSE(clock.IsPaused());
    EXPECT_DOUBLE_EQ(clock.get_time(), 8.0);
    // A second Stop changes nothing.
    m_now += 4.0;
    clock.Stop();
    EXPECT_DOUBLE_EQ(clock.get_time(), 8.0);
}

TEST_F(CLOCKTest, ContinueOnARunningClockKeepsTheElapsedTime) {
    CLOCK clock = MakeClock();
    m_now += 3.0;
    // Continue must not set a new time stamp on a running clock, or the 3 s before it would be
    // lost.
    clock.Continue();
    m_now += 1.0;
    EXPECT_DOUBLE_EQ(clock.get_time(), 4.0);
}

TEST_F(CLOCKTest, StartTimeRestartsOnlyARunningClock) {
    CLOCK clock = MakeClock();
    m_now += 4.0;
    // On a running clock the count starts anew from 20, and the 4 s gone by are dropped.
    clock.SetStartTime(20.0f);
    m_now += 1.0;
    EXPECT_DOUBLE_EQ(clock.get_time(), 21.0);

    clock.Stop();
    m_now += 1.0;
    // On a stopped clock the new start time shows at once, but the clock stays stopped until
    // Continue.
    clock.SetStartTime(7.0f);
    EXPECT_FALSE(clock.IsRunning());
    EXPECT_DOUBLE_EQ(clock.get_time(), 7.0);
    clock.Continue();
    m_now += 2.0;
    EXPECT_DOUBLE_EQ(clock.get_time(), 9.0);

    m_now += 2.0;
    // Start goes back to the start time of 7 and drops the 4 s counted since.
    clock.Start();
    EXPECT_DOUBLE_EQ(clock.get_time(), 7.0);
}

TEST_F(CLOCKTest, AddedTimeFollowsTheDirectionAndTheLimit) {
    CLOCK clock = MakeClock();
    clock.Stop();
    clock.add_time_diff(2.5);
    EXPECT_DOUBLE_EQ(clock.get_time(), 2.5);
    clock.SetDirection(CLOCK::CLOCK_DOWN);
    // The amount is added in the clock's direction, so counting down takes it away: 2.5 - 1.0. The
    // change of direction itself left the value alone.
    clock.add_time_diff(1.0);
    EXPECT_DOUBLE_EQ(clock.get_time(), 1.5);

    CLOCK limited = MakeClock();
    limited.SetLimitTime(3.0f);
    limited.add_time_diff(3.5);
    // 3.5 is past the limit of 3, so the clock stops there, although its time source has not
    // moved.
    EXPECT_FALSE(limited.IsRunning());
    EXPECT_DOUBLE_EQ(limited.get_time(), 3.0);
}

TEST_F(CLOCKTest, ANewTimeSourceRestartsTheStamp) {
    CLOCK clock = MakeClock();
    m_now += 2.0;
    double other = -50.0;
    // The old source stood at 1002 and the new one at -50. Without a new stamp the next reading
    // would take the difference between the two for elapsed time.
    clock.SetTimeSource([&other] { return other; });
    other += 1.0;
    // Only the second on the new source counts; the 2 s on the old one had not been read and are
    // gone.
    EXPECT_DOUBLE_EQ(clock.get_time(), 1.0);
    EXPECT_EQ(clock.get_computer_time(), -49.0);
}

TEST(CLOCK, DefaultClockRunsOnTheSystemTimer) {
    CLOCK clock;
    const double first = clock.get_time();
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 60.0);
    EXPECT_GE(clock.get_time(), first);
    KRTTimer timer;
    // The two readings are taken one after the other, so they agree only closely.
    EXPECT_NEAR(clock.get_computer_time(), static_cast<double>(timer.dtime()), 1.0);
}

} // namespace

} // namespace CLOCK_test
