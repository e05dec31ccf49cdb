#pragma once
// A container's stencil masking: mode 1 writes the mask value, mode 2 is masked by it,
// any other mode draws without masking.
#include "scene/KRT_Function.h"

#include <cstdint>

class KRT_MaskFunc : public KRT_Function<MASKFUNC> {
public:
    void Accept(KRT_IVisitor& visitor) override;

    void SetMaskMode(uint8_t mode) { m_ucMaskMode = mode; }
    uint8_t GetMaskMode() const { return m_ucMaskMode; }
    void SetMaskValue(uint8_t value) { m_ucMaskValue = value; }
    uint8_t GetMaskValue() const { return m_ucMaskValue; }

private:
    uint8_t m_ucMaskMode = 0;
    uint8_t m_ucMaskValue = 0;
};
