#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace quelm::test {

// Ends the test program with a message naming the step when the step has not returned
// within a bound, so that a hang fails the test instead of running until the harness kills
// it. The bound is generous: it only separates "returns" from "never returns", whatever the
// machine's load. Disarmed when it goes out of scope.
class Watchdog {
public:
    Watchdog(std::string step, std::chrono::seconds bound)
        : m_step(std::move(step)), m_thread([this, bound] { Watch(bound); }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bDisarmed = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void Watch(std::chrono::seconds bound) {
        std::unique_lock<std::mutex> guard(m_lock);
        if (m_changed.wait_for(guard, bound, [this] { return m_bDisarmed; }))
            return;
        std::fprintf(stderr, "Watchdog: \"%s\" did not return within %lld s\n", m_step.c_str(),
                     static_cast<long long>(bound.count()));
        std::fflush(stderr);
        std::abort();
    }

    std::string m_step;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_bDisarmed = false;
    std::thread m_thread;
};

} // namespace quelm::test
