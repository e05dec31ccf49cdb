/*
 * Turns each character about one axis by an angle interpolated between two settings. The angle is
 * computed for a new index and kept in m_vLastRotation, which a repeated index reuses, so the
 * new-index call must come first.
 */
#include "text/KRT_TextFxRotate.h"

#include "scene/KRT_Transformation.h"

void KRT_TextFxRotate::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    if (code == 67 || code == 68) {
        value = code == 67 ? &m_fFrom : &m_fTo;
        changed = nullptr;
        return;
    }
    KRT_TextFxBase::GetDataPointer(code, value, changed);
}

void KRT_TextFxRotate::ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character,
                                              int32_t index, double amount) {
    if (IsNewIndex(index)) {
        const auto angle = static_cast<float>(m_fFrom + (m_fTo - m_fFrom) * amount);
        m_vLastRotation = KRT_Vector3D(0.0f, 0.0f, 0.0f);
        // Any other axis number leaves the rotation at zero.
        if (m_iAxis >= 0 && m_iAxis <= 2)
            m_vLastRotation[static_cast<unsigned long>(m_iAxis)] = angle;
    }
    if (KRT_Transformation* const transformation = CharacterTransformation(character, true))
        transformation->SetRotation(m_vLastRotation);
}
