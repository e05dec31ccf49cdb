/*
 * Lets the scale of each character wander at random between a low and a high bound. PrepareText
 * starts the stored scales at 1, and ApplyEffectToCharacter moves them one step per new index,
 * then hands the stored scale to the character's transformation. In uniform mode the affected axes
 * share one random move; otherwise each axis has its own bounds, step and draw.
 */
#include "text/KRT_TextFxJitterScale.h"

#include "scene/KRT_Transformation.h"

#include <algorithm>

namespace {

// scale + move, limited below by low and then above by high.
float Wandered(double scale, double move, double low, double high) {
    // High is applied last, so it wins should low exceed it. Scale 0.9 with move -0.3 and bounds
    // 0.7 to 1.2 gives 0.7.
    return static_cast<float>(std::min(std::max(scale + move, low), high));
}

} // namespace

void KRT_TextFxJitterScale::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    changed = nullptr;
    float* const uniform[] = {&m_fUniformLow, &m_fUniformHigh, &m_fUniformStep};
    if (code >= 67 && code <= 69) {
        value = uniform[code - 67];
        return;
    }
    // 73 to 78 alternate low and high, axis by axis.
    if (code >= 73 && code <= 78) {
        // Code 76 gives axis 1 with remainder 1, hence m_high[1].
        const unsigned long axis = (code - 73) / 2;
        value = (code - 73) % 2 == 0 ? &m_low[axis] : &m_high[axis];
        return;
    }
    if (code >= 70 && code <= 72) {
        value = &m_step[code - 70];
        return;
    }
    KRT_TextFxBase::GetDataPointer(code, value, changed);
}

std::unique_ptr<KRT_TextFxBase::TextState> KRT_TextFxJitterScale::NewTextState() const {
    return std::make_unique<JitterState>();
}

void KRT_TextFxJitterScale::PrepareText(TextState& state, size_t length) {
    JitterState& jitter = static_cast<JitterState&>(state);
    if (jitter.lastLength == static_cast<int64_t>(length))
        return;
    jitter.scales.assign(length, KRT_Vector3D(1.0f, 1.0f, 1.0f));
    jitter.lastLength = static_cast<int64_t>(length);
}

void KRT_TextFxJitterScale::ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character,
                                                   int32_t index, double amount) {
    std::vector<KRT_Vector3D>& scales = CurrentState<JitterState>().scales;
    if (index < 0 || static_cast<size_t>(index) >= scales.size())
        return;
    KRT_Vector3D& scale = scales[static_cast<size_t>(index)];
    // A repeated index skips the step and reuses the stored scale, so it neither draws nor drifts
    // from the first character.
    if (IsNewIndex(index)) {
        if (!(amount > 0.0)) {
            scale = KRT_Vector3D(1.0f, 1.0f, 1.0f);
        } else if (m_iUniform != 0) {
            // Amount blends the bounds from 1 towards the settings: a high of 3 at amount 0.5
            // allows scales up to 2.
            const double low = 1.0 + (m_fUniformLow - 1.0) * amount;
            const double high = 1.0 + (m_fUniformHigh - 1.0) * amount;
            // Drawn once outside the loop, so axes with equal scales stay equal and the character
            // keeps its proportions on them.
            const double move = amount * (m_fUniformStep * Random() - m_fUniformStep / 2.0);
            for (unsigned long k = 0; k < 3; ++k)
                scale[k] = AxisAffected(m_iAxisMode, static_cast<int>(k))
                               ? Wandered(scale[k], move, low, high)
                               : 1.0f;
        } else {
            for (unsigned long k = 0; k < 3; ++k) {
                if (!AxisAffected(m_iAxisMode, static_cast<int>(k))) {
                    // An unaffected axis goes back to 1, which drops what it had wandered under
                    // another axis mode.
                    scale[k] = 1.0f;
                    continue;
                }
                const double low = 1.0 + (m_low[k] - 1.0) * amount;
                const double high = 1.0 + (m_high[k] - 1.0) * amount;
                const double move = amount * (m_step[k] * Random() - m_step[k] / 2.0);
                scale[k] = Wandered(scale[k], move, low, high);
            }
        }
    }
    if (KRT_Transformation* const transformation = CharacterTransformation(character, true))
        transformation->SetScaling(scale);
}
