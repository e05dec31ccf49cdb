// The frame step of a director and the playback operations of one director.
#include "anim/KRT_ChannelBase.h"
#include "anim/KRT_Director.h"
#include "playback/KRT_IPlayableObject.h"
#include "runtime/KRT_IEngineEvents.h"
#include "scene/KRT_FrameTime.h"

#include <vector>

namespace {

bool IsFiringType(KRT_StopTag::KRT_TAGTYPE type) {
    switch (type) {
    case KRT_StopTag::KRT_TAG_STOP:
    case KRT_StopTag::KRT_TAG_MARKER:
    case KRT_StopTag::KRT_TAG_PAUSE:
    case KRT_StopTag::KRT_TAG_STOP2:
    case KRT_StopTag::KRT_TAG_TIMELINE_TRIGGER:
    case KRT_StopTag::KRT_TAG_SCRIPT:
        return true;
    }
    return false;
}

bool FiresInDirection(KRT_StopTag::KRT_TAGDIRECTION direction, bool reverse) {
    return direction == KRT_StopTag::KRT_TAG_BOTH_DIRECTIONS ||
           direction ==
               (reverse ? KRT_StopTag::KRT_TAG_REVERSE_ONLY : KRT_StopTag::KRT_TAG_FORWARD_ONLY);
}

} // namespace

void KRT_Director::Advance(float dt, std::shared_ptr<KRT_IPlayableObject> playable) {
    if (!(dt >= 0.0f))
        return;
    // A script fired below may drop the scene that holds this tree.
    const std::shared_ptr<KRT_Base> keepAlive = weak_from_this().lock();
    // Once the scene's share of the frame is spent, the directors not yet stepped keep their
    // time and go on in the next frame.
    KRT_FrameTime* const frameTime = KRT_FrameTime::Current();
    StepOwnTime(dt, playable);
    // Depth first: each director, then its child's tree, then its next sibling's.
    std::vector<std::shared_ptr<KRT_Director>> pending;
    if (m_pNext)
        pending.push_back(m_pNext);
    if (m_pChild)
        pending.push_back(m_pChild);
    while (!pending.empty()) {
        if (frameTime && frameTime->Tick(L"directors"))
            return;
        std::shared_ptr<KRT_Director> director = std::move(pending.back());
        pending.pop_back();
        director->StepOwnTime(dt, playable);
        if (director->m_pNext)
            pending.push_back(director->m_pNext);
        if (director->m_pChild)
            pending.push_back(director->m_pChild);
    }
}

void KRT_Director::StepOwnTime(float dt, const std::shared_ptr<KRT_IPlayableObject>& playable) {
    if (m_bRunning && m_fPauseRemaining > 0.0f) {
        m_fPauseRemaining -= dt;
        return;
    }
    m_iRunningChannelCount = 0;
    m_iPendingTagCount = 0;
    if (!m_bRunning || !m_bNeedToProcess)
        return;

    const float from = m_fCurrentTime;
    const bool reverse = m_bReverse;
    float to = reverse ? from - dt : from + dt;
    // The time is not clamped: a reverse step past the start ends below it.
    if (to < 0.0f)
        m_bRunning = false;
    else if (reverse && GetDirectorStartTime() > to)
        m_bRunning = false;
    if (to == from)
        return;

    if (m_fPlayToTime != -1.0f) {
        const float playTo = m_fPlayToTime;
        const bool reached =
            reverse ? (from > playTo && playTo >= to) : (playTo > from && to >= playTo);
        if (reached) {
            m_fPlayToTime = -1.0f;
            m_bRunning = false;
            to = playTo;
        }
    }

    // The frame ends on the first tag it passes; tags of that same time fire with it and
    // the next later one is left pending for a later frame. Tags are read by index because
    // a fired script may reach back into this director.
    const size_t count = m_vStopTags.size();
    for (size_t step = 0; step < count; ++step) {
        const size_t index = reverse ? count - 1 - step : step;
        if (index >= m_vStopTags.size())
            break;
        const KRT_StopTag& tag = m_vStopTags[index];
        if (!IsFiringType(tag.GetTagType()) || !FiresInDirection(tag.GetTagDirection(), reverse))
            continue;
        const float tagTime = tag.GetTagTime();
        if (reverse ? tagTime >= from : tagTime <= from)
            continue;
        if (reverse ? tagTime < to : tagTime > to) {
            ++m_iPendingTagCount;
            break;
        }
        FireTag(index, playable);
        to = tagTime;
        if (index == m_uiPlayToTag) {
            m_uiPlayToTag = kNoTag;
            m_bRunning = false;
        }
    }

    m_fCurrentTime = to;
    // Channels left out once the scene's share of the frame is spent count as running: they
    // are brought to the director's time in a later frame.
    if (KRT_FrameTime* const frameTime = KRT_FrameTime::Current()) {
        for (size_t i = 0; i < m_vChannels.size(); ++i)
            if (frameTime->Tick(L"channels") || m_vChannels[i]->Update(m_fCurrentTime))
                ++m_iRunningChannelCount;
    } else {
        for (size_t i = 0; i < m_vChannels.size(); ++i)
            if (m_vChannels[i]->Update(m_fCurrentTime))
                ++m_iRunningChannelCount;
    }
    if (m_iRunningChannelCount == 0 && m_iPendingTagCount == 0)
        m_bRunning = false;
}

