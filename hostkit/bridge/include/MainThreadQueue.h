#pragma once
// Work other threads hand to the host's one main thread. The page bridge's network thread
// posts every page message here; only the main thread runs them, between the run loop's
// timer fires, so page calls, timers, the callback poll and the mouse never overlap.
//
// Each owner (a page) has a queue of its own, run a slice of time at a time (at least one
// task): the pages' turns decide whose slice runs when (PageTurns), so however much one page
// posts, another page's task never waits for the first page's whole backlog.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace hostkit {

class MainThreadQueue {
public:
    using Task = std::function<void()>;
    using Owner = uint64_t;
    // The host's own work (not a page's).
    static constexpr Owner kHost = 0;
    // An owner's slice: a page's call takes some microseconds, so a slice serves a few of
    // them, and the pages' slices come often enough that a page that asks little is answered
    // within milliseconds however much the others ask.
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
    // Main thread: the owners that have tasks waiting, in the order of their numbers.
    std::vector<Owner> OwnersWithWork() const;
    // Main thread: runs the owner's tasks for one slice (at least one, when it has any), with
    // the urgent tasks posted meanwhile between them; the number of tasks run.
    size_t RunSlice(Owner owner);
    // Main thread: waits until a task is posted, the queue is stopped or the deadline passed.
    void WaitForWork(std::chrono::steady_clock::time_point deadline);
    // Main thread: the urgent tasks and a slice of every owner that has work, waiting for some
    // until the deadline when there is none. Returns once tasks ran or the deadline passed;
    // the number of tasks run. Once the queue is stopped no more tasks run.
    size_t RunUntil(std::chrono::steady_clock::time_point deadline);
    // Any thread: drops the owner's tasks that did not run (a page that went).
    void Forget(Owner owner);
    // Any thread: RunUntil returns at once from now on (and Stopped() reads true).
    void Stop();
    bool Stopped() const;
    // Drops the tasks that did not run (and what they hold) now, not when the queue goes.
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<Owner, std::deque<Task>> m_tasks; // owners with work only
    std::deque<Task> m_urgent;
    bool m_stopped = false;
};

} // namespace hostkit
