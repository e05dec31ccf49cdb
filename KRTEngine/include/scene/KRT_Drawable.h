#pragma once
// The base of every drawable leaf of a container: geometry, character node, text and
// text container, particle system. It owns the leaf's bounding box.
#include "scene/KRT_Base.h"
#include "scene/KRT_BoundingBox.h"
#include "scene/KRT_DrawCost.h"

#include <cstdint>
#include <memory>

class KRT_Drawable : public KRT_Base {
public:
    enum DRAWABLE_TYPE {
        DRAWABLE_NONE = 0,
        DRAWABLE_GEOMETRY = 1,
        DRAWABLE_CHARNODE = 2,
        DRAWABLE_PARTICLE = 3,
        DRAWABLE_TEXT = 4,
    };

    virtual bool GetIs2d() const = 0;
    virtual bool GetTransparent() const = 0;

    // The vertices one draw of it submits to the device (0 for what draws through other
    // containers, as a text through its characters).
    virtual uint64_t GetDrawnVertexCount() const { return 0; }
    // What one draw of it covers, for the estimate of its cost (KRT_DrawCost.h). Without
    // triangles of its own to describe (an emitter builds its particles as it draws them),
    // its vertices only.
    virtual KRT_Coverage GetDrawnCoverage() const {
        KRT_Coverage coverage;
        coverage.vertices = GetDrawnVertexCount();
        return coverage;
    }

    int GetDrawableType() const { return m_iDrawableType; }
    KRT_BoundingBox* GetBoundingBoxPointer() const { return m_pBoundingBox.get(); }
    // Takes ownership of the box and replaces the one held before.
    void SetBoundingBoxPointer(KRT_BoundingBox* box) { m_pBoundingBox.reset(box); }

protected:
    explicit KRT_Drawable(int drawableType = DRAWABLE_NONE) : m_iDrawableType(drawableType) {}

    int m_iDrawableType;

private:
    std::unique_ptr<KRT_BoundingBox> m_pBoundingBox;
};
