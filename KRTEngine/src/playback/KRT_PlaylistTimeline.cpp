#include "playback/KRT_PlaylistTimeline.h"

#include <memory>

int KRT_PlaylistTimeline::AddTimelineEvent(float startTime, float endTime, const std::wstring& name,
                                           uint32_t id) {
    if (m_uiEventCount >= MAX_EVENTS)
        return -1;
    auto event = std::make_unique<KRT_Playlist_Event>(startTime, endTime, name, id);
    if (m_pFirstEvent == nullptr) {
        m_pFirstEvent = event.release();
        m_pCurrentEvent = m_pFirstEvent;
        m_pLastEvent = m_pFirstEvent;
        m_uiEventCount = 1;
        return 1;
    }
    // An event at or after the last one's end can only go last; the walk from the first
    // event would put it there too.
    KRT_Playlist_Event* from = startTime >= m_pLastEvent->GetEndTime() ? m_pLastEvent : m_pFirstEvent;
    const int placed = from->AddEvent(event.get(), *this);
    if (placed != 1)
        return placed;
    KRT_Playlist_Event* added = event.release();
    if (added->GetNext() == nullptr)
        m_pLastEvent = added;
    ++m_uiEventCount;
    return 1;
}
