#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace quelm::test {

// How long a test waits for what another thread, process or peer is to do: far longer than
// it ever takes, even under sanitizers on a machine busy with other work, so that only what
// never happens fails. A bound to wait with, never a speed to expect.
inline constexpr std::chrono::seconds kEventBound{60};

// kEventBound from now, for loops that wait on their own terms.
inline std::chrono::steady_clock::time_point EventDeadline() {
    return std::chrono::steady_clock::now() + kEventBound;
}

// Polls condition until it holds, for at most kEventBound; answers whether it came to hold.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds poll = std::chrono::milliseconds(1)) {
    const auto deadline = EventDeadline();
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

} // namespace quelm::test
