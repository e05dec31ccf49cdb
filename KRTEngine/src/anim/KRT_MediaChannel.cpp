/*
 * Turns timed keyframes, each with a media command and a file name, into calls on the media engine
 * for one clip. Update() maps the time to a keyframe, and if that is not the one in m_iLastIndex,
 * ExecuteCommand() passes it and the following keyframes of equal time to ExecuteOne(). The clip
 * has to be set through SetDestinationPointerToObject() first, since commands without a clip do
 * nothing. Without an engine, the clip name and the log are still updated.
 */
#include "anim/KRT_MediaChannel.h"

#include "KRTError.h"
#include "anim/KRT_ArchiveFileName.h"
#include "anim/KRT_Clip.h"
#include "runtime/KRT_IMediaEngine.h"
#include "scene/KRT_IVisitor.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace media_channel {

// The folder of the cache that keyframe file names are relative to.
constexpr const wchar_t* kArchiveFolder = L"archives/";

// Cut to 32 bits to fit the %x in the log formats; it serves only to tell channels apart in the
// log.
unsigned Address(const void* channel) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(channel));
}

// The arguments follow a fixed order, so a format passed here has to take an address, a string, a
// float and an index.
void Log(const wchar_t* format, const void* channel, const std::wstring& fileName, float time,
         size_t index) {
    if (KRTError* error = KRTError::getSingletonPtr())
        error->SubmitLog(1, L"Media CH", format, Address(channel), fileName.c_str(),
                         static_cast<double>(time), static_cast<unsigned>(index));
}

void LogFrameSkipping(const void* channel) {
    if (KRTError* error = KRTError::getSingletonPtr())
        error->SubmitLog(1, L"Media CH", L"Media Channel[0x%x]: Pause because of frame skipping",
                         Address(channel));
}

} // namespace media_channel

KRT_MediaChannel::KRT_MediaChannel() = default;

KRT_MediaChannel::~KRT_MediaChannel() = default;

void KRT_MediaChannel::Accept(KRT_IVisitor& visitor) {
    visitor.VisitMediaChannel(SharedAs<KRT_ChannelBase>());
}

// The declared frame count and the number of added keyframes can differ, so the smaller one
// counts: 5 declared and 3 added give 3. A frame count of zero or less gives 0 before the cast to
// size_t.
size_t KRT_MediaChannel::UsableCount() const {
    const int frames = GetFrameCount();
    return frames > 0 ? std::min(m_vKeyframes.size(), static_cast<size_t>(frames)) : 0;
}

// Returns whether the time still lies before the outer end time, except that time 0 returns true
// at once and runs no command.
bool KRT_MediaChannel::Update(float time) {
    if (time == 0.0f)
        return true;
    const size_t count = UsableCount();
    const bool before = time < GetOuterEndTime();
    if (count == 0)
        return before;
    // The last keyframe is the choice at the end time or once its own time is reached. Keyframes
    // passed over between two updates are not executed later.
    size_t index = count - 1;
    if (before) {
        if (time < m_vKeyframes[0]->time)
            return true;
        if (time < m_vKeyframes[count - 1]->time) {
            index = 0;
            while (index + 1 < count && m_vKeyframes[index + 1]->time <= time)
                ++index;
        }
    }
    // Goes back to the first keyframe of a group with equal times, so that the whole group runs.
    // With times 0, 1, 1 and 3, time 2 finds index 2, steps back to 1, and ExecuteCommand() then
    // runs keyframes 1 and 2.
    while (index > 0 && m_vKeyframes[index - 1]->time == m_vKeyframes[index]->time)
        --index;
    if (static_cast<int>(index) != m_iLastIndex) {
        m_iLastIndex = static_cast<int>(index);
        ExecuteCommand(m_iLastIndex, false);
    }
    return before;
}

// An index outside the usable keyframes is ignored, so Reset() can pass 0 even when no keyframe
// was added.
void KRT_MediaChannel::ExecuteCommand(int index, bool skipPlay) {
    const size_t count = UsableCount();
    if (index < 0 || static_cast<size_t>(index) >= count)
        return;
    const float time = m_vKeyframes[static_cast<size_t>(index)]->time;
    for (size_t i = static_cast<size_t>(index); i < count && m_vKeyframes[i]->time == time; ++i)
        ExecuteOne(i, skipPlay);
}

