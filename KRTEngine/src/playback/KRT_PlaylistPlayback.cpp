// Playing a playlist: the frame step, the playback commands and the switching of track
// items and video inputs.
#include "playback/KRT_Playlist.h"

#include "KRT_PlaylistEffects.h"
#include "playback/KRT_PlaylistTimeline.h"

#include <cmath>

namespace {

// Events may leave gaps, and time can run past the last one, so having an event does not mean it
// applies now.
bool Outside(const KRT_Playlist_Event& event, float time) {
    return !event.Contains(time);
}

// At most one step per frame onto the next event, once the time is past the current one.
KRT_Playlist_Event* StepOnce(KRT_PlaylistTimeline& timeline, float time) {
    // With events 0 to 5, 5 to 8 and 8 to 10 and the first one current, time 8.5 moves to the
    // second in this frame and to the third in the next. The comparison is strict, so at exactly 5
    // the first event stays current.
    KRT_Playlist_Event* event = timeline.GetCurrentEvent();
    if (event != nullptr && time > event->GetEndTime() && event->GetNext() != nullptr) {
        event = event->GetNext();
        timeline.SetCurrentEvent(event);
    }
    return event;
}

// The first event whose end is after time, or the last event.
KRT_Playlist_Event* EventAt(const KRT_PlaylistTimeline& timeline, float time) {
    // Searches from the start, so it works for jumps in both directions. At time 5 with events 0
    // to 5 and 5 to 8 it picks the second, unlike StepOnce. Past the end it returns the last
    // event, which is why callers still check Outside.
    KRT_Playlist_Event* event = timeline.GetFirstEvent();
    while (event != nullptr && event->GetEndTime() <= time && event->GetNext() != nullptr)
        event = event->GetNext();
    return event;
}

} // namespace

// Copied while the caller holds m_lock, so that Run need not read these from the playlist later.
void KRT_Playlist::FillContext(KRT_PlaylistEffects& effects) const {
    effects.m_iWindowHandle = GetHwnd();
    effects.m_uiViewportId = GetViewportId();
    effects.m_uiStationId = GetStationId();
    effects.m_uiPlaylistId = Id();
}

// One frame: decide everything under the lock, collecting calls in `effects`, then make them after
// the unlock. The result tells whether the playlist waited for material, changed a track's item or
// just went on.
int KRT_Playlist::Update(float frameTime) {
    KRT_PlaylistEffects effects;
    int result = KRT_PlaybackResult::DONE;
    {
        KRT_LockGuard guard(m_lock);
        FillContext(effects);
        effects.m_fFrameTime = frameTime;
        bool changed = false;
        bool waiting = false;
        if (m_bRunning && !m_bAllMaterialLoaded) {
            // Both calls look at the time this frame would reach: at 4.0 with a step of 0.04 they
            // ask about 4.04. Fetches are collected before the check, so a frame that waits has
            // still requested what it lacks.
            ExecuteDownloadLocked(m_fCurrentTime + frameTime, effects);
            waiting = !CheckRunningMaterialLocked(m_fCurrentTime + frameTime);
        }
        if (waiting) {
            // Neither the time nor any item moves; only the fetches go out.
            result = KRT_PlaybackResult::NOT_LOADED;
        } else {
            if (m_bRunning) {
                m_fCurrentTime += frameTime;
                // Reaching the duration exactly already counts as the end.
                if (m_fDuration <= m_fCurrentTime) {
                    if (m_bLooping) {
                        WrapAroundLocked();
                    } else {
                        // The time is pinned to the end, and the tracks are still advanced below
                        // so they settle on that final time.
                        m_fCurrentTime = m_fDuration;
                        m_bRunning = false;
                    }
                }
                AdvanceTracksLocked(changed, effects);
                AdvanceVideosLocked(effects);
            }
            // Stands outside the running check, so active current items get their frame update
            // while the playlist is stopped. Items marked for removal are left out.
            for (const auto& [track, object] : m_mapCurrentObjects) {
                if (object && object->Status() == KRT_PLAYABLE_ACTIVE)
                    effects.m_vecUpdates.push_back(object);
            }
            result = changed ? KRT_PlaybackResult::DONE_SCENE_CHANGED : KRT_PlaybackResult::DONE;
        }
    }
    // Must stay outside the lock scope: it calls items and the controller, and may report failed
    // fetches back to this playlist.
    effects.Run(*this);
    return result;
}

