// A scene instance's playback commands: each is a tree operation on the directors a name
// path selects, run under the playback lock.
#include "KRT_DirectorSelection.h"
#include "anim/KRT_Director.h"
#include "playback/KRT_SceneInstance.h"

#include <cmath>

namespace {

// Stands for "no time" in both directions: the time getters return it when no director is found,
// and ShowPercent compares a director's end time with it.
constexpr float kNoTime = -1.0f;

} // namespace

// Shared path of the commands that act on a selection: Select turns the name path into a director
// plus the siblings, force and self flags, and op passes these on to the director. Returns
// NO_DIRECTOR without calling op when nothing is selected.
template <typename Op>
int KRT_SceneInstance::RunTreeOperation(const std::wstring& path, Op op) const {
    // Held across both selection and operation, so SetScene and ReloadScene cannot swap the scene
    // in between. ReloadScene calls Reset while holding this lock, so it must allow nesting on one
    // thread. DefaultDirector takes m_dataLock inside it; keep that order.
    PlaybackGuard guard(m_playbackLock);
    const KRT_DirectorSelection::Selection selection =
        KRT_DirectorSelection::Select(DefaultDirector(), path);
    if (!selection.director) {
        return KRT_PlaybackResult::NO_DIRECTOR;
    }
    op(*selection.director, selection.siblings, selection.force, selection.self);
    return KRT_PlaybackResult::DONE;
}

// Counterpart of RunTreeOperation for a single director: it looks the path up with
// FindDirectorByNamePath, without selection flags, and returns fallback if there is no root or no
// match. The result type follows from the fallback's type.
template <typename T, typename Read>
T KRT_SceneInstance::ReadFoundDirector(const std::wstring& path, T fallback, Read read) const {
    PlaybackGuard guard(m_playbackLock);
    const std::shared_ptr<KRT_Director> root = DefaultDirector();
    const std::shared_ptr<KRT_Director> found = root ? root->FindDirectorByNamePath(path) : nullptr;
    return found ? read(*found) : fallback;
}

int KRT_SceneInstance::Start(const std::wstring& path) {
    return RunTreeOperation(path, [](KRT_Director& d, bool siblings, bool force, bool self) {
        d.Start(siblings, force, self);
    });
}

int KRT_SceneInstance::Stop(const std::wstring& path) {
    return RunTreeOperation(path, [](KRT_Director& d, bool siblings, bool force, bool self) {
        d.Stop(siblings, force, self);
    });
}

int KRT_SceneInstance::Continue(const std::wstring& path) {
    return RunTreeOperation(path, [](KRT_Director& d, bool siblings, bool force, bool self) {
        d.Continue(siblings, force, self);
    });
}

// Also turns the selected directors back to forward play, so an earlier SetReverse does not
// outlast a reset. Both steps use the same selection under one hold of the lock.
int KRT_SceneInstance::Reset(const std::wstring& path) {
    return RunTreeOperation(path, [](KRT_Director& d, bool siblings, bool force, bool self) {
        d.SetReverse(siblings, false, force, self);
        d.Reset(siblings, force, self);
    });
}

// NaN and infinite times are refused before the lock is taken, so they never reach a director.
int KRT_SceneInstance::Show(const std::wstring& path, float time) {
    if (!std::isfinite(time)) {
        return KRT_PlaybackResult::REFUSED_ARGUMENT;
    }
    return RunTreeOperation(path, [time](KRT_Director& d, bool siblings, bool force, bool self) {
        d.Show(siblings, time, force, self);
    });
}

int KRT_SceneInstance::SetReverse(const std::wstring& path, bool reverse) {
    return RunTreeOperation(path, [reverse](KRT_Director& d, bool siblings, bool force, bool self) {
        d.SetReverse(siblings, reverse, force, self);
    });
}

// The tag is captured by reference, which is sound because op runs before RunTreeOperation
// returns.
int KRT_SceneInstance::ShowTag(const std::wstring& path, const std::wstring& tag) const {
    return RunTreeOperation(path, [&tag](KRT_Director& d, bool siblings, bool force, bool self) {
        d.ShowTag(siblings, tag, force, self);
    });
}

int KRT_SceneInstance::PlayToTag(const std::wstring& path, const std::wstring& tag) const {
    return RunTreeOperation(path, [&tag](KRT_Director& d, bool siblings, bool force, bool self) {
        d.PlayToTag(siblings, tag, force, self);
    });
}

// Applies the same finite-time check as Show, so a bad time gives REFUSED_ARGUMENT even when the
// path matches no director.
int KRT_SceneInstance::PlayToTime(const std::wstring& path, float time) const {
    if (!std::isfinite(time)) {
        return KRT_PlaybackResult::REFUSED_ARGUMENT;
    }
    return RunTreeOperation(path, [time](KRT_Director& d, bool siblings, bool force, bool self) {
        d.PlayToTime(siblings, time, force, self);
    });
}

