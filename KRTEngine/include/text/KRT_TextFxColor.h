#pragma once
// Blends the colour of the characters of a text from one colour to another. Colours are
// 32-bit words with red in bits 0-7, green 8-15, blue 16-23 and alpha 24-31.
#include "text/KRT_TextFxBase.h"

class KRT_TextFxColor : public KRT_TextFxBase {
public:
    KRT_TOKEN GetObjectToken() const override { return TEXT_EFFECT_COLOR; }
    // Codes 67 from colour, 68 to colour; the framework's codes otherwise.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    void ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character, int32_t index,
                                double amount) override;

    void SetFromColor(uint32_t rgba) { m_uiFrom = rgba; }
    uint32_t GetFromColor() const { return m_uiFrom; }
    void SetToColor(uint32_t rgba) { m_uiTo = rgba; }
    uint32_t GetToColor() const { return m_uiTo; }

private:
    uint32_t m_uiFrom = 0;
    uint32_t m_uiTo = 0;
};
