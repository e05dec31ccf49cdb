// Repeating timers on the virtual clock: fire times, order, cancellation by their owners.
#include "RunLoop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace RunLoop_test {

namespace {

using hostkit::DurationFromSeconds;
using hostkit::RepeatingTimer;
using hostkit::RunLoop;
using hostkit::VirtualClock;
using std::chrono::milliseconds;

TEST(RunLoop, TimersFireAtEveryIntervalInTimeOrder) {
    VirtualClock clock;
    RunLoop loop(clock);
    std::vector<std::string> fires;
    auto stamp = [&](const char* name) {
        return [&, name] {
            fires.push_back(name + std::string("@") +
                            std::to_string(std::chrono::duration_cast<milliseconds>(clock.Now()).count()));
        };
    };
    RepeatingTimer poll = loop.ScheduleRepeatingSeconds(0.5, stamp("poll"));
    RepeatingTimer frame = loop.ScheduleRepeatingSeconds(0.2, stamp("frame"));

    EXPECT_EQ(loop.RunFor(milliseconds(1000)), 7u);
    EXPECT_THAT(fires, ::testing::ElementsAre("frame@200", "frame@400", "poll@500", "frame@600",
                                              "frame@800", "poll@1000", "frame@1000"));
    EXPECT_EQ(clock.Now(), milliseconds(1000));
    // Nothing is due between fire times.
    fires.clear();
    EXPECT_EQ(loop.RunFor(milliseconds(150)), 0u);
    EXPECT_TRUE(fires.empty());
}

TEST(RunLoop, TheFrameIntervalAddsUpWithoutDrift) {
    VirtualClock clock;
    RunLoop loop(clock);
    int ticks = 0;
    RepeatingTimer frame = loop.ScheduleRepeatingSeconds(0.015, [&] { ++ticks; });
    loop.RunFor(std::chrono::seconds(3));
    EXPECT_EQ(ticks, 200);
    EXPECT_EQ(DurationFromSeconds(1.0 / 11), std::chrono::nanoseconds(90909091));
}

TEST(RunLoop, DestroyingTheOwnerCancelsItsTimers) {
    VirtualClock clock;
    RunLoop loop(clock);
    int fired = 0;
    struct Owner {
        RepeatingTimer timer;
    };
    auto owner = std::make_unique<Owner>();
    owner->timer = loop.ScheduleRepeating(milliseconds(10), [&] { ++fired; });
    loop.RunFor(milliseconds(25));
    EXPECT_EQ(fired, 2);
    EXPECT_TRUE(owner->timer.IsScheduled());
    owner.reset();
    EXPECT_EQ(loop.ScheduledCount(), 0u);
    loop.RunFor(milliseconds(100));
    EXPECT_EQ(fired, 2);
}

TEST(RunLoop, ATimerMayCancelItselfAndOthersWhileFiring) {
    VirtualClock clock;
    RunLoop loop(clock);
    std::vector<int> fires;
    RepeatingTimer first, second;
    first = loop.ScheduleRepeating(milliseconds(10), [&] {
        fires.push_back(1);
        first.Cancel();
        second.Cancel();
    });
    second = loop.ScheduleRepeating(milliseconds(10), [&] { fires.push_back(2); });
    loop.RunFor(milliseconds(50));
    EXPECT_THAT(fires, ::testing::ElementsAre(1));
}

TEST(RunLoop, ALateLoopFiresOnceAndSkipsThePassedFireTimes) {
    VirtualClock clock;
    RunLoop loop(clock);
    int fired = 0;
    RepeatingTimer timer = loop.ScheduleRepeating(milliseconds(10), [&] { ++fired; });
    clock.Advance(milliseconds(55)); // the loop was busy elsewhere
    EXPECT_EQ(loop.RunDue(), 1u);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(loop.RunFor(milliseconds(4)), 0u); // next fire time is 60
    EXPECT_EQ(loop.RunFor(milliseconds(1)), 1u);
}

TEST(RunLoop, TimersDueTogetherSkipAsOneHoweverSlowTheFirstOnes) {
    // Three views drawn by timers of one frame interval, each draw taking 6 ms of a 10 ms
    // frame: the loop is late on every turn, and the last view must not skip fire times the
    // first ones keep.
    VirtualClock clock;
    RunLoop loop(clock);
    std::vector<int> fired(3, 0);
    std::vector<RepeatingTimer> views;
    for (int v = 0; v < 3; ++v)
        views.push_back(loop.ScheduleRepeating(milliseconds(10), [&, v] {
            ++fired[v];
            clock.Advance(milliseconds(6));
        }));
    loop.RunFor(milliseconds(600));
    EXPECT_GT(fired[0], 20);
    EXPECT_EQ(fired[1], fired[0]);
    EXPECT_EQ(fired[2], fired[0]);
}

TEST(RunLoop, ViewsLateOnEveryTurnTakeTheHeadOfTheTurnInTurn) {
    // Eight views whose draw timers have their own phases, each draw taking 3 ms of a 15 ms
    // interval, and a host that composites its frames every 33 ms after firing what is due: the
    // loop is late on every turn. A view early in a turn drew long before the frame was
    // composited; were the order of a turn the same every time, the same view would show the
    // oldest picture in every frame.
    VirtualClock clock;
    RunLoop loop(clock);
    constexpr int kViews = 8;
    std::vector<int> turn, first(kViews, 0);
    std::vector<RepeatingTimer> views;
    for (int v = 0; v < kViews; ++v) {
        views.push_back(loop.ScheduleRepeating(milliseconds(15), [&, v] {
            turn.push_back(v);
            clock.Advance(milliseconds(3));
        }));
        clock.Advance(std::chrono::microseconds(1875)); // phases spread over the interval
    }
    constexpr int kFrames = 270;
    for (int frame = 1; frame <= kFrames; ++frame) {
        turn.clear();
        loop.RunUntil(DurationFromSeconds(frame / 30.0));
        clock.Advance(milliseconds(8)); // the frame composited
        if (!turn.empty())
            ++first[turn.front()];
    }
    for (int v = 0; v < kViews; ++v) {
        EXPECT_GE(first[v], kFrames / 16) << "view " << v;
        EXPECT_LE(first[v], kFrames / 4) << "view " << v;
    }
}

TEST(RunLoop, AGroupsDueTimersFireInTheirOrderAndTheOthersStayDue) {
    // Two pages' views due at once: the loop that shares the thread between pages asks which
    // groups have work, and fires one group's timers without touching the other's.
    VirtualClock clock;
    RunLoop loop(clock);
    std::vector<std::string> events;
    std::vector<RepeatingTimer> views;
    const std::pair<const char*, RunLoop::Group> timers[] = {{"a1", 1}, {"b1", 2}, {"a2", 1}};
    for (const auto& [name, group] : timers)
        views.push_back(loop.ScheduleRepeating(
            milliseconds(10), [&events, name = name] { events.push_back(name); }, group));
    views.push_back(loop.ScheduleRepeating(
        milliseconds(20), [&] { events.push_back("c"); }, 3));
    EXPECT_TRUE(loop.DueGroups().empty());
    clock.Advance(milliseconds(10));
    EXPECT_THAT(loop.DueGroups(), ::testing::ElementsAre(1, 2));
    EXPECT_TRUE(loop.RunDueOf(1));
    EXPECT_TRUE(loop.RunDueOf(1));
    EXPECT_FALSE(loop.RunDueOf(1));
    EXPECT_FALSE(loop.RunDueOf(3)) << "not due yet";
    EXPECT_THAT(loop.DueGroups(), ::testing::ElementsAre(2));
    EXPECT_THAT(events, ::testing::ElementsAre("a1", "a2"));
    EXPECT_EQ(loop.RunDue(), 1u);
    EXPECT_THAT(events, ::testing::ElementsAre("a1", "a2", "b1"));
}

TEST(RunLoop, ZeroAndNegativeIntervalsCannotStallTheLoop) {
    VirtualClock clock;
    RunLoop loop(clock);
    int fired = 0;
    RepeatingTimer zero = loop.ScheduleRepeating(std::chrono::nanoseconds(0), [&] { ++fired; });
    RepeatingTimer nan = loop.ScheduleRepeatingSeconds(std::nan(""), [&] { ++fired; });
    loop.RunFor(milliseconds(1));
    EXPECT_EQ(fired, 20); // every 0.1 ms each
}

TEST(RunLoop, TimersOutliveTheirLoopSafely) {
    RepeatingTimer timer;
    {
        VirtualClock clock;
        RunLoop loop(clock);
        timer = loop.ScheduleRepeating(milliseconds(1), [] {});
    }
    EXPECT_FALSE(timer.IsScheduled());
    timer.Cancel();
}

TEST(RunLoop, TheRealClockNeverFiresEarly) {
    hostkit::RealClock clock;
    RunLoop loop(clock);
    std::vector<RunLoop::Duration> times;
    // On a busy machine the run may start well after the timer was set: its due times count
    // from the setting, the run's end from the run's start.
    const RunLoop::Duration set = clock.Now();
    RepeatingTimer timer = loop.ScheduleRepeating(milliseconds(5), [&] { times.push_back(clock.Now()); });
    const RunLoop::Duration started = clock.Now();
    loop.RunFor(milliseconds(22));
    const RunLoop::Duration ended = clock.Now();
    ASSERT_FALSE(times.empty());
    EXPECT_LE(times.size(), static_cast<size_t>((ended - set) / milliseconds(5)));
    for (size_t i = 0; i < times.size(); ++i)
        EXPECT_GE(times[i] - set, milliseconds(5) * static_cast<int>(i + 1));
    EXPECT_GE(ended - started, milliseconds(22));
}

} // namespace

} // namespace RunLoop_test
