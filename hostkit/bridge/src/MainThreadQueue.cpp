#include "MainThreadQueue.h"

namespace hostkit {

void MainThreadQueue::Post(Owner owner, Task task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::deque<Task>& tasks = m_tasks[owner];
        if (tasks.empty())
            m_line.push_back(owner);
        tasks.push_back(std::move(task));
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
    size_t turn = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_until(lock, deadline,
                          [this] { return m_stopped || !m_line.empty() || !m_urgent.empty(); });
        // The owners in line now make the turn; one that posts meanwhile waits for the next.
        turn = m_line.size();
    }
    size_t ran = RunUrgent();
    for (; turn > 0 && !Stopped(); --turn) {
        Owner owner = kHost;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_line.empty())
                break;
            owner = m_line.front();
            m_line.pop_front();
        }
        if (RunSlice(owner, ran)) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_line.push_back(owner);
        }
    }
    return ran;
}

bool MainThreadQueue::RunSlice(Owner owner, size_t& ran) {
    const auto end = std::chrono::steady_clock::now() + kSlice;
    for (;;) {
        Task task;
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_tasks.find(owner);
            if (m_stopped || found == m_tasks.end())
                return false; // forgotten meanwhile
            task = std::move(found->second.front());
            found->second.pop_front();
            // Out of work: a task it posts meanwhile puts the owner in line again.
            last = found->second.empty();
            if (last)
                m_tasks.erase(found);
        }
        // Outside the lock: a task may post more work. Urgent tasks posted meanwhile run
        // between the others.
        task();
        ++ran;
        ran += RunUrgent();
        if (last)
            return false;
        if (std::chrono::steady_clock::now() >= end) {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_tasks.count(owner) != 0;
        }
    }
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

void MainThreadQueue::Forget(Owner owner) {
    std::deque<Task> dropped; // destroyed outside the lock: a task may hold a page's buffers
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_tasks.find(owner);
        if (found == m_tasks.end())
            return;
        dropped.swap(found->second);
        m_tasks.erase(found);
        std::erase(m_line, owner);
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
    std::map<Owner, std::deque<Task>> tasks;
    std::deque<Task> urgent;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tasks.swap(m_tasks);
        urgent.swap(m_urgent);
        m_line.clear();
    }
}

} // namespace hostkit