void KRT_Playlist::WrapAroundLocked() {
    // The overshoot is kept, so the loop does not drift: with a duration of 10, 9.98 plus 0.04
    // goes on at 0.02.
    m_fCurrentTime -= m_fDuration;
    for (auto& [track, timeline] : m_mapTrackTimelines) {
        timeline->SetCurrentEvent(timeline->GetFirstEvent());
        // Emptying the track forces a new Show. Without it, a track with a single item would find
        // the same id still current in AdvanceTracksLocked and go on from its old time.
        SetCurrentPlayableObjectLocked(track, nullptr);
    }
    for (auto& [input, timeline] : m_mapVideoTimelines)
        timeline->SetCurrentEvent(timeline->GetFirstEvent());
}

void KRT_Playlist::AdvanceTracksLocked(bool& changed, KRT_PlaylistEffects& effects) {
    for (auto& [track, timeline] : m_mapTrackTimelines) {
        const KRT_Playlist_Event* event = StepOnce(*timeline, m_fCurrentTime);
        if (event == nullptr)
            continue;
        if (Outside(*event, m_fCurrentTime)) {
            SetCurrentPlayableObjectLocked(track, nullptr);
            changed = true;
            continue;
        }
        const auto current = m_mapCurrentObjects.find(track);
        // The right item is already on the track; showing it again would reset its time in every
        // frame.
        if (current != m_mapCurrentObjects.end() && current->second &&
            current->second->Id() == event->GetId())
            continue;
        // Null while the item is not in the table. The track is then emptied, and as the test
        // above needs an object, the lookup is repeated in the next frame.
        std::shared_ptr<KRT_IPlayableObject> item = m_items.GetPlayableObject(event->GetId());
        SetCurrentPlayableObjectLocked(track, item);
        // Items count time from their own start: at 12.5, an event that starts at 10 is shown at
        // 2.5. The `true` lets it run on, because the playlist is playing.
        if (item)
            effects.m_vecShows.push_back({item, m_fCurrentTime - event->GetStartTime(), true});
        changed = true;
    }
}

void KRT_Playlist::AdvanceVideosLocked(KRT_PlaylistEffects& effects) {
    for (auto& [input, timeline] : m_mapVideoTimelines) {
        const KRT_Playlist_Event* event = StepOnce(*timeline, m_fCurrentTime);
        if (event == nullptr)
            continue;
        if (Outside(*event, m_fCurrentTime)) {
            SetCurrentVideoIdLocked(input, L"", effects);
            continue;
        }
        const auto current = m_mapCurrentVideos.find(input);
        // Compares the video key, so an input is set only when its video changes and not in each
        // frame of the same event.
        if (current == m_mapCurrentVideos.end() || current->second != event->GetName())
            SetCurrentVideoIdLocked(input, event->GetName(), effects);
    }
}

int KRT_Playlist::UpdateTrackToCurrentTime() {
    KRT_PlaylistEffects effects;
    int result;
    {
        KRT_LockGuard guard(m_lock);
        FillContext(effects);
        result = UpdateTrackToCurrentTimeLocked(effects);
    }
    effects.Run(*this);
    return result;
}

