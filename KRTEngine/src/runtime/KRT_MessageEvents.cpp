/*
 * Queues named events for all windows in one bounded, locked list. Post appends, and Next takes
 * the oldest event of the window asked for, leaving those of other windows in order.
 */
#include "runtime/KRT_MessageEvents.h"

#include "KRTError.h"

#include <algorithm>

void KRT_MessageEvents::Post(int window, const std::wstring& name) {
    bool firstDrop = false;
    {
        KRT_LockGuard guard(m_lock);
        if (m_events.size() >= MAX_EVENTS) {
            m_events.pop_front();
            // fetch_add returns the value before the addition, so only the very first drop sees 0
            // and gets logged, after the lock is released.
            firstDrop = m_uiDropped.fetch_add(1) == 0;
        }
        m_events.push_back(Event{window, name});
    }
    if (KRTError* error = KRTError::getSingletonPtr(); firstDrop && error) {
        error->SubmitLog(
            500, L"Engine", L"Message-event queue is full: its oldest events are dropped.");
    }
}

std::wstring KRT_MessageEvents::Next(int window) {
    KRT_LockGuard guard(m_lock);
    const auto found = std::find_if(m_events.begin(), m_events.end(),
                                    [window](const Event& event) { return event.m_window == window; });
    // An empty string means that nothing is waiting for this window.
    if (found == m_events.end())
        return std::wstring();
    std::wstring name = std::move(found->m_name);
    m_events.erase(found);
    return name;
}

void KRT_MessageEvents::RemoveWindowEvents(int window) {
    KRT_LockGuard guard(m_lock);
    std::erase_if(m_events, [window](const Event& event) { return event.m_window == window; });
}

size_t KRT_MessageEvents::Size() const {
    KRT_LockGuard guard(m_lock);
    return m_events.size();
}
