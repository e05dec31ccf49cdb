#pragma once
#include "Eventually.h"

#include <condition_variable>
#include <mutex>

namespace quelm::test {

// Where a call on another thread waits until the test opens it: the test learns that the
// call got there, holds it as long as it needs, then lets it (and every later one) through.
class Gate {
public:
    // On the other thread: marks the gate reached and waits until it is open.
    void Pass() {
        std::unique_lock<std::mutex> guard(m_lock);
        m_bReached = true;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return m_bOpen; });
    }
    // Whether a call reached the gate within kEventBound.
    bool WaitReached() {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, kEventBound, [this] { return m_bReached; });
    }
    void Open() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bOpen = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bReached = false;
    bool m_bOpen = false;
};

} // namespace quelm::test
