/*
 * Collects OpenGL names under a lock, so that objects can be dropped on one thread and their names
 * freed later by whoever takes the list. Names are accepted only while the queue is open.
 */
#include "render/KRT_GLReleaseQueue.h"

#include <utility>

KRT_GLReleaseQueue& KRT_GLReleaseQueue::Instance() {
    // Never destroyed: scene objects may still be released during static destruction.
    static KRT_GLReleaseQueue* const queue = new KRT_GLReleaseQueue;
    return *queue;
}

void KRT_GLReleaseQueue::Open() {
    KRT_LockGuard guard(m_lock);
    m_bOpen = true;
}

// Closing and taking the list under one lock means that no Push can add a name in between.
std::vector<KRT_GLName> KRT_GLReleaseQueue::Close() {
    KRT_LockGuard guard(m_lock);
    m_bOpen = false;
    return std::exchange(m_names, {});
}

bool KRT_GLReleaseQueue::IsOpen() const {
    KRT_LockGuard guard(m_lock);
    return m_bOpen;
}

void KRT_GLReleaseQueue::Push(const std::vector<KRT_GLName>& names) {
    KRT_LockGuard guard(m_lock);
    if (!m_bOpen)
        return;
    // Name 0 stands for no object in OpenGL, so it is not queued.
    for (const KRT_GLName& name : names) {
        if (name.name != 0)
            m_names.push_back(name);
    }
}

std::vector<KRT_GLName> KRT_GLReleaseQueue::TakeAll() {
    KRT_LockGuard guard(m_lock);
    return std::exchange(m_names, {});
}
