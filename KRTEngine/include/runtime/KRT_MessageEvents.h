#pragma once
// The per-window message events that tell a polling host which callback-history group has a
// record for it ("WM_KRT_VARCHANGE", "WM_KRT_TIMELINE", ...). One queue for all windows, in
// posting order; a reader takes the first event of its own window and leaves the others in
// place. One lock, held for one append or one search-and-remove.
//
// The queue holds at most MAX_EVENTS; a post into a full queue drops the oldest event, and
// the first drop is logged once (outside the lock). The events of a window that goes are
// removed with it.
#include "KRT_Lock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

class KRT_MessageEvents {
public:
    static constexpr size_t MAX_EVENTS = 4096;

    void Post(int window, const std::wstring& name);
    // The name of the window's oldest event, which leaves the queue; empty when it has none.
    std::wstring Next(int window);
    void RemoveWindowEvents(int window);

    size_t Size() const;
    uint64_t GetDroppedCount() const { return m_uiDropped.load(); }

private:
    struct Event {
        int m_window = 0;
        std::wstring m_name;
    };

    mutable KRT_Lock m_lock;
    std::deque<Event> m_events;
    std::atomic<uint64_t> m_uiDropped{0};
};
