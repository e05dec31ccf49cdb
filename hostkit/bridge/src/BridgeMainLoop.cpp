#include "BridgeMainLoop.h"

#include <algorithm>

namespace hostkit {

namespace {

// Between two timer fires (one view's frame, or its read-back): what the pages asked for so
// far is answered now, so a page waits about one view's frame for an answer, not a pass over
// every view of every page. Returns false once the queue is stopped.
bool ServePagesBetweenViews(MainThreadQueue& queue) {
    queue.RunUntil(std::chrono::steady_clock::now());
    return !queue.Stopped();
}

} // namespace

void RunBridgeMainLoop(RunLoop& loop, MainThreadQueue& queue,
                       std::chrono::steady_clock::time_point deadline) {
    // Bounded, so that a stop or the deadline is seen without a posted task.
    constexpr RunLoop::Duration kLongestWait = std::chrono::milliseconds(100);
    while (!queue.Stopped() && std::chrono::steady_clock::now() < deadline) {
        loop.RunDue([&queue] { return ServePagesBetweenViews(queue); });
        RunLoop::Duration wait = kLongestWait;
        if (const auto next = loop.NextFireTime())
            wait = std::clamp(*next - loop.Clock().Now(), RunLoop::Duration::zero(), wait);
        queue.RunUntil(std::min(deadline, std::chrono::steady_clock::now() +
                                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait)));
    }
}

} // namespace hostkit
