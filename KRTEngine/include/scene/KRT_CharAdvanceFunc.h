#pragma once
// A container's character advance, kept as the scene file gives it.
#include "scene/KRT_Function.h"

class KRT_CharAdvanceFunc : public KRT_Function<CHARADVANCEFUNC> {
public:
    void Accept(KRT_IVisitor& visitor) override;

    void SetAdvance(float advance) { m_fAdvance = advance; }
    float GetAdvance() const { return m_fAdvance; }

private:
    float m_fAdvance = 0.0f;
};
