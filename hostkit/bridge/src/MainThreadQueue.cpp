#include "MainThreadQueue.h"

namespace hostkit {

void MainThreadQueue::Post(Task task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void MainThreadQueue::PostUrgent(Task task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_urgent.push_back(std::move(task));
    }
    m_wake.notify_one();
}

size_t MainThreadQueue::RunUntil(std::chrono::steady_clock::time_point deadline) {
    std::deque<Task> urgent, tasks;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_until(lock, deadline,
                          [this] { return m_stopped || !m_tasks.empty() || !m_urgent.empty(); });
        urgent.swap(m_urgent);
        tasks.swap(m_tasks);
    }
    // Run outside the lock: a task may post more work. A stop ends the run between two
    // tasks: what a page posted in bulk must not hold the stop back. Urgent tasks posted
    // meanwhile run between the others.
    size_t ran = 0;
    for (std::deque<Task>* list : {&urgent, &tasks}) {
        for (Task& task : *list) {
            if (Stopped())
                return ran;
            task();
            ++ran;
            ran += RunUrgent();
        }
    }
    return ran;
}

size_t MainThreadQueue::RunUrgent() {
    size_t ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopped || m_urgent.empty())
                return ran;
            task = std::move(m_urgent.front());
            m_urgent.pop_front();
        }
        task();
        ++ran;
    }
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
        dropped.insert(dropped.end(), std::make_move_iterator(m_urgent.begin()),
                       std::make_move_iterator(m_urgent.end()));
        m_urgent.clear();
    }
}

} // namespace hostkit
