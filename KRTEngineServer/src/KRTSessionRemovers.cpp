/*
 * Runs removal jobs on at most kMaxThreads worker threads, so that Run doesn't wait for the job it
 * is given. Run queues the job and starts a worker while fewer than the limit are running. A
 * worker takes jobs from the front until none are left, then flags itself as ended; the next Run
 * joins it, and the destructor joins the rest.
 */
#include "KRTSessionRemovers.h"

#include <utility>

KRTSessionRemovers::~KRTSessionRemovers() {
    Join();
}

void KRTSessionRemovers::Run(std::function<void()> removal) {
    JoinEnded();
    auto ended = std::make_shared<bool>(false);
    {
        const std::lock_guard guard(m_lock);
        m_queue.push_back(std::move(removal));
        // At the limit the job just stays queued: a running worker can't quit without finding the
        // queue empty under this same lock.
        if (m_running >= kMaxThreads)
            return;
        ++m_running;
    }
    m_threads.push_back({std::thread([this, ended] { Work(ended); }), ended});
}

void KRTSessionRemovers::Work(const std::shared_ptr<bool>& ended) {
    for (;;) {
        std::function<void()> removal;
        {
            const std::lock_guard guard(m_lock);
            if (m_queue.empty()) {
                --m_running;
                *ended = true;
                return;
            }
            removal = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Runs without the lock, so a slow removal holds up neither new jobs nor the other
        // workers.
        removal();
    }
}

void KRTSessionRemovers::JoinEnded() {
    std::vector<std::thread> ended;
    {
        const std::lock_guard guard(m_lock);
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (*it->ended) {
                ended.push_back(std::move(it->thread));
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::thread& thread : ended)
        thread.join();
}

void KRTSessionRemovers::Join() {
    // A thread runs the queue empty before it ends, so joining every thread runs it all.
    std::vector<Thread> threads;
    {
        const std::lock_guard guard(m_lock);
        threads.swap(m_threads);
    }
    for (Thread& thread : threads)
        thread.thread.join();
}

size_t KRTSessionRemovers::ThreadCount() const {
    const std::lock_guard guard(m_lock);
    return m_threads.size();
}
