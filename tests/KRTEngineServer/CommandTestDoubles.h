#pragma once
// Clocks the test moves by hand, and a download counter that keeps its balance per station
// and window.
#include "KRTClock.h"
#include "KRTDownloadCounter.h"
#include "KRTTimeSource.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace quelm::test {

class ManualClock final : public KRTClock {
public:
    explicit ManualClock(uint32_t start = 1000) : m_now(start) {}
    uint32_t GetTimeSnapshot() override { return m_now.load(); }
    // Sleeping moves this clock on, so a worker's sleeps count as time passing.
    void Sleep(uint32_t milliseconds) override { m_now += milliseconds; }
    void Advance(uint32_t milliseconds) { m_now += milliseconds; }
    void Set(uint32_t now) { m_now = now; }

private:
    std::atomic<uint32_t> m_now;
};

// The command server's clock read from a time source of the test's own (a SteppedClock):
// waits measured on it pass only when the test moves it, while sleeps stay real.
class SourceClock final : public KRTClock {
public:
    explicit SourceClock(KRTTimeSource& source) : m_source(source) {}
    uint32_t GetTimeSnapshot() override { return m_source.TimeSnapshot(); }
    void Sleep(uint32_t milliseconds) override {
        m_source.Sleep(milliseconds >= 4294967u ? 4294967295u : milliseconds * 1000u);
    }

private:
    KRTTimeSource& m_source;
};

class CountingDownloads final : public KRTDownloadCounter {
public:
    void IncreaseDownloadCount(uint32_t station, int32_t window) override {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_counts[{station, window}];
        ++m_increases;
    }
    void DecreaseDownloadCount(uint32_t station, int32_t window) override {
        std::lock_guard<std::mutex> guard(m_lock);
        --m_counts[{station, window}];
        ++m_decreases;
    }
    int Count(uint32_t station, int32_t window) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_counts[{station, window}];
    }
    int Increases() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_increases;
    }
    int Decreases() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_decreases;
    }

private:
    std::mutex m_lock;
    std::map<std::pair<uint32_t, int32_t>, int> m_counts;
    int m_increases = 0;
    int m_decreases = 0;
};

} // namespace quelm::test
