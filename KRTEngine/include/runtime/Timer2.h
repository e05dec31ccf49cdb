#pragma once
// The playback clock of a media record: monotonic seconds (KRTTimer) that run between a restart and
// a stop and are kept as the elapsed time of the last run. Stopped when made. Safe from
// any thread.
#include "KRT_Lock.h"
#include "math/KRTTimer.h"

class Timer2 {
public:
    // When running: stops, and the elapsed time becomes the time since the last restart.
    void Stop();
    // When stopped: runs again from now.
    void Restart();
    // The same with the current reading given, for callers with their own time base.
    void Stop(double now);
    void Restart(double now);

    double GetElapsed() const;
    bool IsStopped() const;
    // Seconds now on the process's time source.
    double Now();

private:
    mutable KRT_Lock m_lock;
    KRTTimer m_timer;
    double m_dStart = 0.0;
    double m_dElapsed = 0.0;
    int m_iStopped = 1;
};
