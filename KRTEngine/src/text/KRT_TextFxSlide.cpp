/*
 * Moves each character along one slide vector multiplied by amount, so amount 0 gives no shift and
 * 1 the full vector. It keeps no result between calls and ignores the index.
 */
#include "text/KRT_TextFxSlide.h"

#include "scene/KRT_Transformation.h"

void KRT_TextFxSlide::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    if (code >= 99 && code <= 101) {
        value = &m_vSlide[code - 99];
        changed = nullptr;
        return;
    }
    KRT_TextFxBase::GetDataPointer(code, value, changed);
}

void KRT_TextFxSlide::ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character,
                                             int32_t, double amount) {
    if (KRT_Transformation* const transformation = CharacterTransformation(character, false))
        transformation->SetPositionRelative(m_vSlide * static_cast<float>(amount));
}
