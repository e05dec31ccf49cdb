#include "BridgeMainLoop.h"

#include <algorithm>

namespace hostkit {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Between two timer fires (one view's frame, or its read-back): one turn over the pages that
// asked for something, a slice each, so a page waits about one view's frame and a turn or two
// for an answer, not a pass over every view of every page nor another page's backlog. While
// views are due the pages' turns take at most a fifth of the thread (a turn waits four times
// as long after the last as the last took): pages that flood calls leave the views four in
// five of their frames also when drawing them would take the whole thread (a build with
// sanitizers, a busy machine), and a page's call still waits only milliseconds.
class TurnsBetweenViews {
public:
    explicit TurnsBetweenViews(MainThreadQueue& queue) : m_queue(queue) {}
    // The thread's time left to the views for each unit the turns take.
    static constexpr int kViewsPerTurnTime = 4;
    // But a turn that took long (a page's view made, a large answer) holds the next one back
    // no longer than this: the other pages' calls wait for it and not four times its length.
    static constexpr std::chrono::milliseconds kLongestPause{50};

    // Returns false once the queue is stopped.
    bool operator()() {
        const SteadyClock::time_point start = SteadyClock::now();
        if (start >= m_next) {
            m_queue.RunUntil(start);
            const SteadyClock::time_point end = SteadyClock::now();
            m_next = end + std::min<SteadyClock::duration>(kViewsPerTurnTime * (end - start),
                                                           kLongestPause);
        } else {
            m_queue.RunUrgent();
        }
        return !m_queue.Stopped();
    }

private:
    MainThreadQueue& m_queue;
    SteadyClock::time_point m_next{};
};

} // namespace

void RunBridgeMainLoop(RunLoop& loop, MainThreadQueue& queue,
                       std::chrono::steady_clock::time_point deadline) {
    // Bounded, so that a stop or the deadline is seen without a posted task.
    constexpr RunLoop::Duration kLongestWait = std::chrono::milliseconds(100);
    TurnsBetweenViews turns(queue);
    while (!queue.Stopped() && std::chrono::steady_clock::now() < deadline) {
        loop.RunDue([&turns] { return turns(); });
        RunLoop::Duration wait = kLongestWait;
        if (const auto next = loop.NextFireTime())
            wait = std::clamp(*next - loop.Clock().Now(), RunLoop::Duration::zero(), wait);
        queue.RunUntil(std::min(deadline, std::chrono::steady_clock::now() +
                                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait)));
    }
}

} // namespace hostkit
