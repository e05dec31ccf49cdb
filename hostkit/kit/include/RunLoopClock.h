#pragma once
// The time a run loop schedules by: a real steady clock, or a virtual one that only moves
// when the run loop (or a test) moves it, so that runs are deterministic.
#include <chrono>
#include <cstdint>
#include <memory>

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
//
// While it lives it is the process's time source (KRTTimeSource): the engine's frame and
// playback times, the platform's time snapshot and the command server's waits all read it,
// so a run on it is deterministic. A sleep on it returns once the clock has been moved past
// its end, or at the latest after the same length of real time (nothing may wait without
// bound for a clock that nobody moves). Moving and reading are thread-safe; one thread
// moves it.
class VirtualClock : public RunLoopClock {
public:
    VirtualClock();
    ~VirtualClock() override;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    Duration Now() const override;
    void WaitUntil(Duration time) override;
    // Moves the clock on by a duration (a negative one is ignored).
    void Advance(Duration duration);

private:
    class Source;
    std::shared_ptr<Source> m_source;
};

// A duration from seconds, rounded to the nearest nanosecond and saturated to 0 ..
// one million seconds; NaN gives 0.
RunLoopClock::Duration DurationFromSeconds(double seconds);

} // namespace hostkit
