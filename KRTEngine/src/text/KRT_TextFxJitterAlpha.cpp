/*
 * Lets the alpha of each character wander at random around 1. PrepareText sizes the value list in
 * the JitterState, and each ApplyEffectToCharacter call then moves one entry by a random step,
 * clamps it and writes it to the character's colour, or to the container itself when it has no
 * colour but has an alpha function.
 */
#include "text/KRT_TextFxJitterAlpha.h"

#include "scene/KRT_Color.h"
#include "scene/KRT_Container.h"

#include <algorithm>

void KRT_TextFxJitterAlpha::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    float* const fields[] = {&m_fLow, &m_fHigh, &m_fStep};
    if (code >= 67 && code <= 69) {
        value = fields[code - 67];
        changed = nullptr;
        return;
    }
    KRT_TextFxBase::GetDataPointer(code, value, changed);
}

std::unique_ptr<KRT_TextFxBase::TextState> KRT_TextFxJitterAlpha::NewTextState() const {
    return std::make_unique<JitterState>();
}

void KRT_TextFxJitterAlpha::PrepareText(TextState& state, size_t length) {
    JitterState& jitter = static_cast<JitterState&>(state);
    // An unchanged length keeps the wandered values; a new length restarts them all at 0, and the
    // next step clamps them into range.
    if (jitter.lastLength == static_cast<int64_t>(length))
        return;
    jitter.values.assign(length, 0.0f);
    jitter.lastLength = static_cast<int64_t>(length);
}

void KRT_TextFxJitterAlpha::ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character,
                                                   int32_t index, double amount) {
    std::vector<float>& values = CurrentState<JitterState>().values;
    if (index < 0 || static_cast<size_t>(index) >= values.size())
        return;
    float& value = values[static_cast<size_t>(index)];
    // The shadow twin draws and wanders too.
    if (amount < 0.0) {
        value = 1.0f;
    } else {
        // The bounds close in on 1 as amount falls: m_fLow 0.2 at amount 0.5 gives 0.6, and amount
        // 0 forces the value to 1.
        const double low = 1.0 + (m_fLow - 1.0) * amount;
        const double high = 1.0 + (m_fHigh - 1.0) * amount;
        double wandered = value + amount * (m_fStep * Random() - m_fStep / 2.0);
        wandered = std::max(wandered, low);
        wandered = std::min(wandered, high);
        value = static_cast<float>(wandered);
    }
    if (const std::shared_ptr<KRT_Color>& colour = character->GetColor())
        colour->SetAlpha(value);
    else if (character->GetAlphaFunc())
        character->SetAlpha(value);
}
