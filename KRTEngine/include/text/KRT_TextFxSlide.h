#pragma once
// Moves the characters of a text by a share of a slide vector, relative to where the
// layout put them.
#include "math/KRT_Vector3D.h"
#include "text/KRT_TextFxBase.h"

class KRT_TextFxSlide : public KRT_TextFxBase {
public:
    KRT_TOKEN GetObjectToken() const override { return TEXT_EFFECT_SLIDE; }
    // Codes 99, 100, 101: the slide vector's x, y, z; the framework's codes otherwise.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    void ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character, int32_t index,
                                double amount) override;

    void SetSlide(const KRT_Vector3D& slide) { m_vSlide = slide; }
    const KRT_Vector3D& GetSlide() const { return m_vSlide; }

private:
    KRT_Vector3D m_vSlide{0.0f, 0.0f, 0.0f};
};
