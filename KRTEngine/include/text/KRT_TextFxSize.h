#pragma once
// Scales the characters of a text evenly on all three axes from one size to another.
#include "math/KRT_Vector3D.h"
#include "text/KRT_TextFxBase.h"

class KRT_TextFxSize : public KRT_TextFxBase {
public:
    KRT_TOKEN GetObjectToken() const override { return TEXT_EFFECT_SIZE; }
    // Codes 102 from size, 103 to size; the framework's codes otherwise.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    void ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character, int32_t index,
                                double amount) override;

    void SetFromSize(float size) { m_fFrom = size; }
    float GetFromSize() const { return m_fFrom; }
    void SetToSize(float size) { m_fTo = size; }
    float GetToSize() const { return m_fTo; }

private:
    float m_fFrom = 0.0f;
    float m_fTo = 0.0f;
    KRT_Vector3D m_vLastScale{1.0f, 1.0f, 1.0f};
};
