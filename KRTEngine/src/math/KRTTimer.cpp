#include "math/KRTTimer.h"

#include <ctime>

long double KRTTimer::dtime() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    m_seconds = static_cast<int64_t>(now.tv_sec);
    m_milliseconds = static_cast<int32_t>(now.tv_nsec / 1000000);
    return static_cast<long double>(m_seconds) + static_cast<long double>(m_milliseconds) / 1000;
}
