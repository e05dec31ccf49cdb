/*
 * A latched stop flag: Pause sleeps up to ms and returns false at once when Raise has been called.
 */
#include "KRTStopSignal.h"

#include <chrono>

void KRTStopSignal::Raise() {
    {
        const std::lock_guard guard(m_cLock);
        m_bRaised.store(true);
    }
    m_cWake.notify_all();
}

bool KRTStopSignal::Pause(uint32_t ms) {
    std::unique_lock guard(m_cLock);
    return !m_cWake.wait_for(guard, std::chrono::milliseconds(ms),
                             [this] { return m_bRaised.load(); });
}
