#pragma once
// The node of the scene graph: everything placed, coloured, textured, masked or animated
// as one unit. Containers form a tree through a first-child and a next-sibling link; the
// passes walk it, the container never does.
#include "math/KRT_Matrix.h"
#include "scene/KRT_Base.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class KRT_Color;
class KRT_Transformation;
class KRT_Texture;
class KRT_Drawable;
class KRT_Expert;
class KRT_WindowMask;
class KRT_Clip;
class KRT_LookAt;
class KRT_AlphaFunc;
class KRT_ZSortOffFunc;
class KRT_MaskFunc;
class KRT_ClipperValueFunc;
class KRT_CharAdvanceFunc;
class KRT_InteractiveFunc;

class KRT_Container : public KRT_Base {
public:
    static constexpr int MAX_TEXTURES = 4;

    KRT_Container();
    ~KRT_Container() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return CONTAINER_START; }
    bool IsLeaf() const override { return false; }
    // Code 6: the alpha of the alpha function, flagged by the alpha-changed flag (nothing
    // without an alpha function); code 18: the active flag.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;

    // The number this container got at construction from the process-wide counter.
    uint32_t GetContainerID() const { return m_uiContainerID; }

    // Every typed setter below answers false, with a log line and the slot unchanged, for an
    // empty reference or an object of a kind the slot does not take: packages name what
    // goes into the slots.
    //
    // Both refuse (false, nothing changed) a container that would close a cycle (this
    // container itself, or one from which this container can be reached) and one that is
    // already linked from another slot, which would make the tree a graph.
    //
    // The getters hand out references: the render passes read every slot of every
    // container each frame, and a copy costs two atomic operations.
    bool SetNext(const std::shared_ptr<KRT_Container>& next);
    bool SetChild(const std::shared_ptr<KRT_Container>& child);
    const std::shared_ptr<KRT_Container>& GetNext() const { return m_spNext; }
    const std::shared_ptr<KRT_Container>& GetChild() const { return m_spChild; }

    // The colour-or-material slot: colours and materials are accepted by both setters.
    bool SetColor(const std::shared_ptr<KRT_Color>& color);
    bool SetMaterial(const std::shared_ptr<KRT_Color>& material);
    const std::shared_ptr<KRT_Color>& GetColor() const { return m_spColor; }
    const std::shared_ptr<KRT_Color>& GetMaterial() const { return m_spColor; }

    bool SetTransformation(const std::shared_ptr<KRT_Transformation>& transformation);
    const std::shared_ptr<KRT_Transformation>& GetTransformation() const {
        return m_spTransformation;
    }

    // False, nothing changed, when the four slots are taken.
    bool AddTexture(const std::shared_ptr<KRT_Texture>& texture);
    // Stores into a slot without changing the texture count.
    void SetTexture(unsigned int index, const std::shared_ptr<KRT_Texture>& texture);
    // Empty outside slots 0 to texture count - 1; a slot in range may be empty too.
    const std::shared_ptr<KRT_Texture>& GetTexture(int index) const {
        static const std::shared_ptr<KRT_Texture> none;
        return index >= 0 && index < m_iTextureCount ? m_spTextures[index] : none;
    }
    int GetTextureCount() const { return m_iTextureCount; }
    // Clamped to 0..4.
    void SetTextureCount(int count);

    bool SetDrawableObject(const std::shared_ptr<KRT_Drawable>& drawable);
    const std::shared_ptr<KRT_Drawable>& GetDrawableObject() const { return m_spDrawable; }
    bool SetExpert(const std::shared_ptr<KRT_Expert>& expert);
    const std::shared_ptr<KRT_Expert>& GetExpert() const { return m_spExpert; }
    bool SetWindowMask(const std::shared_ptr<KRT_WindowMask>& windowMask);
    const std::shared_ptr<KRT_WindowMask>& GetWindowMask() const { return m_spWindowMask; }
    bool SetVideoClip(const std::shared_ptr<KRT_Clip>& clip);
    const std::shared_ptr<KRT_Clip>& GetVideoClip() const { return m_spVideoClip; }
    bool SetAudioClip(const std::shared_ptr<KRT_Clip>& clip);
    const std::shared_ptr<KRT_Clip>& GetAudioClip() const { return m_spAudioClip; }
    bool SetLookAt(const std::shared_ptr<KRT_LookAt>& lookAt);
    const std::shared_ptr<KRT_LookAt>& GetLookAt() const { return m_spLookAt; }

    bool SetAlphaFunc(const std::shared_ptr<KRT_AlphaFunc>& function);
    std::shared_ptr<KRT_AlphaFunc> GetAlphaFunc() const { return m_spAlphaFunc; }
    bool SetZSortOffFunc(const std::shared_ptr<KRT_ZSortOffFunc>& function);
    std::shared_ptr<KRT_ZSortOffFunc> GetZSortOffFunc() const { return m_spZSortOffFunc; }
    bool SetMaskFunc(const std::shared_ptr<KRT_MaskFunc>& function);
    std::shared_ptr<KRT_MaskFunc> GetMaskFunc() const { return m_spMaskFunc; }
    bool SetClipperValueFunc(const std::shared_ptr<KRT_ClipperValueFunc>& function);
    std::shared_ptr<KRT_ClipperValueFunc> GetClipperValueFunc() const {
        return m_spClipperValueFunc;
    }
    bool SetCharAdvanceFunc(const std::shared_ptr<KRT_CharAdvanceFunc>& function);
    std::shared_ptr<KRT_CharAdvanceFunc> GetCharAdvanceFunc() const { return m_spCharAdvanceFunc; }
    // Also marks this container as interactive.
    bool SetInteractiveFunc(const std::shared_ptr<KRT_InteractiveFunc>& function);
    std::shared_ptr<KRT_InteractiveFunc> GetInteractiveFunc() const { return m_spInteractiveFunc; }

    // Values kept in the functions: the getters answer a neutral value without their
    // function, the setters require it.
    float GetAlpha() const;
    void SetAlpha(float alpha);
    bool GetZSortOff() const;
    void SetZSortOff(bool zSortOff);
    unsigned char GetMaskMode() const;
    void SetMaskMode(unsigned char mode);
    unsigned char GetMaskValue() const;
    void SetMaskValue(unsigned char value);
    unsigned char GetClipperValue() const;
    void SetClipperValue(unsigned char value);

    bool GetActive() const { return m_bActive; }
    void SetActive(bool active) { m_bActive = active; }
    bool IsTracked() const { return m_bTracked; }
    void SetIsTracked(bool tracked) { m_bTracked = tracked; }
    // A container whose scaling is 0 on some axis is flat or a point: neither it nor
    // anything below it is drawn or picked. A tracked one stays, as cameras and lights
    // follow its place.
    bool IsScaledAway() const;
    // The number of the latest drawing that left this container out for its scene's draw
    // budget (KRT_DrawBudget); 0 for none.
    uint64_t GetDrawnOutOfBudget() const { return m_uiLeftOutOfDrawing; }
    void SetDrawnOutOfBudget(uint64_t drawing) { m_uiLeftOutOfDrawing = drawing; }
    bool GetRecomputeLocalMatrixFlag() const { return m_bRecomputeLocalMatrix; }
    void SetRecomputeLocalMatrixFlag(bool recompute) { m_bRecomputeLocalMatrix = recompute; }
    bool GetAlphaChanged() const { return m_bAlphaChanged; }
    void SetAlphaChanged(bool changed) { m_bAlphaChanged = changed; }
    // Raised by an interactive function here or, at link time, below; never lowered.
    bool GetHasInteractive() const { return m_bHasInteractive; }
    KRT_Matrix& GetLocalMatrix() { return m_localMatrix; }
    const KRT_Matrix& GetConstLocalMatrix() const { return m_localMatrix; }

    // A flat 2D drawable under a transformation without rotation about x and y; false
    // (with a log line) for a container without transformation.
    bool GetIs2d() const;
    // Whether the update pass puts this container into the depth-sorted transparent list.
    bool GetTransparent() const;

    static std::atomic<uint32_t> m_uiContainerIDCounter;

