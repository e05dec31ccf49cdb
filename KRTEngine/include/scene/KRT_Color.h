#pragma once
// A flat, unlit colour with an opacity; also the colour record of a light.
#include "math/KRT_Vector3D.h"
#include "scene/KRT_Base.h"

class KRT_Color : public KRT_Base {
public:
    virtual void SetDiffuse(const KRT_Vector3D& rgb) = 0;
    virtual void SetAlpha(float alpha) = 0;
    virtual float GetAlpha() const = 0;
    // True unless the alpha is exactly 1 (not a number counts as transparent).
    virtual bool GetTransparent() const = 0;
    // The alpha follows the three components, so the address reads as red, green, blue,
    // alpha.
    virtual const KRT_Vector3D& GetDiffuse() const = 0;

    void Accept(KRT_IVisitor& visitor) override;
    bool IsLeaf() const override { return false; }
};