// The seek form of the frame step: it jumps straight to the event for the current time, forwards
// or backwards. The caller holds m_lock and runs the effects after releasing it.
int KRT_Playlist::UpdateTrackToCurrentTimeLocked(KRT_PlaylistEffects& effects) {
    bool changed = false;
    for (auto& [track, timeline] : m_mapTrackTimelines) {
        KRT_Playlist_Event* event = EventAt(*timeline, m_fCurrentTime);
        if (event == nullptr)
            continue;
        // Judged by event, so a jump within one event returns DONE even though the item is shown
        // at a new time.
        if (event != timeline->GetCurrentEvent())
            changed = true;
        timeline->SetCurrentEvent(event);
        if (Outside(*event, m_fCurrentTime)) {
            SetCurrentPlayableObjectLocked(track, nullptr);
            continue;
        }
        std::shared_ptr<KRT_IPlayableObject> item = m_items.GetPlayableObject(event->GetId());
        if (!item)
            continue; // not loaded: the track keeps what it shows
        SetCurrentPlayableObjectLocked(track, item);
        // Shown even when the item was already current, since its time has moved. The `false`
        // leaves it to the caller whether it runs on.
        effects.m_vecShows.push_back({item, m_fCurrentTime - event->GetStartTime(), false});
    }
    for (auto& [input, timeline] : m_mapVideoTimelines) {
        KRT_Playlist_Event* event = EventAt(*timeline, m_fCurrentTime);
        if (event == nullptr)
            continue;
        timeline->SetCurrentEvent(event);
        const std::wstring url =
            Outside(*event, m_fCurrentTime) ? std::wstring() : GetLocalVideoLocked(event->GetName());
        effects.m_vecVideoInputs.push_back({input, url});
    }
    return changed ? KRT_PlaybackResult::DONE_SCENE_CHANGED : KRT_PlaybackResult::DONE;
}

int KRT_Playlist::SetCurrentPlayableObject(uint32_t track, std::shared_ptr<KRT_IPlayableObject> object) {
    KRT_LockGuard guard(m_lock);
    SetCurrentPlayableObjectLocked(track, std::move(object));
    return 1;
}

// The caller holds m_lock. A null object empties the track, but its map entry stays, which is why
// readers of the map test for null.
void KRT_Playlist::SetCurrentPlayableObjectLocked(uint32_t track,
                                                  std::shared_ptr<KRT_IPlayableObject> object) {
    std::shared_ptr<KRT_IPlayableObject>& slot = m_mapCurrentObjects[track];
    // A removal mark set meanwhile is kept: the item is on its way out.
    if (slot)
        slot->SetStatusUnlessToRemove(KRT_PLAYABLE_INACTIVE);
    // Must follow the deactivation above: when old and new are the same object, this order leaves
    // it active, the reverse would leave it inactive.
    if (object)
        object->SetStatusUnlessToRemove(KRT_PLAYABLE_ACTIVE);
    slot = std::move(object);
}

int KRT_Playlist::SetCurrentVideoId(uint32_t input, const std::wstring& key) {
    KRT_PlaylistEffects effects;
    {
        KRT_LockGuard guard(m_lock);
        FillContext(effects);
        SetCurrentVideoIdLocked(input, key, effects);
    }
    effects.Run(*this);
    return 1;
}

void KRT_Playlist::SetCurrentVideoIdLocked(uint32_t input, const std::wstring& key,
                                           KRT_PlaylistEffects& effects) {
    m_mapCurrentVideos[input] = key;
    // An empty key sends an empty URL without a lookup; other keys are resolved to their local
    // video.
    effects.m_vecVideoInputs.push_back({input, key.empty() ? std::wstring() : GetLocalVideoLocked(key)});
}

// Returns a copy, so the text stays valid after the lock is released.
std::wstring KRT_Playlist::GetCurrentVideoId(uint32_t input) {
    KRT_LockGuard guard(m_lock);
    const auto found = m_mapCurrentVideos.find(input);
    return found == m_mapCurrentVideos.end() ? std::wstring() : found->second;
}

std::shared_ptr<KRT_IPlayableObject> KRT_Playlist::GetCurrentPlayableObject(uint32_t track) {
    KRT_LockGuard guard(m_lock);
    const auto found = m_mapCurrentObjects.find(track);
    return found == m_mapCurrentObjects.end() ? nullptr : found->second;
}

// ---- commands ----

int KRT_Playlist::Start() {
    KRT_PlaylistEffects effects;
    {
        KRT_LockGuard guard(m_lock);
        FillContext(effects);
        m_fCurrentTime = 0.0f;
        m_bRunning = true;
        // Positions the tracks at time 0 before the items are started below; its result is not
        // used, as Start answers DONE either way.
        UpdateTrackToCurrentTimeLocked(effects);
    }
    effects.Run(*this);
    // Goes to all items of the playlist, not just the current ones, and runs without m_lock.
    m_items.Start();
    return KRT_PlaybackResult::DONE;
}

