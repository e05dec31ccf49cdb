#pragma once
// Work other threads hand to the host's one main thread. The page bridge's network thread
// posts every page message here; only the main thread runs them, between the run loop's
// timer fires, so page calls, timers, the callback poll and the mouse never overlap.
//
// Each owner (a page) has a queue of its own, and a run serves them in turns: every owner
// with work runs its tasks for at most one slice of time (at least one task), then waits at
// the back of the line. However much one page posts, another page's task waits about one
// turn, the slices of the pages that have work, never the first page's whole backlog.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace hostkit {

class MainThreadQueue {
public:
    using Task = std::function<void()>;
    using Owner = uint64_t;
    // The host's own work (not a page's).
    static constexpr Owner kHost = 0;
    // An owner's share of a turn: a page's call takes some microseconds, so a slice serves a
    // few of them, and the pages' turns come often enough that a page that asks little is
    // answered within milliseconds however much the others ask.
    static constexpr std::chrono::microseconds kSlice{100};

    // Any thread. Each owner's tasks run in the order they were posted.
    void Post(Task task) { Post(kHost, std::move(task)); }
    void Post(Owner owner, Task task);
    // Any thread: a task that must not wait behind the others (a page that went gives its
    // views back). Urgent tasks run in their order, before the posted ones, and also when the
    // main thread calls RunUrgent between two timer fires.
    void PostUrgent(Task task);
    // Main thread: runs the urgent tasks posted so far (none once stopped); their number.
    size_t RunUrgent();
    // Main thread: one turn over the owners that have work, waiting for some until the
    // deadline when there is none. Returns once tasks ran or the deadline passed; the number
    // of tasks run. Once the queue is stopped no more tasks run.
    size_t RunUntil(std::chrono::steady_clock::time_point deadline);
    // Any thread: drops the owner's tasks that did not run (a page that went).
    void Forget(Owner owner);
    // Any thread: RunUntil returns at once from now on (and Stopped() reads true).
    void Stop();
    bool Stopped() const;
    // Drops the tasks that did not run (and what they hold) now, not when the queue goes.
    void Clear();

private:
    // Runs the owner's tasks for one slice; whether it has work left.
    bool RunSlice(Owner owner, size_t& ran);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<Owner, std::deque<Task>> m_tasks; // owners with work only
    std::deque<Owner> m_line;                  // the same owners, in the order of their turns
    std::deque<Task> m_urgent;
    bool m_stopped = false;
};

} // namespace hostkit
