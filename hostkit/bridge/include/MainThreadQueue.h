#pragma once
// Work other threads hand to the host's one main thread. The page bridge's network thread
// posts every page message here; only the main thread runs them, between the run loop's
// timer fires, so page calls, timers, the callback poll and the mouse never overlap.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace hostkit {

class MainThreadQueue {
public:
    using Task = std::function<void()>;

    // Any thread. Tasks run in the order they were posted.
    void Post(Task task);
    // Any thread: a task that must not wait behind the others (a page that went gives its
    // views back). Urgent tasks run in their order, before the posted ones, and also when the
    // main thread calls RunUrgent between two timer fires.
    void PostUrgent(Task task);
    // Main thread: runs the urgent tasks posted so far (none once stopped); their number.
    size_t RunUrgent();
    // Main thread: runs the posted tasks, waiting for some until the deadline when there are
    // none. Returns once tasks ran or the deadline passed; the number of tasks run. Once the
    // queue is stopped no more tasks run.
    size_t RunUntil(std::chrono::steady_clock::time_point deadline);
    // Any thread: RunUntil returns at once from now on (and Stopped() reads true).
    void Stop();
    bool Stopped() const;
    // Drops the tasks that did not run (and what they hold) now, not when the queue goes.
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    std::deque<Task> m_urgent;
    bool m_stopped = false;
};

} // namespace hostkit