private:
    bool Link(std::shared_ptr<KRT_Container> KRT_Container::*slot,
              const std::shared_ptr<KRT_Container>& target);
    bool Reaches(const KRT_Container* from) const;
    bool Is2d() const;

    uint32_t m_uiContainerID;
    std::shared_ptr<KRT_Container> m_spNext;
    std::shared_ptr<KRT_Container> m_spChild;
    // The container whose child or next link holds this one, or null. Only a link slot
    // sets it and the holder clears it when it lets go, so it never dangles.
    KRT_Container* m_pLinkedFrom = nullptr;

    std::shared_ptr<KRT_Color> m_spColor;
    std::shared_ptr<KRT_Transformation> m_spTransformation;
    std::array<std::shared_ptr<KRT_Texture>, MAX_TEXTURES> m_spTextures;
    int m_iTextureCount = 0;
    std::shared_ptr<KRT_Drawable> m_spDrawable;
    std::shared_ptr<KRT_Expert> m_spExpert;
    std::shared_ptr<KRT_WindowMask> m_spWindowMask;
    std::shared_ptr<KRT_Clip> m_spVideoClip;
    std::shared_ptr<KRT_Clip> m_spAudioClip;
    std::shared_ptr<KRT_LookAt> m_spLookAt;
    std::shared_ptr<KRT_AlphaFunc> m_spAlphaFunc;
    std::shared_ptr<KRT_ZSortOffFunc> m_spZSortOffFunc;
    std::shared_ptr<KRT_MaskFunc> m_spMaskFunc;
    std::shared_ptr<KRT_ClipperValueFunc> m_spClipperValueFunc;
    std::shared_ptr<KRT_CharAdvanceFunc> m_spCharAdvanceFunc;
    std::shared_ptr<KRT_InteractiveFunc> m_spInteractiveFunc;

    KRT_Matrix m_localMatrix;
    uint64_t m_uiLeftOutOfDrawing = 0;
    bool m_bRecomputeLocalMatrix = false;
    bool m_bActive = true;
    bool m_bAlphaChanged = false;
    bool m_bTracked = false;
    bool m_bHasInteractive = false;
};