// Needs the length of one particular director, so a path that selects the whole tree is refused.
// It selects for itself instead of using RunTreeOperation because it has a further result to
// return, TIME_NOT_COMPUTABLE.
int KRT_SceneInstance::ShowPercent(const std::wstring& path, float fraction) const {
    if (KRT_DirectorSelection::SelectsWholeTree(path) || !std::isfinite(fraction)) {
        return KRT_PlaybackResult::REFUSED_ARGUMENT;
    }
    PlaybackGuard guard(m_playbackLock);
    const KRT_DirectorSelection::Selection selection =
        KRT_DirectorSelection::Select(DefaultDirector(), path);
    if (!selection.director) {
        return KRT_PlaybackResult::NO_DIRECTOR;
    }
    KRT_Director& director = *selection.director;
    const float end = director.GetDirectorEndTime();
    const float start = director.GetDirectorStartTime();
    // Must come before the calculation, or the marker value would be used as a real end time.
    if (end == kNoTime) {
        return KRT_PlaybackResult::TIME_NOT_COMPUTABLE;
    }
    // With start 0 and end 8, a fraction of 0.25 shows time 2. The fraction is not clamped, so
    // values outside 0 to 1 pass through.
    director.Show(selection.siblings, (end - start) * fraction, selection.force, selection.self);
    return KRT_PlaybackResult::DONE;
}

// Works on the one director found by path, not on a selection. A missing tag gives the same
// NO_DIRECTOR as a missing director, so callers cannot tell the two apart.
int KRT_SceneInstance::SetTagAttachedData(const std::wstring& path, const std::wstring& tag,
                                          const std::wstring& data) const {
    return ReadFoundDirector(path, KRT_PlaybackResult::NO_DIRECTOR, [&](KRT_Director& found) {
        KRT_StopTag* stopTag = found.GetStopTag(tag);
        if (!stopTag) {
            return KRT_PlaybackResult::NO_DIRECTOR;
        }
        stopTag->SetAttachedData(data);
        return KRT_PlaybackResult::DONE;
    });
}

// A result of -1 can mean that the path matched no director, so check for it before calculating
// with the value.
float KRT_SceneInstance::GetTime(const std::wstring& path) {
    return ReadFoundDirector(path, kNoTime,
                             [](KRT_Director& d) { return d.GetDirectorCurrentTime(); });
}

float KRT_SceneInstance::GetStartTime(const std::wstring& path) {
    return ReadFoundDirector(path, kNoTime,
                             [](KRT_Director& d) { return d.GetDirectorStartTime(); });
}

float KRT_SceneInstance::GetEndTime(const std::wstring& path) {
    return ReadFoundDirector(path, kNoTime, [](KRT_Director& d) { return d.GetDirectorEndTime(); });
}

// False covers both an inactive director and a path that matches none.
bool KRT_SceneInstance::IsDirectorActive(const std::wstring& path) {
    return ReadFoundDirector(path, false, [](KRT_Director& d) { return d.IsDirectorActive(); });
}

bool KRT_SceneInstance::IsDirectorAutoStart(const std::wstring& path) {
    return ReadFoundDirector(path, false, [](KRT_Director& d) { return d.GetAutoStart(); });
}

// Reads from the root director under the playback lock; a scene without a default director gives
// an empty string.
std::wstring KRT_SceneInstance::GetAllDirectorName() {
    PlaybackGuard guard(m_playbackLock);
    const std::shared_ptr<KRT_Director> root = DefaultDirector();
    return root ? root->GetAllDirectorName() : std::wstring();
}

// The plain commands: the path "" (the whole tree without its auto-start directors).

int KRT_SceneInstance::Start() {
    return Start(KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART);
}

int KRT_SceneInstance::Stop() {
    return Stop(KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART);
}

int KRT_SceneInstance::Continue() {
    return Continue(KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART);
}

// Differs from Init, which resets with the constant that includes the auto-start directors.
int KRT_SceneInstance::Reset() {
    return Reset(KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART);
}

// The finite-time check and the locking happen in the overload with a path, so they hold here too.
int KRT_SceneInstance::Show(float time) {
    return Show(KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART, time);
}

int KRT_SceneInstance::SetReverse(bool reverse) {
    return SetReverse(KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART, reverse);
}

int KRT_SceneInstance::ShowTag(const std::wstring& tag) const {
    return ShowTag(KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART, tag);
}

int KRT_SceneInstance::PlayToTag(const std::wstring& tag) const {
    return PlayToTag(KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART, tag);
}

int KRT_SceneInstance::PlayToTime(float time) const {
    return PlayToTime(KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART, time);
}

int KRT_SceneInstance::ShowPercent(float fraction) const {
    return ShowPercent(KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART, fraction);
}

// Goes through the single-director lookup rather than a tree selection, so the data is attached to
// one director's tag at most.
int KRT_SceneInstance::SetTagAttachedData(const std::wstring& tag, const std::wstring& data) const {
    return SetTagAttachedData(KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART, tag, data);
}

// Like the two getters below, reads one director found by path and does not combine times across
// the tree.
float KRT_SceneInstance::GetTime() {
    return GetTime(KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART);
}

float KRT_SceneInstance::GetStartTime() {
    return GetStartTime(KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART);
}

float KRT_SceneInstance::GetEndTime() {
    return GetEndTime(KRT_Director::KRT_DIRECTOR_ALL_WITHOUT_AUTOSTART);
}
