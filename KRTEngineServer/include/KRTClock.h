#pragma once
// The command server's time source: the wrapping millisecond clock that waits are measured
// on, and the worker's sleep. Tests hand in a clock they advance themselves.
#include <cstdint>

class KRTClock {
public:
    virtual ~KRTClock() = default;
    // Milliseconds, wrapping in 32 bits; only differences mean anything.
    virtual uint32_t GetTimeSnapshot() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;

    // The platform's clock and sleep; shared, stateless.
    static KRTClock& System();
};