// Without an engine, or without a playable object to name, nothing is reported outward;
// the tag still ends the step. So it does once the scene's share of the frame is spent: its
// trigger or script is left out (each takes up to the script's own time limit).
void KRT_Director::FireTag(size_t index, const std::shared_ptr<KRT_IPlayableObject>& playable) {
    const KRT_StopTag& tag = m_vStopTags[index];
    KRT_FrameTime* const frameTime = KRT_FrameTime::Current();
    switch (tag.GetTagType()) {
    case KRT_StopTag::KRT_TAG_STOP:
    case KRT_StopTag::KRT_TAG_STOP2:
        m_bRunning = false;
        break;
    case KRT_StopTag::KRT_TAG_PAUSE:
        m_fPauseRemaining = tag.GetPauseTime();
        break;
    case KRT_StopTag::KRT_TAG_TIMELINE_TRIGGER:
        if (frameTime && frameTime->Spent(L"timeline triggers"))
            break;
        if (KRT_IEngineEvents* events = KRT_IEngineEvents::Get(); events && playable) {
            const std::wstring director = m_wsDirectorName;
            const std::wstring name = tag.GetTagName();
            const std::wstring param = tag.GetAttachedData();
            events->CallTimelineTrigger(playable->GetScene(0), director, name, param);
        }
        break;
    case KRT_StopTag::KRT_TAG_SCRIPT:
        if (frameTime && frameTime->Spent(L"scripts"))
            break;
        if (KRT_IEngineEvents* events = KRT_IEngineEvents::Get(); events && playable) {
            const std::wstring script = tag.GetAttachedData();
            events->CallLuaScript(script, playable);
        }
        break;
    default:
        break;
    }
}

void KRT_Director::_Start() {
    if (!m_bNeedToProcess)
        return;
    m_bRunning = true;
    m_fPauseRemaining = 0.0f;
    m_fCurrentTime = m_bReverse ? m_fTotalEndTime : 0.0f;
    for (size_t i = 0; i < m_vChannels.size(); ++i) {
        m_vChannels[i]->Start();
        m_vChannels[i]->Update(m_fCurrentTime);
    }
}

void KRT_Director::_Reset() {
    if (!m_bNeedToProcess)
        return;
    m_uiPlayToTag = kNoTag;
    m_bRunning = m_bAutoStart;
    m_fPauseRemaining = 0.0f;
    m_fCurrentTime = m_bReverse ? m_fTotalEndTime : 0.0f;
    for (size_t i = 0; i < m_vChannels.size(); ++i) {
        m_vChannels[i]->Reset();
        m_vChannels[i]->Update(m_fCurrentTime);
    }
}

void KRT_Director::_Stop() {
    if (!m_bNeedToProcess)
        return;
    m_bRunning = false;
    for (size_t i = 0; i < m_vChannels.size(); ++i)
        m_vChannels[i]->Stop();
}

void KRT_Director::_Show(float time) {
    if (!m_bNeedToProcess)
        return;
    m_bRunning = false;
    m_fPauseRemaining = 0.0f;
    m_uiPlayToTag = kNoTag;
    m_fCurrentTime = time;
    for (size_t i = 0; i < m_vChannels.size(); ++i) {
        m_vChannels[i]->Show(time);
        m_vChannels[i]->Update(time);
    }
}

void KRT_Director::_Continue(bool siblings) {
    if (!m_bNeedToProcess)
        return;
    m_bRunning = true;
    if ((!m_bReverse && m_fCurrentTime <= 0.0f) ||
        (m_bReverse && m_fCurrentTime >= m_fTotalEndTime))
        Start(siblings, true, true);
    for (size_t i = 0; i < m_vChannels.size(); ++i)
        m_vChannels[i]->Continue();
}

void KRT_Director::_PlayToTime(float time) {
    if (time == m_fCurrentTime) {
        m_fPlayToTime = -1.0f;
        return;
    }
    m_fPlayToTime = time;
    SetReverse(false, m_fCurrentTime > time, true, true);
    _Continue(false);
}

void KRT_Director::_PlayToTag(const std::wstring& name) {
    bool lastBecameTarget = false;
    for (size_t i = 0; i < m_vStopTags.size(); ++i) {
        const KRT_StopTag& tag = m_vStopTags[i];
        if (tag.GetTagName() != name || tag.GetTagType() != KRT_StopTag::KRT_TAG_MARKER)
            continue;
        if (tag.GetTagTime() == m_fCurrentTime) {
            m_uiPlayToTag = kNoTag;
            lastBecameTarget = false;
        } else {
            m_uiPlayToTag = i;
            SetReverse(false, m_fCurrentTime > tag.GetTagTime(), true, true);
            lastBecameTarget = true;
        }
    }
    if (lastBecameTarget)
        _Continue(false);
}

void KRT_Director::ShowFirstFrame() {
    m_fCurrentTime = m_bReverse ? m_fTotalEndTime : 0.0f;
    Advance(0.0f, nullptr);
}
