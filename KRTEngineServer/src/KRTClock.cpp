/*
 * Puts the platform's time and sleep behind KRTClock, as one shared instance.
 */
#include "KRTClock.h"

#include "KRTPlatform.h"

namespace {

class KRTSystemClock final : public KRTClock {
public:
    uint32_t GetTimeSnapshot() override { return KRTPlatform::GetTimeSnapshot(); }
    void Sleep(uint32_t milliseconds) override {
        // Converts by a factor of 1000; from 4294967 up the result is capped, as 4294968 * 1000
        // would wrap to 704.
        KRTPlatform::KrtSleep(milliseconds >= 4294967u ? 4294967295u : milliseconds * 1000u);
    }
};

} // namespace

KRTClock& KRTClock::System() {
    static KRTSystemClock clock;
    return clock;
}
