/*
 * Keeps a timeline's events in a doubly linked list ordered by start time and free of overlaps,
 * where deleting an event also deletes those after it.
 */
#include "playback/KRT_Playlist_Event.h"

#include "playback/KRT_PlaylistTimeline.h"

KRT_Playlist_Event::~KRT_Playlist_Event() {
    // Unlinked one by one, so deleting a long list never nests destructors.
    KRT_Playlist_Event* event = m_pNext;
    m_pNext = nullptr;
    while (event != nullptr) {
        KRT_Playlist_Event* next = event->m_pNext;
        event->m_pNext = nullptr;
        delete event;
        event = next;
    }
}

// Returns 1 once linked, or -1 on overlap with the event's links untouched, so the caller keeps
// ownership until it sees 1.
int KRT_Playlist_Event::AddEvent(KRT_Playlist_Event* event, KRT_PlaylistTimeline& timeline) {
    const float start = event->m_fStartTime;
    const float end = event->m_fEndTime;
    for (KRT_Playlist_Event* at = this; at != nullptr; at = at->m_pNext) {
        // Touching ends are allowed: beside an event from 2 to 5, one from 5 to 8 fits, while 4 to
        // 6 or 1 to 6 is refused.
        const bool startsInside = at->m_fStartTime <= start && start < at->m_fEndTime;
        const bool endsInside = at->m_fStartTime < end && end <= at->m_fEndTime;
        const bool covers = start <= at->m_fStartTime && end >= at->m_fEndTime;
        if (startsInside || endsInside || covers)
            return -1;
        if (start < at->m_fStartTime) {
            event->m_pPrevious = at->m_pPrevious;
            event->m_pNext = at;
            if (at->m_pPrevious != nullptr)
                at->m_pPrevious->m_pNext = event;
            at->m_pPrevious = event;
            if (timeline.GetFirstEvent() == at)
                timeline.SetFirstEvent(event);
            return 1;
        }
        if (at->m_pNext == nullptr) {
            event->m_pPrevious = at;
            at->m_pNext = event;
            return 1;
        }
    }
    return -1; // not reached: the walk ends at the last event
}
