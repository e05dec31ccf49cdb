/*
 * Shifts each character by an offset that wanders at random within limits. The offsets persist in
 * the JitterState between calls, so each step starts from the last one. ApplyEffectToCharacter
 * takes a step only for a new index, either with one shared limit and step or with a pair per
 * axis, and then sets the result as the relative position.
 */
#include "text/KRT_TextFxJitterPos.h"

#include "scene/KRT_Transformation.h"

#include <algorithm>

namespace {

// value limited to [-limit, limit]; a negative limit pins it to -limit's side without
// ever asking std::clamp for an empty range.
float Limited(double value, double limit) {
    // The upper bound is applied last and wins: value 5 with limit -2 stays 5 after the max and
    // ends as -2.
    return static_cast<float>(std::min(std::max(value, -limit), limit));
}

} // namespace

void KRT_TextFxJitterPos::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    changed = nullptr;
    if (code >= 79 && code <= 81) {
        value = &m_limit[code - 79];
        return;
    }
    if (code >= 70 && code <= 72) {
        value = &m_step[code - 70];
        return;
    }
    if (code == 145) {
        value = &m_fUniformLimit;
        return;
    }
    if (code == 69) {
        value = &m_fUniformStep;
        return;
    }
    KRT_TextFxBase::GetDataPointer(code, value, changed);
}

std::unique_ptr<KRT_TextFxBase::TextState> KRT_TextFxJitterPos::NewTextState() const {
    return std::make_unique<JitterState>();
}

void KRT_TextFxJitterPos::PrepareText(TextState& state, size_t length) {
    JitterState& jitter = static_cast<JitterState&>(state);
    // Clearing the offsets only on a length change lets the wandering continue across calls.
    if (jitter.lastLength == static_cast<int64_t>(length))
        return;
    jitter.offsets.assign(length, KRT_Vector3D(0.0f, 0.0f, 0.0f));
    jitter.lastLength = static_cast<int64_t>(length);
}

void KRT_TextFxJitterPos::ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character,
                                                 int32_t index, double amount) {
    std::vector<KRT_Vector3D>& offsets = CurrentState<JitterState>().offsets;
    if (index < 0 || static_cast<size_t>(index) >= offsets.size())
        return;
    KRT_Vector3D& offset = offsets[static_cast<size_t>(index)];
    // For a repeated index the stored offset is written again without a draw, so both characters
    // move alike.
    if (IsNewIndex(index)) {
        // Written as a negation so that a NaN amount also resets the offset.
        if (!(amount > 0.0)) {
            offset = KRT_Vector3D(0.0f, 0.0f, 0.0f);
        } else if (m_iUniform != 0) {
            // Amount scales limit and step alike: at 0.5, limit 10 becomes 5 and step 4 moves the
            // axis by 2 * r - 1.
            const double limit = amount * m_fUniformLimit;
            // Three draws per character whatever the axis mode.
            for (unsigned long k = 0; k < 3; ++k) {
                const double r = Random();
                offset[k] =
                    AxisAffected(m_iAxisMode, static_cast<int>(k))
                        ? Limited(offset[k] + amount * (m_fUniformStep * r - m_fUniformStep / 2.0),
                                  limit)
                        : 0.0f;
            }
        } else {
            for (unsigned long k = 0; k < 3; ++k) {
                if (!AxisAffected(m_iAxisMode, static_cast<int>(k))) {
                    offset[k] = 0.0f;
                    continue;
                }
                // Unlike the uniform branch, an unaffected axis takes no draw here, so the axis
                // mode changes how many random numbers are used.
                const double r = Random();
                offset[k] = Limited(offset[k] + amount * (m_step[k] * r - m_step[k] / 2.0),
                                    amount * m_limit[k]);
            }
        }
    }
    if (KRT_Transformation* const transformation = CharacterTransformation(character, false))
        transformation->SetPositionRelative(offset);
}
