#pragma once
// A stop request raised once by an owner that shuts down, read by the network calls (which
// then end at once) and by the pauses between attempts (which wake at once), so stopping
// never waits out a pause or a stalled service.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class KRTStopSignal {
public:
    void Raise();
    bool IsRaised() const { return m_bRaised.load(); }
    // The flag the network calls poll.
    const std::atomic<bool>* Flag() const { return &m_bRaised; }
    // Waits ms milliseconds or until the signal is raised; false when it was raised.
    bool Pause(uint32_t ms);

private:
    std::atomic<bool> m_bRaised{false};
    std::mutex m_cLock;
    std::condition_variable m_cWake;
};
