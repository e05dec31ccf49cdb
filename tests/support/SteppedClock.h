#pragma once
// A snapshot clock the test moves; monotonic readings and sleeps are the system's.
#include "KRTTimeSource.h"

#include <atomic>
#include <cstdint>

namespace quelm::test {

class SteppedClock final : public KRTTimeSource {
public:
    explicit SteppedClock(uint32_t start) : m_now(start) {}
    uint32_t TimeSnapshot() override { return m_now; }
    int64_t MonotonicNanoseconds() override { return KRTTimeSource::System()->MonotonicNanoseconds(); }
    void Sleep(uint32_t microseconds) override { KRTTimeSource::System()->Sleep(microseconds); }
    void Advance(uint32_t ms) { m_now += ms; }

private:
    std::atomic<uint32_t> m_now;
};

} // namespace quelm::test
