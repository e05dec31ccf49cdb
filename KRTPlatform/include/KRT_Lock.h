#pragma once
#include <mutex>

// The non-recursive mutex that guards all shared state. Lock and Unlock stay for the
// callers that pair them by hand; our own code takes it through KRT_LockGuard so that
// an exception cannot leave it held.
class KRT_Lock {
public:
    KRT_Lock() = default;
    KRT_Lock(const KRT_Lock&) = delete;
    KRT_Lock& operator=(const KRT_Lock&) = delete;

    bool Lock() {
        m_mutex.lock();
        return true;
    }
    bool Unlock() {
        m_mutex.unlock();
        return true;
    }

    // Standard Lockable names, so std::lock_guard and std::unique_lock work too.
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    std::mutex m_mutex;
};

using KRT_LockGuard = std::lock_guard<KRT_Lock>;
