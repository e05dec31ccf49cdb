/*
 * Keeps the main thread turning: while turns find something to do they run back to back, and
 * otherwise the thread sleeps in the queue, where a post or a stop wakes it early.
 */
#include "BridgeMainLoop.h"

#include "PageTurns.h"

#include <algorithm>

namespace hostkit {

void RunBridgeMainLoop(RunLoop& loop, MainThreadQueue& queue,
                       std::chrono::steady_clock::time_point deadline) {
    using SteadyClock = std::chrono::steady_clock;
    // Bounded, so that a stop or the deadline is seen without a posted task.
    constexpr RunLoop::Duration kLongestWait = std::chrono::milliseconds(100);
    PageTurns turns(loop, queue);
    while (!queue.Stopped() && SteadyClock::now() < deadline) {
        if (turns.RunTurn())
            continue;
        RunLoop::Duration wait = kLongestWait;
        // A timer due in 30 ms cuts the wait to 30 ms; an overdue one clamps it to zero.
        if (const auto next = loop.NextFireTime())
            wait = std::clamp(*next - loop.Clock().Now(), RunLoop::Duration::zero(), wait);
        queue.WaitForWork(
            std::min(deadline,
                     SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(wait)));
    }
}

} // namespace hostkit
