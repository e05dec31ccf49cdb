/*
 * Judges a download's speed window by window, so a short stall inside a window is averaged out.
 */
#include "net/KRT_DownloadPace.h"

#include <algorithm>

KRT_DownloadPace::KRT_DownloadPace(uint32_t minBytesPerSecond, uint32_t windowMs,
                                   Clock::time_point start)
    : m_ui64MinBytesPerSecond(minBytesPerSecond),
      m_window(std::chrono::milliseconds(std::max<uint32_t>(windowMs, 1))), m_windowStart(start) {}

bool KRT_DownloadPace::Add(uint64_t bytes, Clock::time_point now) {
    m_ui64WindowBytes += bytes;
    const Clock::duration lasted = now - m_windowStart;
    if (lasted < m_window)
        return true;
    // The real length counts, not the nominal one: at 1000 bytes a second, a window closed after
    // 12 s needs 12000 bytes.
    const double seconds = std::chrono::duration<double>(lasted).count();
    if (static_cast<double>(m_ui64WindowBytes) <
        static_cast<double>(m_ui64MinBytesPerSecond) * seconds)
        return false;
    m_windowStart = now;
    m_ui64WindowBytes = 0;
    return true;
}
