#pragma once
// Where the process reads the time: the wrapping millisecond snapshot, the monotonic clock
// that frame and playback times are measured on, and sleeping. The system's clocks by
// default. A host that runs on a clock of its own (a virtual one that a test or a headless
// run advances) installs it for as long as it lives; every reading in the platform, the
// engine and the command server then goes through it.
//
// Thread-safe: sources are installed and removed while other threads read the time.
#include <cstdint>
#include <memory>

class KRTTimeSource {
public:
    virtual ~KRTTimeSource() = default;

    // Milliseconds, wrapping in 32 bits; only differences mean anything.
    virtual uint32_t TimeSnapshot() = 0;
    // Nanoseconds since a fixed origin, never going back.
    virtual int64_t MonotonicNanoseconds() = 0;
    // Returns after about that long on this source's time.
    virtual void Sleep(uint32_t microseconds) = 0;

    // The source installed last and not yet removed, else the system's. A caller keeps the
    // reference for the length of one reading or sleep, so a source removed meanwhile is not
    // destroyed under it.
    static std::shared_ptr<KRTTimeSource> Current();
    // Puts a source in front of those installed before it; an empty one is ignored.
    static void Install(std::shared_ptr<KRTTimeSource> source);
    // Takes that source out wherever it stands, so the one installed before it (or the
    // system's) is current again. False when it was not installed.
    static bool Remove(const KRTTimeSource* source);
    // The system's clocks: the wall clock's milliseconds for snapshots, CLOCK_MONOTONIC,
    // and a real sleep.
    static std::shared_ptr<KRTTimeSource> System();
};
