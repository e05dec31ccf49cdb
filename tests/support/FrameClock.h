#pragma once
// The frame time account's clock replaced for a test's scope, the monotonic clock given back
// at its end.
#include "scene/KRT_FrameTime.h"

#include <cstdint>

namespace quelm::test {

class FrameClock {
public:
    explicit FrameClock(KRT_FrameTime::ClockFunction now) { KRT_FrameTime::SetClock(now); }
    // The time that ran, and the wall clock beside it.
    FrameClock(KRT_FrameTime::ClockFunction ran, KRT_FrameTime::ClockFunction wall) {
        KRT_FrameTime::SetClocks(ran, wall);
    }
    ~FrameClock() { KRT_FrameTime::SetClock(nullptr); }
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;
};

// A clock that stands still: a frame's work meets its budgets alone, however long the machine
// takes.
inline int64_t StillClock() {
    return 0;
}

// The sanitizers multiply the engine's time, past a scene's cap of a frame, which is sized for
// the shipped build: a check of what a heavy show does on the real clock is made in the build
// without them (scripts/test runs its test file there too, tests/unsanitized.txt).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

} // namespace quelm::test
