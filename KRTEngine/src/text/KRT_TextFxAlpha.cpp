/*
 * Blends between two opacity percentages by the amount KRT_TextFxBase computes and writes the
 * result to the character, then reuses it for the shadow.
 */
#include "text/KRT_TextFxAlpha.h"

#include "scene/KRT_Color.h"
#include "scene/KRT_Container.h"

void KRT_TextFxAlpha::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    if (code == 67 || code == 68) {
        value = code == 67 ? &m_fFrom : &m_fTo;
        changed = nullptr;
        return;
    }
    KRT_TextFxBase::GetDataPointer(code, value, changed);
}

void KRT_TextFxAlpha::ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character,
                                             int32_t index, double amount) {
    // From 20 to 100 at amount 0.5 gives 60, stored as 0.6.
    if (IsNewIndex(index))
        m_fLastValue = static_cast<float>((m_fFrom + (m_fTo - m_fFrom) * amount) / 100.0);
    if (character->GetAlphaFunc())
        character->SetAlpha(m_fLastValue);
    else if (const std::shared_ptr<KRT_Color>& colour = character->GetColor())
        colour->SetAlpha(m_fLastValue);
}
