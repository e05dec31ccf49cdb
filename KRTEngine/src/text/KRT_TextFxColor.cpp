#include "text/KRT_TextFxColor.h"

#include "math/KRT_Vector3D.h"
#include "scene/KRT_Color.h"
#include "scene/KRT_Container.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Byte k of both colours mixed by amount, truncated; an amount that is not a number mixes
// nothing, so the conversion to an integer always has a value in range.
int MixByte(uint32_t from, uint32_t to, int k, double amount) {
    const double f = (from >> (8 * k)) & 0xFFu;
    const double t = (to >> (8 * k)) & 0xFFu;
    const double mixed = t * amount + f * (1.0 - amount);
    if (std::isnan(mixed))
        return 0;
    return static_cast<int>(std::clamp(mixed, 0.0, 255.0));
}

} // namespace

void KRT_TextFxColor::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    if (code == 67 || code == 68) {
        value = code == 67 ? &m_uiFrom : &m_uiTo;
        changed = nullptr;
        return;
    }
    KRT_TextFxBase::GetDataPointer(code, value, changed);
}

void KRT_TextFxColor::ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character,
                                             int32_t, double amount) {
    const std::shared_ptr<KRT_Color>& colour = character->GetColor();
    if (!colour)
        return;
    std::array<int, 4> c{};
    for (int k = 0; k < 4; ++k)
        c[static_cast<size_t>(k)] = MixByte(m_uiFrom, m_uiTo, k, amount);
    colour->SetDiffuse(KRT_Vector3D(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f));
    const float alpha = c[3] / 255.0f;
    colour->SetAlpha(alpha);
    if (character->GetAlphaFunc())
        character->SetAlpha(alpha);
}
