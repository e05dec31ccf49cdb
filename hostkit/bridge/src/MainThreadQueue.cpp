#include "MainThreadQueue.h"

namespace hostkit {

void MainThreadQueue::Post(Task task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

size_t MainThreadQueue::RunUntil(std::chrono::steady_clock::time_point deadline) {
    std::deque<Task> tasks;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_until(lock, deadline, [this] { return m_stopped || !m_tasks.empty(); });
        tasks.swap(m_tasks);
    }
    // Run outside the lock: a task may post more work. A stop ends the run between two
    // tasks: what a page posted in bulk must not hold the stop back.
    size_t ran = 0;
    for (Task& task : tasks) {
        if (Stopped())
            break;
        task();
        ++ran;
    }
    return ran;
}

void MainThreadQueue::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
}

bool MainThreadQueue::Stopped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
}

void MainThreadQueue::Clear() {
    std::deque<Task> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropped.swap(m_tasks);
    }
}

} // namespace hostkit
