#include "BridgeMainLoop.h"

#include <algorithm>

namespace hostkit {

void RunBridgeMainLoop(RunLoop& loop, MainThreadQueue& queue,
                       std::chrono::steady_clock::time_point deadline) {
    // Bounded, so that a stop or the deadline is seen without a posted task.
    constexpr RunLoop::Duration kLongestWait = std::chrono::milliseconds(100);
    while (!queue.Stopped() && std::chrono::steady_clock::now() < deadline) {
        // A pass over many large views takes long: a page that went is let go between two of
        // them, and a stop ends the pass.
        loop.RunDue([&queue] {
            queue.RunUrgent();
            return !queue.Stopped();
        });
        RunLoop::Duration wait = kLongestWait;
        if (const auto next = loop.NextFireTime())
            wait = std::clamp(*next - loop.Clock().Now(), RunLoop::Duration::zero(), wait);
        queue.RunUntil(std::min(deadline, std::chrono::steady_clock::now() +
                                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait)));
    }
}

} // namespace hostkit
