#pragma once
#include <cstdint>

// Monotonic seconds with millisecond resolution, the time base of the frame loop and of
// playback clocks. Read from the process's time source (KRTTimeSource), so frame times never
// jump when the system time is set and follow a host's virtual clock while one is installed.
class KRTTimer {
public:
    // Takes a new reading and returns it as seconds + milliseconds / 1000.
    long double dtime();

private:
    int64_t m_seconds = 0;
    int32_t m_milliseconds = 0;
};
