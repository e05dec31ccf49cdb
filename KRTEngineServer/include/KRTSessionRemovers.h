#pragma once
// Stops and deletes station sessions off the page's thread: a logout or the last window of a
// station must not wait while a login gives up. The removals run on at most kMaxThreads
// threads at once, in the order they came; more wait their turn. A page that logs in and out
// without end therefore costs a queue of sessions waiting to go, never a thread (and its
// stack) per logout. Threads end when the queue is empty and are joined by the next Run or
// by Join.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class KRTSessionRemovers {
public:
    static constexpr size_t kMaxThreads = 4;

    KRTSessionRemovers() = default;
    // Joins as Join does.
    ~KRTSessionRemovers();
    KRTSessionRemovers(const KRTSessionRemovers&) = delete;
    KRTSessionRemovers& operator=(const KRTSessionRemovers&) = delete;

    // Queues the removal; a thread takes it at once when fewer than kMaxThreads run.
    void Run(std::function<void()> removal);
    // Waits until every queued removal has run, and joins the threads.
    void Join();

    size_t ThreadCount() const;

private:
    struct Thread {
        std::thread thread;
        std::shared_ptr<bool> ended; // under m_lock
    };

    void Work(const std::shared_ptr<bool>& ended);
    // Joins the threads that have ended; the caller holds no lock.
    void JoinEnded();

    mutable std::mutex m_lock;
    std::deque<std::function<void()>> m_queue;
    size_t m_running = 0;
    // Touched by Run, Join and ThreadCount, all on the page's thread.
    std::vector<Thread> m_threads;
};
