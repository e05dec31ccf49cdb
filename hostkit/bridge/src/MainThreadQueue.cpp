/*
 * Holds work for the main thread, in one queue per owner and an urgent one that goes ahead of
 * them. Posting threads append under the mutex and wake the waiter; the running thread takes tasks
 * out under the mutex but runs them unlocked. Owners are served in time slices, so a long backlog
 * of one delays the others by little more than its slice. Once stopped, the queue hands out no
 * more tasks, though those left stay until cleared.
 */
#include "MainThreadQueue.h"

namespace hostkit {

void MainThreadQueue::Post(Owner owner, Task task) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_tasks[owner].push_back(std::move(task));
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

std::vector<MainThreadQueue::Owner> MainThreadQueue::OwnersWithWork() const {
    std::vector<Owner> owners;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopped)
        return owners;
    owners.reserve(m_tasks.size());
    // An owner has an entry only while tasks wait, so each key here means work.
    for (const auto& [owner, tasks] : m_tasks)
        owners.push_back(owner);
    return owners;
}

void MainThreadQueue::WaitForWork(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wake.wait_until(lock, deadline,
                      [this] { return m_stopped || !m_tasks.empty() || !m_urgent.empty(); });
}

size_t MainThreadQueue::RunUntil(std::chrono::steady_clock::time_point deadline) {
    WaitForWork(deadline);
    size_t ran = RunUrgent();
    // The owners with work now make the turn; one that posts meanwhile waits for the next.
    for (const Owner owner : OwnersWithWork()) {
        if (Stopped())
            break;
        ran += RunSlice(owner);
    }
    return ran;
}

// The time is checked only after a task, so a slice runs at least one if any waits, and a long
// task overruns it.
size_t MainThreadQueue::RunSlice(Owner owner) {
    const auto end = std::chrono::steady_clock::now() + kSlice;
    size_t ran = 0;
    for (;;) {
        Task task;
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto found = m_tasks.find(owner);
            if (m_stopped || found == m_tasks.end())
                return ran; // out of work, or forgotten meanwhile
            task = std::move(found->second.front());
            found->second.pop_front();
            last = found->second.empty();
            // Keeps empty queues out of the map: the front() above and the wait's emptiness test
            // rely on it.
            if (last)
                m_tasks.erase(found);
        }
        // Outside the lock: a task may post more work. Urgent tasks posted meanwhile run
        // between the others.
        task();
        ++ran;
        ran += RunUrgent();
        // After the last task the slice ends even if that task posted more for its owner; that
        // waits for another slice.
        if (last || std::chrono::steady_clock::now() >= end)
            return ran;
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

// Drops only what still waits: a task already taken out runs to its end, and urgent tasks have no
// owner to match.
void MainThreadQueue::Forget(Owner owner) {
    std::deque<Task> dropped; // destroyed outside the lock: a task may hold a page's buffers
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_tasks.find(owner);
        if (found == m_tasks.end())
            return;
        dropped.swap(found->second);
        m_tasks.erase(found);
    }
}

void MainThreadQueue::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so a waiter between its check and its sleep cannot miss the wake.
        m_stopped = true;
    }
    m_wake.notify_all();
}

bool MainThreadQueue::Stopped() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
}

void MainThreadQueue::Clear() {
    // Declared outside the locked block, so the tasks are destroyed after the unlock and their
    // destructors may use the queue.
    std::map<Owner, std::deque<Task>> tasks;
    std::deque<Task> urgent;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        tasks.swap(m_tasks);
        urgent.swap(m_urgent);
    }
}

} // namespace hostkit
