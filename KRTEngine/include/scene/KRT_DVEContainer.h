#pragma once
// A video layer of a scene: a rectangle of the viewport that shows a video through a
// texture, with its own placement, crop, opacity, priority and audio volume. The render
// engine draws the layers apart from the container tree, reaching them through the scene.
#include "scene/KRT_Base.h"

#include <memory>
#include <vector>

class KRT_Clip;
class KRT_Texture;

class KRT_DVEContainer : public KRT_Base {
public:
    KRT_DVEContainer();
    ~KRT_DVEContainer() override;

    KRT_TOKEN GetObjectToken() const override { return DVE_CONTAINER; }
    bool IsLeaf() const override { return false; }
    // Every field but the clips, the texture, the layer number and the two media flags
    // is animatable; only the volume raises a flag (recompute volume).
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;

    // False (logged, nothing stored) for an empty reference or an object that is no texture.
    bool SetTexture(const std::shared_ptr<KRT_Texture>& texture);
    std::shared_ptr<KRT_Texture> GetTexture() const { return m_spTexture; }

    // Takes a video, audio or external video clip; false (logged, nothing stored) for an
    // empty reference or any other kind. No size limit.
    bool AddClip(const std::shared_ptr<KRT_Clip>& clip);
    unsigned int GetNumClip() const { return static_cast<unsigned int>(m_vClips.size()); }
    // The index must be below GetNumClip.
    std::shared_ptr<KRT_Clip> GetClipAt(unsigned int index) const;

    void SetPositionX(float x) { m_fPositionX = x; }
    float GetPositionX() const { return m_fPositionX; }
    void SetPositionY(float y) { m_fPositionY = y; }
    float GetPositionY() const { return m_fPositionY; }
    void SetSizeX(float x) { m_fSizeX = x; }
    float GetSizeX() const { return m_fSizeX; }
    void SetSizeY(float y) { m_fSizeY = y; }
    float GetSizeY() const { return m_fSizeY; }
    void SetAlpha(float alpha) { m_fAlpha = alpha; }
    float GetAlpha() const { return m_fAlpha; }
    void SetCropLeft(float crop) { m_fCropLeft = crop; }
    float GetCropLeft() const { return m_fCropLeft; }
    void SetCropRight(float crop) { m_fCropRight = crop; }
    float GetCropRight() const { return m_fCropRight; }
    void SetCropTop(float crop) { m_fCropTop = crop; }
    float GetCropTop() const { return m_fCropTop; }
    void SetCropBottom(float crop) { m_fCropBottom = crop; }
    float GetCropBottom() const { return m_fCropBottom; }
    void SetPriority(int priority) { m_iPriority = priority; }
    int GetPriority() const { return m_iPriority; }
    void SetVolume(int volume) { m_iVolume = volume; }
    int GetVolume() const { return m_iVolume; }
    void SetDVENumber(int number) { m_iDVENumber = number; }
    int GetDVENumber() const { return m_iDVENumber; }
    void SetActive(bool active) { m_bActive = active; }
    bool GetActive() const { return m_bActive; }
    void SetHasLocalClip(bool local) { m_bHasLocalClip = local; }
    bool HasLocalClip() const { return m_bHasLocalClip; }
    void SetOnlyStaticPicture(bool still) { m_bOnlyStaticPicture = still; }
    bool IsOnlyStaticPicture() const { return m_bOnlyStaticPicture; }
    void SetRecomputeVolume(bool recompute) { m_bRecomputeVolume = recompute; }
    bool GetRecomputeVolume() const { return m_bRecomputeVolume; }

private:
    std::vector<std::shared_ptr<KRT_Clip>> m_vClips;
    std::shared_ptr<KRT_Texture> m_spTexture;
    float m_fPositionX = 0.0f;
    float m_fPositionY = 0.0f;
    float m_fSizeX = 0.0f;
    float m_fSizeY = 0.0f;
    float m_fAlpha = 0.0f;
    float m_fCropLeft = 0.0f;
    float m_fCropRight = 0.0f;
    float m_fCropTop = 0.0f;
    float m_fCropBottom = 0.0f;
    int m_iPriority = 0;
    int m_iVolume = 0;
    int m_iDVENumber = 0;
    bool m_bHasLocalClip = false;
    bool m_bOnlyStaticPicture = false;
    bool m_bActive = true;
    bool m_bRecomputeVolume = false;
};
