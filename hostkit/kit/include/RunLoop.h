#pragma once
// The main run loop's repeating timers. Everything runs on the thread that runs the loop:
// timers fire one at a time, in the order of their fire times (scheduling order for equal
// times), and a timer's callback may schedule or cancel timers, its own included.
//
// A repeating timer fires every interval after it was scheduled: its next fire time is the
// last one plus the interval. When the loop is late by several intervals (a real clock, a
// slow frame) the timer fires once and skips the fire times that passed, as a desktop run
// loop does. The timers due when the loop begins a turn (RunUntil, RunDue, or after a wait)
// skip as one, counting lateness from the turn's beginning however long the first ones take,
// so a late loop's turns do not keep one order; timers due at one fire time skip as one too.
// On a virtual clock the loop is never late, so every fire time is kept.
//
// A timer may belong to a group (the views of one page of the page bridge): a loop that shares
// its thread between groups fires the due timers of the group whose turn it is.
#include "RunLoopClock.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace hostkit {

class RunLoop;

// Owns one scheduled timer: destroying it (or Cancel) unschedules the timer, so a timer
// never outlives what it calls. Safe to destroy after its run loop.
class RepeatingTimer {
public:
    RepeatingTimer() = default;
    ~RepeatingTimer() { Cancel(); }
    RepeatingTimer(RepeatingTimer&& other) noexcept;
    RepeatingTimer& operator=(RepeatingTimer&& other) noexcept;
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void Cancel();
    bool IsScheduled() const;

private:
    friend class RunLoop;
    struct Timers;
    RepeatingTimer(std::weak_ptr<Timers> timers, uint64_t id) : m_timers(std::move(timers)), m_id(id) {}
    std::weak_ptr<Timers> m_timers;
    uint64_t m_id = 0;
};

class RunLoop {
public:
    using Duration = RunLoopClock::Duration;
    using Group = uint64_t;
    // The group of timers scheduled without one.
    static constexpr Group kNoGroup = 0;
    // The shortest interval; shorter ones (zero and negative included) are raised to it, so
    // a timer can never keep the loop from advancing.
    static constexpr Duration kMinimumInterval = std::chrono::microseconds(100);

    explicit RunLoop(RunLoopClock& clock);
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    RunLoopClock& Clock() const { return m_clock; }

    // Schedules a timer whose first fire is one interval from now.
    [[nodiscard]] RepeatingTimer ScheduleRepeating(Duration interval, std::function<void()> fire,
                                                   Group group = kNoGroup);
    [[nodiscard]] RepeatingTimer
    ScheduleRepeatingSeconds(double seconds, std::function<void()> fire, Group group = kNoGroup);

    // Fires the timers that are due by time, in order, waiting on the clock for each, and
    // leaves the clock at time (at least). Returns the number of fires.
    uint64_t RunUntil(Duration time);
    uint64_t RunFor(Duration duration) { return RunUntil(m_clock.Now() + duration); }
    // Fires what is due now, without waiting. Returns the number of fires.
    uint64_t RunDue();
    // The groups that have a timer due now, each once, in the order of their numbers.
    std::vector<Group> DueGroups() const;
    // Fires the group's timer that is due first, without waiting; whether one was due.
    bool RunDueOf(Group group);

    size_t ScheduledCount() const;
    // The earliest fire time of the scheduled timers, or nullopt when none is scheduled (a
    // loop that also waits for other work sleeps until then).
    std::optional<Duration> NextFireTime() const;

private:
    // The earliest timer due by time (of the group, when given), or 0.
    uint64_t NextDue(Duration time, Duration* fireTime,
                     std::optional<Group> group = std::nullopt) const;
    void Fire(uint64_t id);
    void BeginTurn();

    RunLoopClock& m_clock;
    std::shared_ptr<RepeatingTimer::Timers> m_timers;
    // The turn RunUntil or RunDue is taking: its number (turns count from 1) and when it began.
    struct Turn {
        uint64_t number;
        Duration began;
    };
    std::optional<Turn> m_turn;
    uint64_t m_turns = 0;
    // The fire time whose timers fire now, and the clock when the first of them fired.
    struct LateFrom {
        Duration fireTime{Duration::min()};
        Duration now{};
    } m_lateFrom;
};

} // namespace hostkit
