#pragma once
// The events of one playlist track or video input, with the event playback stands on.
#include "playback/KRT_Playlist_Event.h"

#include <cstdint>
#include <string>

class KRT_PlaylistTimeline {
public:
    // Events one timeline takes; a file with more is refused rather than sorted slowly.
    static constexpr unsigned MAX_EVENTS = 10000;

    explicit KRT_PlaylistTimeline(uint32_t key) : m_uiKey(key) {}
    ~KRT_PlaylistTimeline() { delete m_pFirstEvent; }
    KRT_PlaylistTimeline(const KRT_PlaylistTimeline&) = delete;
    KRT_PlaylistTimeline& operator=(const KRT_PlaylistTimeline&) = delete;

    // Adds an event in time order: 1, or -1 when it overlaps an event or the timeline is
    // full (nothing is kept). The first event added also becomes the current event.
    int AddTimelineEvent(float startTime, float endTime, const std::wstring& name, uint32_t id);

    uint32_t GetKey() const { return m_uiKey; }
    KRT_Playlist_Event* GetFirstEvent() const { return m_pFirstEvent; }
    KRT_Playlist_Event* GetCurrentEvent() const { return m_pCurrentEvent; }
    void SetCurrentEvent(KRT_Playlist_Event* event) { m_pCurrentEvent = event; }
    void SetFirstEvent(KRT_Playlist_Event* event) { m_pFirstEvent = event; }

private:
    uint32_t m_uiKey; // track id or video-input index
    KRT_Playlist_Event* m_pFirstEvent = nullptr; // owned head of the list
    KRT_Playlist_Event* m_pCurrentEvent = nullptr;
    // The last event, where the items of a track, which come in time order, are appended.
    KRT_Playlist_Event* m_pLastEvent = nullptr;
    unsigned m_uiEventCount = 0;
};
