#include "RunLoopClock.h"

#include <cmath>
#include <thread>

namespace hostkit {

RealClock::RealClock() : m_start(std::chrono::steady_clock::now()) {}

RunLoopClock::Duration RealClock::Now() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - m_start);
}

void RealClock::WaitUntil(Duration time) {
    std::this_thread::sleep_until(m_start + time);
}

void VirtualClock::WaitUntil(Duration time) {
    if (time > m_now)
        m_now = time;
}

void VirtualClock::Advance(Duration duration) {
    if (duration > Duration::zero())
        m_now += duration;
}

RunLoopClock::Duration DurationFromSeconds(double seconds) {
    constexpr double kMostSeconds = 1e6;
    if (std::isnan(seconds) || seconds <= 0.0)
        return RunLoopClock::Duration::zero();
    if (seconds >= kMostSeconds)
        return std::chrono::duration_cast<RunLoopClock::Duration>(
            std::chrono::seconds(static_cast<int64_t>(kMostSeconds)));
    return RunLoopClock::Duration(std::llround(seconds * 1e9));
}

} // namespace hostkit
