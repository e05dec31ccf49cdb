#pragma once
// The time a run loop schedules by: a real steady clock, or a virtual one that only moves
// when the run loop (or a test) moves it, so that runs are deterministic.
#include <chrono>
#include <cstdint>

namespace hostkit {

class RunLoopClock {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~RunLoopClock() = default;
    // Time since the clock's start.
    virtual Duration Now() const = 0;
    // Returns when Now() has reached time (at once when it already has).
    virtual void WaitUntil(Duration time) = 0;

    double Seconds() const { return std::chrono::duration<double>(Now()).count(); }
    // Milliseconds as an unsigned 32-bit value that wraps; differences are taken unsigned.
    uint32_t TimeSnapshot() const {
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Now())
                                         .count());
    }
};

// The steady clock of the system; waiting sleeps.
class RealClock : public RunLoopClock {
public:
    RealClock();
    Duration Now() const override;
    void WaitUntil(Duration time) override;

private:
    std::chrono::steady_clock::time_point m_start;
};

// A clock that starts at 0 and moves only forwards, by Advance or by a run loop's wait.
class VirtualClock : public RunLoopClock {
public:
    Duration Now() const override { return m_now; }
    void WaitUntil(Duration time) override;
    // Moves the clock on by a duration (a negative one is ignored).
    void Advance(Duration duration);

private:
    Duration m_now{0};
};

// A duration from seconds, rounded to the nearest nanosecond and saturated to 0 ..
// one million seconds; NaN gives 0.
RunLoopClock::Duration DurationFromSeconds(double seconds);

} // namespace hostkit
