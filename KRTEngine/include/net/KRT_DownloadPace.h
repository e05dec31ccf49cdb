#pragma once
// Whether a download keeps up a minimum average rate. The transfer is judged window by
// window: once a window has passed, the bytes that arrived in it must average at least the
// floor over the time it really lasted (a read that blocked past the window's end counts
// its whole wait). A burst inside a window is as good as a steady stream.
#include <chrono>
#include <cstdint>

class KRT_DownloadPace {
public:
    using Clock = std::chrono::steady_clock;

    // A window of 0 ms is taken as 1 ms.
    KRT_DownloadPace(uint32_t minBytesPerSecond, uint32_t windowMs, Clock::time_point start);

    // Counts bytes that had arrived by now: false when a window closed below the floor.
    bool Add(uint64_t bytes, Clock::time_point now);

private:
    uint64_t m_ui64MinBytesPerSecond;
    Clock::duration m_window;
    Clock::time_point m_windowStart;
    uint64_t m_ui64WindowBytes = 0;
};
