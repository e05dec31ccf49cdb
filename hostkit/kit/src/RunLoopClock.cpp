#include "RunLoopClock.h"

#include "KRTTimeSource.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace hostkit {

RealClock::RealClock() : m_start(std::chrono::steady_clock::now()) {}

RunLoopClock::Duration RealClock::Now() const {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - m_start);
}

void RealClock::WaitUntil(Duration time) {
    std::this_thread::sleep_until(m_start + time);
}

// The clock's time as the process's time source. It outlives the clock while a reader or
// a sleeper still holds it; a clock that is gone releases its sleepers.
class VirtualClock::Source final : public KRTTimeSource {
public:
    int64_t Now() const { return m_now.load(); }

    // Moves the time to at least time and wakes the sleepers.
    void MoveTo(int64_t time) {
        int64_t now = m_now.load();
        while (time > now && !m_now.compare_exchange_weak(now, time)) {
        }
        Wake();
    }
    void Detach() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bDetached = true;
        }
        m_wake.notify_all();
    }

    uint32_t TimeSnapshot() override { return static_cast<uint32_t>(m_now.load() / 1000000); }
    int64_t MonotonicNanoseconds() override { return m_now.load(); }
    void Sleep(uint32_t microseconds) override {
        const int64_t end = m_now.load() + int64_t{microseconds} * 1000;
        std::unique_lock<std::mutex> guard(m_lock);
        m_wake.wait_for(guard, std::chrono::microseconds(microseconds),
                        [&] { return m_bDetached || m_now.load() >= end; });
    }

private:
    void Wake() {
        // Taking the lock orders the move before a sleeper's test of it.
        { std::lock_guard<std::mutex> guard(m_lock); }
        m_wake.notify_all();
    }

    std::atomic<int64_t> m_now{0};
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_bDetached = false;
};

VirtualClock::VirtualClock() : m_source(std::make_shared<Source>()) {
    KRTTimeSource::Install(m_source);
}

VirtualClock::~VirtualClock() {
    KRTTimeSource::Remove(m_source.get());
    m_source->Detach();
}

RunLoopClock::Duration VirtualClock::Now() const { return Duration(m_source->Now()); }

void VirtualClock::WaitUntil(Duration time) { m_source->MoveTo(time.count()); }

void VirtualClock::Advance(Duration duration) {
    if (duration > Duration::zero())
        m_source->MoveTo(m_source->Now() + duration.count());
}

RunLoopClock::Duration DurationFromSeconds(double seconds) {
    constexpr double kMostSeconds = 1e6;
    if (std::isnan(seconds) || seconds <= 0.0)
        return RunLoopClock::Duration::zero();
    if (seconds >= kMostSeconds)
        return std::chrono::duration_cast<RunLoopClock::Duration>(
            std::chrono::seconds(static_cast<int64_t>(kMostSeconds)));
    return RunLoopClock::Duration(std::llround(seconds * 1e9));
}

} // namespace hostkit
