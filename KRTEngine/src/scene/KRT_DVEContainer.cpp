/*
 * Holds the position, size, cropping, volume, clips and texture of a DVE container. GetDataPointer
 * exposes the plain values by target code, while the texture and clips pass a kind check before
 * they are stored.
 */
#include "scene/KRT_DVEContainer.h"

#include "KRTAssert.h"
#include "anim/KRT_Clip.h"
#include "scene/KRT_KindCheck.h"
#include "scene/KRT_Texture.h"

KRT_DVEContainer::KRT_DVEContainer() = default;

KRT_DVEContainer::~KRT_DVEContainer() = default;

// The pointers lead straight into this object and are valid only as long as it lives. The type
// behind each one depends on the code, so the caller must write a matching type.
void KRT_DVEContainer::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    changed = nullptr;
    switch (code) {
    case 6:
        value = &m_fAlpha;
        return;
    case 18:
        value = &m_bActive;
        return;
    case 23:
        value = &m_fPositionX;
        return;
    case 24:
        value = &m_fPositionY;
        return;
    case 37:
        value = &m_iVolume;
        // Volume is the one value with a change flag.
        changed = &m_bRecomputeVolume;
        return;
    case 42:
        value = &m_fSizeX;
        return;
    case 43:
        value = &m_fSizeY;
        return;
    case 44:
        value = &m_iPriority;
        return;
    case 45:
        value = &m_fCropLeft;
        return;
    case 46:
        value = &m_fCropRight;
        return;
    case 47:
        value = &m_fCropTop;
        return;
    case 48:
        value = &m_fCropBottom;
        return;
    default:
        value = nullptr;
        return;
    }
}

bool KRT_DVEContainer::SetTexture(const std::shared_ptr<KRT_Texture>& texture) {
    if (!KRT_KindCheck::Accepts(texture, {TEXTURE_F}, L"DVEContainer", L"SetTexture"))
        return false;
    m_spTexture = texture;
    return true;
}

// Video and audio clips share one list in the order they were added, duplicates included.
bool KRT_DVEContainer::AddClip(const std::shared_ptr<KRT_Clip>& clip) {
    if (!KRT_KindCheck::Accepts(clip, {VDOCLIP, AUDIOCLIP, EXTERNALVDO}, L"DVEContainer",
                                L"AddClip"))
        return false;
    m_vClips.push_back(clip);
    return true;
}

std::shared_ptr<KRT_Clip> KRT_DVEContainer::GetClipAt(unsigned int index) const {
    // Indices run from 0 to the number of accepted clips minus one.
    KRT_ASSERT(index < m_vClips.size());
    return m_vClips[index];
}