int KRT_Playlist::Stop() {
    {
        KRT_LockGuard guard(m_lock);
        // The current time is kept, so Continue goes on from the same place.
        m_bRunning = false;
    }
    m_items.Stop();
    return KRT_PlaybackResult::DONE;
}

int KRT_Playlist::Continue() {
    {
        KRT_LockGuard guard(m_lock);
        m_bRunning = true;
    }
    m_items.Continue();
    return KRT_PlaybackResult::DONE;
}

// Like Start it goes back to time 0 and repositions the tracks, but it leaves the playlist
// stopped.
int KRT_Playlist::Reset() {
    KRT_PlaylistEffects effects;
    {
        KRT_LockGuard guard(m_lock);
        FillContext(effects);
        m_fCurrentTime = 0.0f;
        m_bRunning = false;
        UpdateTrackToCurrentTimeLocked(effects);
    }
    effects.Run(*this);
    m_items.Reset();
    return KRT_PlaybackResult::DONE;
}

int KRT_Playlist::Show(float time) {
    KRT_PlaylistEffects effects;
    int result;
    {
        KRT_LockGuard guard(m_lock);
        FillContext(effects);
        result = ShowLocked(time, effects);
    }
    effects.Run(*this);
    return result;
}

// Both refusals come before any member is written, so a refused time leaves position and running
// state alone.
int KRT_Playlist::ShowLocked(float time, KRT_PlaylistEffects& effects) {
    // -1 is what the neighbour-item queries answer when there is no such item.
    if (time == -1.0f)
        return KRT_PlaybackResult::TIME_NOT_COMPUTABLE;
    // A time that is not a number would stay in the playlist's time for good.
    if (!std::isfinite(time))
        return KRT_PlaybackResult::REFUSED_ARGUMENT;
    // Showing a time also stops the playlist; Next and Previous call Continue afterwards to get it
    // moving again.
    m_bRunning = false;
    m_fCurrentTime = time;
    return UpdateTrackToCurrentTimeLocked(effects);
}

int KRT_Playlist::Next(unsigned int track) {
    const int result = Show(GetNextTrackItemTime(track));
    // When there is no next item, Show refuses the -1 and the playlist goes on as it was; only an
    // accepted jump is continued.
    if (result == KRT_PlaybackResult::DONE || result == KRT_PlaybackResult::DONE_SCENE_CHANGED)
        Continue();
    return result;
}

// Goes to the start of the item before the current one, not of the current one: with items 0 to 5
// and 5 to 8, calling it at 6 leads to 0.
int KRT_Playlist::Previous(unsigned int track) {
    const int result = Show(GetPreviousTrackItemTime(track));
    if (result == KRT_PlaybackResult::DONE || result == KRT_PlaybackResult::DONE_SCENE_CHANGED)
        Continue();
    return result;
}

float KRT_Playlist::GetNextTrackItemTime(unsigned int track) {
    KRT_LockGuard guard(m_lock);
    return NeighbourItemTimeLocked(track, true);
}

float KRT_Playlist::GetPreviousTrackItemTime(unsigned int track) {
    KRT_LockGuard guard(m_lock);
    return NeighbourItemTimeLocked(track, false);
}

// Measured from the timeline's current event. An unknown track, a track without a current event
// and a missing neighbour all give -1, which ShowLocked turns into TIME_NOT_COMPUTABLE.
float KRT_Playlist::NeighbourItemTimeLocked(unsigned int track, bool next) const {
    const auto found = m_mapTrackTimelines.find(track);
    if (found == m_mapTrackTimelines.end())
        return -1.0f;
    const KRT_Playlist_Event* current = found->second->GetCurrentEvent();
    if (current == nullptr)
        return -1.0f;
    const KRT_Playlist_Event* neighbour = next ? current->GetNext() : current->GetPrevious();
    return neighbour == nullptr ? -1.0f : neighbour->GetStartTime();
}
