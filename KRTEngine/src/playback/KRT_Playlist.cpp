// A playlist's life and the playable-object operations it passes on to its items.
#include "playback/KRT_Playlist.h"

#include "playback/KRT_PlaylistTimeline.h"

KRT_Playlist::KRT_Playlist(uint32_t id, uint32_t stampTime) {
    Id(id);
    StampTime(stampTime);
}

// Drops the table's references before any member is destroyed; items still held as current ones
// live on until m_mapCurrentObjects goes.
KRT_Playlist::~KRT_Playlist() {
    m_items.Clear();
}

int KRT_Playlist::Init() {
    m_items.Init();
    return KRT_PlaybackResult::DONE;
}

unsigned int KRT_Playlist::GetTrackCount() const {
    KRT_LockGuard guard(m_lock);
    return m_uiTrackCount;
}

// The playlist marks itself before its items. Later activations go through
// SetStatusUnlessToRemove, so the items' marks hold.
int KRT_Playlist::SetToRemove() {
    Status(KRT_PLAYABLE_TO_REMOVE);
    m_items.SetToRemove();
    return KRT_PlaybackResult::DONE;
}

// Only the playlist interface is offered, and *out is written only on success. The cast to
// KRT_IPlaylist* must stay: AsPlaylist casts the void pointer back to that type, and a base may
// lie at another address than `this`.
int KRT_Playlist::QueryInterface(eKRT_PLAYABLE_INTERFACE which, void** out) {
    if (which != KRT_PLAYABLE_INTERFACE_PLAYLIST || out == nullptr)
        return KRT_PlaybackResult::NOTHING_DONE;
    *out = static_cast<KRT_IPlaylist*>(this);
    return KRT_PlaybackResult::DONE;
}

int KRT_Playlist::SetActiveCameraIndex(unsigned int index) {
    m_items.SetActiveCameraIndex(index);
    return KRT_PlaybackResult::DONE;
}

// The simple getters lock too, because the frame step and the loader write these fields under
// m_lock.
float KRT_Playlist::GetTime() {
    KRT_LockGuard guard(m_lock);
    return m_fCurrentTime;
}

int KRT_Playlist::SetControlChannelData(const std::wstring& name, const std::wstring& value) {
    m_items.SetControlChannelData(name, value);
    return KRT_PlaybackResult::DONE;
}

std::wstring KRT_Playlist::GetControlChannelData(const std::wstring& name) {
    return m_items.GetControlChannelData(name);
}

void KRT_Playlist::ResetTextureAutoScaleForVideoImages() {
    // The current items are copied under the lock and called after it, so an item's work does not
    // hold up the playlist. Tracks showing nothing hold a null entry and are skipped.
    std::vector<std::shared_ptr<KRT_IPlayableObject>> current;
    {
        KRT_LockGuard guard(m_lock);
        for (const auto& [track, object] : m_mapCurrentObjects) {
            if (object)
                current.push_back(object);
        }
    }
    for (const auto& object : current)
        object->ResetTextureAutoScaleForVideoImages();
}

// Copies first and calls afterwards for the same reason; the caller's list is handed to one item
// after another.
void KRT_Playlist::GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>& scenes) {
    std::vector<std::shared_ptr<KRT_IPlayableObject>> current;
    {
        KRT_LockGuard guard(m_lock);
        for (const auto& [track, object] : m_mapCurrentObjects) {
            if (object)
                current.push_back(object);
        }
    }
    for (const auto& object : current)
        object->GetSceneList(scenes);
}

bool KRT_Playlist::IsLooping() const {
    KRT_LockGuard guard(m_lock);
    return m_bLooping;
}

float KRT_Playlist::GetDuration() const {
    KRT_LockGuard guard(m_lock);
    return m_fDuration;
}

// Negative when neither the file nor the caller gave a usable preload time.
float KRT_Playlist::GetPreloadTime() const {
    KRT_LockGuard guard(m_lock);
    return m_fPreloadTime;
}

bool KRT_Playlist::IsRunning() const {
    KRT_LockGuard guard(m_lock);
    return m_bRunning;
}

// Once this is true, Update no longer asks for downloads or holds the time back.
bool KRT_Playlist::IsAllMaterialLoaded() const {
    KRT_LockGuard guard(m_lock);
    return m_bAllMaterialLoaded;
}
