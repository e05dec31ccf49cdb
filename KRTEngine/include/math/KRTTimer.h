#pragma once
#include <cstdint>

// Wall-clock seconds with millisecond resolution, the time base of the frame loop.
// The clock is monotonic, so frame times never jump when the system time is set.
class KRTTimer {
public:
    // Takes a new reading and returns it as seconds + milliseconds / 1000.
    long double dtime();

private:
    int64_t m_seconds = 0;
    int32_t m_milliseconds = 0;
};
