#pragma once
// One item on a playlist timeline: a scene item of a track or a video item of a video
// input. Events form a doubly linked list ordered by time and free of overlaps; the list
// is walked in loops, never by recursion, so a hostile file with many items cannot
// exhaust the stack.
#include <cstdint>
#include <string>

class KRT_PlaylistTimeline;

class KRT_Playlist_Event {
public:
    KRT_Playlist_Event(float startTime, float endTime, std::wstring name, uint32_t id)
        : m_fStartTime(startTime), m_fEndTime(endTime), m_strName(std::move(name)), m_uiId(id) {}
    // Deletes the events after this one.
    ~KRT_Playlist_Event();
    KRT_Playlist_Event(const KRT_Playlist_Event&) = delete;
    KRT_Playlist_Event& operator=(const KRT_Playlist_Event&) = delete;

    // Places event in the list that holds this event, at or after this event or right
    // before it: 1 placed, -1 when it overlaps an event. When it goes before the
    // timeline's first event it becomes the first. The list takes the event over only
    // when the answer is 1.
    int AddEvent(KRT_Playlist_Event* event, KRT_PlaylistTimeline& timeline);

    float GetStartTime() const { return m_fStartTime; }
    float GetEndTime() const { return m_fEndTime; }
    const std::wstring& GetName() const { return m_strName; }
    uint32_t GetId() const { return m_uiId; }
    KRT_Playlist_Event* GetPrevious() const { return m_pPrevious; }
    KRT_Playlist_Event* GetNext() const { return m_pNext; }

    // The time lies inside [start, end).
    bool Contains(float time) const { return time >= m_fStartTime && time < m_fEndTime; }

private:
    friend class KRT_PlaylistTimeline;

    float m_fStartTime;
    float m_fEndTime;
    std::wstring m_strName; // scene key or video key
    uint32_t m_uiId;        // playable-object id of the scene item; 0 for videos
    KRT_Playlist_Event* m_pPrevious = nullptr;
    KRT_Playlist_Event* m_pNext = nullptr; // owned
};
