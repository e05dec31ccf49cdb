#include "BridgeMainLoop.h"

#include <algorithm>
#include <ctime>

namespace hostkit {

namespace {

// The calling thread's processor time: what a turn ran, never a preemption of the process.
std::chrono::nanoseconds ThreadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Between two timer fires (one view's frame, or its read-back): one turn over the pages that
// asked for something, a slice each, so a page waits about one view's frame and a turn or two
// for an answer, not a pass over every view of every page nor another page's backlog. While
// views are due the pages' turns take at most a fifth of the thread's processor time (a turn
// waits until the views ran four times as long as it did): pages that flood calls leave the
// views four in five of their frames or more, also when the thread has less time than the
// views would use. A turn is charged its processor time, so a busy machine that preempts the
// thread in a turn holds the pages back no longer.
class TurnsBetweenViews {
public:
    explicit TurnsBetweenViews(MainThreadQueue& queue) : m_queue(queue) {}

    // Returns false once the queue is stopped.
    bool operator()() {
        const std::chrono::nanoseconds start = ThreadTime();
        if (start >= m_next) {
            m_queue.RunUntil(std::chrono::steady_clock::now());
            const std::chrono::nanoseconds end = ThreadTime();
            m_next = end + 4 * (end - start);
        } else {
            m_queue.RunUrgent();
        }
        return !m_queue.Stopped();
    }

private:
    MainThreadQueue& m_queue;
    std::chrono::nanoseconds m_next{0};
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
        if (wait == RunLoop::Duration::zero()) {
            // A view is due already: the pages have their share of the thread only.
            turns();
            continue;
        }
        // Until the next fire the thread is the pages'.
        queue.RunUntil(std::min(deadline, std::chrono::steady_clock::now() +
                                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(wait)));
    }
}

} // namespace hostkit
