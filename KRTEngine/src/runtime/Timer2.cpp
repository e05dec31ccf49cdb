/*
 * Measures the time between a Restart and the next Stop: started at 10 and stopped at 12.5, it
 * gives 2.5. The elapsed value changes only in Stop, and repeated calls to either one do nothing.
 */
#include "runtime/Timer2.h"

void Timer2::Stop() {
    Stop(Now());
}

void Timer2::Restart() {
    Restart(Now());
}

void Timer2::Stop(double now) {
    KRT_LockGuard guard(m_lock);
    if (m_iStopped != 0)
        return;
    m_iStopped = 1;
    m_dElapsed = now - m_dStart;
}

void Timer2::Restart(double now) {
    KRT_LockGuard guard(m_lock);
    if (m_iStopped != 1)
        return;
    m_iStopped = 0;
    m_dStart = now;
}

double Timer2::GetElapsed() const {
    KRT_LockGuard guard(m_lock);
    return m_dElapsed;
}

bool Timer2::IsStopped() const {
    KRT_LockGuard guard(m_lock);
    return m_iStopped != 0;
}

double Timer2::Now() {
    KRT_LockGuard guard(m_lock);
    return static_cast<double>(m_timer.dtime());
}
