/*
 * Scales each character by factors interpolated from a start to an end value, either one factor
 * for all affected axes or one per axis. The result is computed for a new index and held in
 * m_vLastScale, which a repeated index applies again.
 */
#include "text/KRT_TextFxScale.h"

#include "scene/KRT_Transformation.h"

void KRT_TextFxScale::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    // 73 to 78 alternate from and to, axis by axis.
    if (code >= 73 && code <= 78) {
        const unsigned long axis = (code - 73) / 2;
        value = (code - 73) % 2 == 0 ? &m_from[axis] : &m_to[axis];
        changed = nullptr;
        return;
    }
    if (code == 67 || code == 68) {
        value = code == 67 ? &m_fUniformFrom : &m_fUniformTo;
        changed = nullptr;
        return;
    }
    KRT_TextFxBase::GetDataPointer(code, value, changed);
}

void KRT_TextFxScale::ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character,
                                             int32_t index, double amount) {
    if (IsNewIndex(index)) {
        // Starting from 1 leaves the axes skipped below unscaled.
        m_vLastScale = KRT_Vector3D(1.0f, 1.0f, 1.0f);
        // From 1 to 3 at amount 0.25 gives 1.5; amount is not clamped, so values outside 0 to 1
        // extrapolate.
        const double uniform = m_fUniformFrom + (m_fUniformTo - m_fUniformFrom) * amount;
        for (int axis = 0; axis < 3; ++axis) {
            if (!AxisAffected(m_iAxisMode, axis))
                continue;
            const auto k = static_cast<unsigned long>(axis);
            m_vLastScale[k] = static_cast<float>(
                m_iUniform != 0 ? uniform : m_from[k] + (m_to[k] - m_from[k]) * amount);
        }
    }
    if (KRT_Transformation* const transformation = CharacterTransformation(character, true))
        transformation->SetScaling(m_vLastScale);
}