void KRT_MediaChannel::ExecuteOne(size_t index, bool skipPlay) {
    using namespace media_channel;
    if (!m_spClip)
        return;
    const _MediaKeyframe& keyframe = *m_vKeyframes[index];
    // Package data: a name that could leave the archive folder, or a command the channel
    // does not know, is refused with a log line and changes nothing.
    if (!KRT_ArchiveFileName::IsPlain(keyframe.fileName)) {
        Log(L"Media Channel[0x%x]: refused file name \"%s\" at %f (index=%u)", this,
            keyframe.fileName, keyframe.time, index);
        return;
    }
    // The check takes MEDIA_LOAD as the lowest and MEDIA_STOP as the highest command, so a new
    // command outside that range would be refused here.
    if (keyframe.command < MEDIA_LOAD || keyframe.command > MEDIA_STOP) {
        Log(L"Media Channel[0x%x]: refused command for %s at %f (index=%u)", this,
            keyframe.fileName, keyframe.time, index);
        return;
    }
    const std::wstring name = kArchiveFolder + keyframe.fileName;
    // Compared before SetClipName() overwrites the old name; afterwards the two would be equal.
    const bool renamed = name != m_spClip->GetClipName();
    m_spClip->SetClipName(name);
    KRT_IMediaEngine* engine = KRT_IMediaEngine::Get();
    // A Play or Show that itself changes the name reached a clip set to another file, for instance
    // because the Load keyframe was passed over. The clip is then paused before the command runs.
    const auto pauseForSkipping = [&] {
        if (!renamed)
            return;
        if (engine != nullptr)
            engine->Cmd_Pause(m_spClip);
        LogFrameSkipping(this);
    };
    switch (keyframe.command) {
    case MEDIA_LOAD:
        if (engine != nullptr)
            engine->Cmd_Load(m_spClip, -1.0f, -1.0f);
        Log(L"Media Channel[0x%x]: Load %s at %f (index=%u)", this, keyframe.fileName,
            keyframe.time, index);
        break;
    case MEDIA_PLAY:
        // The clip already carries the keyframe's name at this point; only playback and its log
        // line are left out.
        if (skipPlay)
            return;
        pauseForSkipping();
        if (engine != nullptr)
            engine->Cmd_Play(m_spClip);
        Log(L"Media Channel[0x%x]: Play %s at %f (index=%u)", this, keyframe.fileName,
            keyframe.time, index);
        break;
    case MEDIA_SHOW:
        pauseForSkipping();
        if (engine != nullptr)
            engine->Cmd_ShowFirstFrame(m_spClip);
        Log(L"Media Channel[0x%x]: Show %s at %f (index=%u)", this, keyframe.fileName,
            keyframe.time, index);
        break;
    case MEDIA_STOP:
        if (engine != nullptr)
            engine->Cmd_Pause(m_spClip);
        Log(L"Media Channel[0x%x]: Stop %s at %f (index=%u)", this, keyframe.fileName,
            keyframe.time, index);
        break;
    default:
        break;
    }
}

void KRT_MediaChannel::Start() {
    if (GetFrameCount() != 0 && m_spClip)
        if (KRT_IMediaEngine* engine = KRT_IMediaEngine::Get())
            engine->Cmd_Seek(m_spClip, 0);
    // No keyframe has index -1, so the next keyframe Update() picks is executed even if it was the
    // last one run.
    m_iLastIndex = -1;
}

void KRT_MediaChannel::Stop() {
    if (!m_spClip)
        return;
    if (KRT_IMediaEngine* engine = KRT_IMediaEngine::Get())
        engine->Cmd_Pause(m_spClip);
}

void KRT_MediaChannel::Continue() {
    if (GetFrameCount() == 0 || !m_spClip)
        return;
    KRT_IMediaEngine* engine = KRT_IMediaEngine::Get();
    if (engine != nullptr && engine->Query_IsPause(m_spClip))
        engine->Cmd_Play(m_spClip);
}

void KRT_MediaChannel::Show(float time) {
    if (!m_spClip)
        return;
    if (KRT_IMediaEngine* engine = KRT_IMediaEngine::Get())
        engine->Cmd_ShowFrame(m_spClip, time);
}

void KRT_MediaChannel::Reset() {
    if (!m_spClip || GetFrameCount() == 0)
        return;
    // Runs the commands at the first keyframe's time without starting playback. This comes before
    // the seek, so that the seek applies to the clip under its first file name.
    ExecuteCommand(0, true);
    if (KRT_IMediaEngine* engine = KRT_IMediaEngine::Get())
        engine->Cmd_Seek(m_spClip, 0);
}

bool KRT_MediaChannel::IsMediaTarget(const std::shared_ptr<KRT_Base>& object) {
    if (!object)
        return false;
    const KRT_TOKEN kind = object->GetObjectToken();
    return (kind == VDOCLIP || kind == AUDIOCLIP || kind == EXTERNALVDO) &&
           std::dynamic_pointer_cast<KRT_Clip>(object) != nullptr;
}

bool KRT_MediaChannel::SetDestinationPointerToObject(std::shared_ptr<KRT_Base> target) {
    if (!IsMediaTarget(target))
        return RefuseDestination(L"an object that is no clip");
    // A static cast is enough because IsMediaTarget() has already confirmed the class with a
    // dynamic cast.
    m_spClip = std::static_pointer_cast<KRT_Clip>(std::move(target));
    return true;
}

bool KRT_MediaChannel::SetDestinationPointerToPrimitive(void*) {
    return RefuseDestination(L"a field");
}

// Null keyframes are dropped because Update() and ExecuteOne() dereference the entries unchecked.
// Keyframes belong here in ascending time order, since the scan in Update() stops at the first
// later one.
void KRT_MediaChannel::AddMediaKeyframe(std::shared_ptr<_MediaKeyframe> keyframe) {
    if (keyframe)
        m_vKeyframes.push_back(std::move(keyframe));
}

std::shared_ptr<KRT_MediaChannel::_MediaKeyframe>
KRT_MediaChannel::GetMediaKeyframeAt(unsigned int index) const {
    return index < m_vKeyframes.size() ? m_vKeyframes[index] : nullptr;
}
