#pragma once
// A container's opacity, kept apart from the container so that a channel can drive it.
#include "scene/KRT_Function.h"

class KRT_AlphaFunc : public KRT_Function<ALPHAFUNC> {
public:
    void Accept(KRT_IVisitor& visitor) override;
    // Code 6 binds the alpha.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;

    void SetAlpha(float alpha) { m_fAlpha = alpha; }
    float GetAlpha() const { return m_fAlpha; }

private:
    float m_fAlpha = 1.0f;
};
