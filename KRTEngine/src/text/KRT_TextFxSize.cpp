/*
 * Scales each character equally on all three axes by a size interpolated between two settings, for
 * example 1.5 halfway from 1 to 2. A repeated index reuses the size kept from the last new one.
 */
#include "text/KRT_TextFxSize.h"

#include "scene/KRT_Transformation.h"

void KRT_TextFxSize::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    if (code == 102 || code == 103) {
        value = code == 102 ? &m_fFrom : &m_fTo;
        changed = nullptr;
        return;
    }
    KRT_TextFxBase::GetDataPointer(code, value, changed);
}

void KRT_TextFxSize::ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character,
                                            int32_t index, double amount) {
    if (IsNewIndex(index)) {
        const auto size = static_cast<float>(m_fFrom + (m_fTo - m_fFrom) * amount);
        m_vLastScale = KRT_Vector3D(size, size, size);
    }
    if (KRT_Transformation* const transformation = CharacterTransformation(character, true))
        transformation->SetScaling(m_vLastScale);
}
