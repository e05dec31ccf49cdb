#pragma once
// The command server's view of the time: the wrapping millisecond clock that waits are
// measured on, and the worker's sleep. System() is no clock of its own but a view of the
// process's time source (KRTTimeSource), so a host's virtual clock drives the command
// server's waits as it drives the engine's frames. Tests of the command server alone hand
// in a clock they advance themselves.
#include <cstdint>

class KRTClock {
public:
    virtual ~KRTClock() = default;
    // Milliseconds, wrapping in 32 bits; only differences mean anything.
    virtual uint32_t GetTimeSnapshot() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;

    // The process's time source, read at each call; shared, stateless.
    static KRTClock& System();
};
