#pragma once
// Fades the characters of a text from one alpha to another (percent).
#include "text/KRT_TextFxBase.h"

class KRT_TextFxAlpha : public KRT_TextFxBase {
public:
    KRT_TOKEN GetObjectToken() const override { return TEXT_EFFECT_ALPHA; }
    // Codes 67 from alpha, 68 to alpha; the framework's codes otherwise.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    void ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character, int32_t index,
                                double amount) override;

    void SetFromAlpha(float percent) { m_fFrom = percent; }
    float GetFromAlpha() const { return m_fFrom; }
    void SetToAlpha(float percent) { m_fTo = percent; }
    float GetToAlpha() const { return m_fTo; }

private:
    float m_fFrom = 0.0f;
    float m_fTo = 0.0f;
    float m_fLastValue = 0.0f;
};
