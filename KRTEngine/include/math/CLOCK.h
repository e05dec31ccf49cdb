#pragma once
#include <functional>

// A stopwatch counting up or down from a start time, optionally up to a limit. Pause only
// freezes the shown value: a paused clock resumes with its old stamp, so the paused time is
// counted at the next reading. Stop freezes the value itself.
class CLOCK {
public:
    enum ClockDirection { CLOCK_UP = 0, CLOCK_DOWN = 1 };

    // Seconds on any fixed time base; the default reads KRTTimer::dtime.
    using TimeSource = std::function<double()>;

    CLOCK();
    explicit CLOCK(TimeSource now);

    void Start();
    void SetStartTime(float t);
    void SetLimitTime(float t);
    void Pause();
    void Continue();
    void Stop();
    double get_time();
    void add_time_diff(double d);
    double get_computer_time() const;

    // A new time base restarts the stamp from its current reading.
    void SetTimeSource(TimeSource now);

    void SetDirection(ClockDirection direction) { m_direction = direction; }
    ClockDirection GetDirection() const { return m_direction; }
    bool IsRunning() const { return m_running; }
    bool IsPaused() const { return m_paused; }
    bool HasLimit() const { return m_hasLimit; }

private:
    void Advance(double d);
    void Clamp();

    TimeSource m_now;
    ClockDirection m_direction = CLOCK_UP;
    double m_time = 0.0;
    double m_limit = 0.0;
    double m_stamp = 0.0;
    double m_startTime = 0.0;
    bool m_hasLimit = false;
    bool m_running = true;
    bool m_paused = false;
};
