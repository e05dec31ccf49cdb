/*
 * Splits a monotonic nanosecond reading into seconds and milliseconds, dropping the rest:
 * 2345678901 ns gives 2.345.
 */
#include "math/KRTTimer.h"

#include "KRTTimeSource.h"

long double KRTTimer::dtime() {
    const int64_t now = KRTTimeSource::Current()->MonotonicNanoseconds();
    m_seconds = now / 1000000000;
    m_milliseconds = static_cast<int32_t>(now % 1000000000 / 1000000);
    return static_cast<long double>(m_seconds) + static_cast<long double>(m_milliseconds) / 1000;
}
