#pragma once
// The scene's mask-invert value: whether masked containers show where the mask was
// written or where it was not.
#include "scene/KRT_Function.h"

class KRT_MaskInvertFunc : public KRT_Function<MASKINVERTFUNC> {
public:
    void Accept(KRT_IVisitor& visitor) override;

    void SetValue(char value) { m_cValue = value; }
    char GetValue() const { return m_cValue; }

private:
    char m_cValue = 0;
};
