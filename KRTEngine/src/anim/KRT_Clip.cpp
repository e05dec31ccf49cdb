/*
 * Sets up a clip by its kind, reports the token that matches its present state and exposes its
 * volume to animation.
 */
#include "anim/KRT_Clip.h"

#include "scene/KRT_IVisitor.h"

namespace {
constexpr KRT_Base::TARGET kVolumeCode = 37;
constexpr int kExternalSourceCount = 4;
} // namespace

KRT_Clip::KRT_Clip(CLIP_KIND kind) {
    switch (kind) {
    case CLIP_AUDIO:
        m_bIsVideo = false;
        break;
    case CLIP_EXTERNAL_VIDEO:
        m_iVideoSourceNumber = 0;
        break;
    case CLIP_VIDEO:
        break;
    }
}

void KRT_Clip::Accept(KRT_IVisitor& visitor) {
    visitor.VisitClip(SharedAs<KRT_Clip>());
}

// The token can change during the clip's life: the external one needs both a pending new URL and a
// source number from 0 to 3.
KRT_TOKEN KRT_Clip::GetObjectToken() const {
    if (m_bNeedToGetNewURL && m_iVideoSourceNumber >= 0 &&
        m_iVideoSourceNumber < kExternalSourceCount)
        return EXTERNALVDO;
    return m_bIsVideo ? VDOCLIP : AUDIOCLIP;
}

void KRT_Clip::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    value = nullptr;
    changed = nullptr;
    if (code == kVolumeCode) {
        m_iVolume = MUTED_VOLUME;
        value = &m_iVolume;
    }
}
