#pragma once
// Which of the scene's six clipping planes apply to a container: bit i enables plane i;
// 0 leaves the planes as they are.
#include "scene/KRT_Function.h"

class KRT_ClipperValueFunc : public KRT_Function<CLIPPERVALUEFUNC> {
public:
    void Accept(KRT_IVisitor& visitor) override;

    void SetValue(char value) { m_cValue = value; }
    char GetValue() const { return m_cValue; }

private:
    char m_cValue = 0;
};
