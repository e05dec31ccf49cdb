/*
 * Places the characters of a text and its shadow along a circle or a wave. ApplyEffect first
 * settles a position and an advance per character, from the arrays passed in or from the laid out
 * text, and measures the extent they cover. It then walks the characters in order: the method for
 * the mode fills m_vCurrentPosition and m_vCurrentRotation, and ApplyCurrentTransformation copies
 * them to the containers. The order matters for the wave, where a character's place is found from
 * the one before it.
 */
#include "text/KRT_TextFxArrange.h"

#include "math/KRT_Matrix.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Transformation.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextContainer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegreesPerRadian = 180.0 / kPi;
// Bounds that any position replaces at once.
constexpr float kNoSmallest = 1e8f;
constexpr float kNoLargest = -1e8f;
// The wave's arc-length search stops after this many rounds.
constexpr int kWaveRounds = 100;

// a / b, or 0 where b is 0: a curve of no size puts every character at its start.
double Ratio(double a, double b) {
    return b != 0.0 ? a / b : 0.0;
}

} // namespace

// Codes 82 to 90 index the table directly, so its order must stay: 84 yields m_fDiameter. Other
// codes leave value and changed as they were. The fields share m_bReApply, and setting it makes
// the next ApplyEffect run in full.
void KRT_TextFxArrange::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    float* const fields[] = {&m_fOffset,    &m_fSpacing, &m_fDiameter, &m_fWaveLength, &m_fPeriod,
                             &m_fAmplitude, &m_fPhase,   &m_fDamping,  &m_fTilt};
    if (code < 82 || code > 90)
        return;
    value = fields[code - 82];
    changed = &m_bReApply;
}

// A null pointer counts as an empty array. A count of 0 also switches ApplyEffect to positions
// taken from the layout.
void KRT_TextFxArrange::SetAllPositionX(const float* values, uint32_t count) {
    m_positions.assign(values, values + (values ? count : 0));
    m_uiStoredPositionCount = static_cast<uint32_t>(m_positions.size());
}

// Advances given without positions do not last: ApplyEffect decides by the position count alone
// and overwrites them when that is 0.
void KRT_TextFxArrange::SetAllCharAdvance(const float* values, uint32_t count) {
    m_advances.assign(values, values + (values ? count : 0));
    m_uiStoredAdvanceCount = static_cast<uint32_t>(m_advances.size());
}

float KRT_TextFxArrange::PositionAt(size_t index) const {
    return index < m_positions.size() ? m_positions[index] : 0.0f;
}

float KRT_TextFxArrange::AdvanceAt(size_t index) const {
    return index < m_advances.size() ? m_advances[index] : 0.0f;
}

void KRT_TextFxArrange::ApplyEffect(std::shared_ptr<KRT_TextContainer> textContainer) {
    if (!textContainer)
        return;
    const std::wstring& text = textContainer->GetWText();
    const size_t length = text.size();
    // There is nothing to do while the length is unchanged and no field has asked for another
    // pass.
    if (!m_bReApply && static_cast<int64_t>(length) == m_iLastTextLength)
        return;
    m_bReApply = false;
    m_iLastTextLength = static_cast<int64_t>(length);

    // Without arrays from the scene file the positions come from the layout, every time.
    const bool computing = m_uiStoredPositionCount == 0;
    if (computing) {
        m_positions.assign(length, 0.0f);
        m_advances.assign(length, 0.0f);
        if (const auto* laidOut = dynamic_cast<const KRT_Text*>(textContainer.get()))
            m_vShadowOffset = laidOut->GetShadowOffset();
    }

    float smallest = kNoSmallest;
    float largest = kNoLargest;
    float pen = 0.0f;
    // Advances of 5, 7 and 6 give positions 0, 5 and 12, so smallest is 0 and largest 12. A line
    // feed with a character node sets the pen back to 0, so the next line starts from the same
    // place.
    for (size_t j = 0; j < length; ++j) {
        if (computing) {
            const std::shared_ptr<KRT_Container> character =
                textContainer->GetContainerAt(KRT_TextContainer::TEXT_LIST, j);
            const std::shared_ptr<KRT_Drawable>& drawable =
                character ? character->GetDrawableObject() : nullptr;
            if (drawable && drawable->GetDrawableType() == KRT_Drawable::DRAWABLE_CHARNODE) {
                m_advances[j] = static_cast<const KRT_CharNode&>(*drawable).GetAdvance();
                m_positions[j] = pen;
                pen = text[j] == L'\n' ? 0.0f : pen + m_advances[j];
            }
        }
        smallest = std::min(smallest, PositionAt(j));
        largest = std::max(largest, PositionAt(j));
    }
    // Positions mark where characters begin, so the last advance that is not 0 is added to reach
    // the end of the text: 12 + 6 = 18 in the example above. Index 0 is not examined, and a single
    // character keeps an extent of 0.
    for (size_t j = length; j-- > 1;)
        if (AdvanceAt(j) != 0.0f) {
            largest += AdvanceAt(j);
            break;
        }

    // The wave carries these two from one character to the next: the curve parameter and the
    // height it reached last.
    double phase = 0.0;
    double height = 0.0;
    // Blanks run through the curve too, because the next wave step starts from where they were
    // placed.
    for (size_t j = 0; j < length; ++j) {
        if (m_iMode == ARRANGE_CIRCLE)
            ArrangeOnCircle(j, smallest, largest);
        else if (m_iMode == ARRANGE_WAVE)
            ArrangeOnWave(j, smallest, largest, phase, height);
        ApplyCurrentTransformation(j, *textContainer);
    }
}

void KRT_TextFxArrange::Orient(double zDegrees) {
    if (m_iOrient == 0) {
        if (m_fTilt != 0.0f)
            m_vCurrentRotation = KRT_Vector3D(m_fTilt, 0.0f, 0.0f);
        return;
    }
    // Rotations do not commute, so the order z, then y, then x has to stay.
    KRT_Matrix rotation = KRT_Matrix::IDENTITY;
    rotation.rotate_z(static_cast<float>(zDegrees));
    if (m_iFlip == 1)
        rotation.rotate_y(180.0f);
    rotation.rotate_x(m_fTilt);
    rotation.get_rotation(m_vCurrentRotation);
}

// The angle counts from the positive y axis towards positive x. Without fit to width, a spacing
// and a diameter of 100 give a circumference of about 314.16 and a perUnit of 0.02, so a character
// 50 units along sits at 1 radian. With fit to width, a spacing of 100 spreads the extent of the
// text over one full turn.
void KRT_TextFxArrange::ArrangeOnCircle(size_t j, float smallest, float largest) {
    const double circumference =
        m_iFitToWidth != 0 ? double{largest} - smallest : kPi * m_fDiameter;
    const double perUnit = Ratio(m_fSpacing * (2.0 * kPi), circumference) / 100.0;
    const double start = 2.0 * kPi * m_fOffset / 100.0;
    const double radius = m_fDiameter / 2.0;
    const bool flipped = m_iFlip == 1;
    double angle = (double{PositionAt(j)} - smallest) * perUnit + start;
    if (flipped)
        angle = -angle;
    m_vCurrentPosition = KRT_Vector3D(static_cast<float>(std::sin(angle) * radius),
                                      static_cast<float>(std::cos(angle) * radius), 0.0f);
    // Half the advance is added so that the character is turned to the tangent at its middle and
    // not at its starting edge.
    const double half = AdvanceAt(j) * perUnit * (flipped ? -0.5 : 0.5);
    Orient(-(half + angle) * kDegreesPerRadian);
}

void KRT_TextFxArrange::ArrangeOnWave(size_t j, float smallest, float largest, double& phase,
                                      double& height) {
    const double width = double{largest} - smallest;
    const double scale = Ratio(width, 2.0 * kPi * m_fWaveLength / 100.0);
    const double spacing = m_fSpacing / 100.0;
    const auto waveSin = [this](double o) {
        return std::sin(Ratio(100.0 * o + 2.0 * kPi * m_fPhase, m_fPeriod));
    };
    const auto amplitude = [this, width](double o) {
        return m_fAmplitude / 100.0 * (1.0 - Ratio(m_fDamping * o, width));
    };
    const auto heightAt = [&](double o) { return scale * amplitude(o) * waveSin(o); };

    // The arc is the distance to cover along the curve since the previous character; the first
    // character uses the offset instead.
    const double arc = j == 0 ? 2.0 * kPi * m_fOffset * m_fPeriod / 100.0
                              : (double{PositionAt(j)} - PositionAt(j - 1)) * spacing;
    double h = Ratio(arc, scale);
    double o = phase + h;
    double y = heightAt(o);
    double chord = std::hypot(scale * h, y - height);
    // A chord of no length leaves the step as it is.
    if (chord != 0.0)
        h = h * arc / chord;
    // The step is scaled by arc / chord until the straight distance to the new point is within one
    // percent of the arc. The round limit is needed because some targets cannot be reached: with
    // an arc of 0 the step stays 0, whatever the height difference.
    for (int round = 0; chord != 0.0 && std::fabs(chord - arc) > arc / 100.0 && round < kWaveRounds;
         ++round) {
        o = phase + h;
        y = heightAt(o);
        chord = std::hypot(scale * h, y - height);
        if (chord != 0.0)
            h = h * arc / chord;
    }
    m_vCurrentPosition = KRT_Vector3D(static_cast<float>(scale * o), static_cast<float>(y), 0.0f);

    // The slope is measured between this point and one a tiny step further along the curve.
    const double q = o + kPi / 18000.0;
    const double dx = scale * q - scale * o;
    const double dy = heightAt(q) - y;
    const double tangent = std::hypot(dx, dy);
    // A tangent of no length counts as level.
    double angle = kPi / 2.0;
    if (tangent != 0.0) {
        // A curve rising as fast as it runs gives acos(-0.707), about 135 degrees. Less the 90
        // degrees of a level tangent, the character turns by 45.
        angle = std::acos(std::clamp(-dy / tangent, -1.0, 1.0));
        if (dx / tangent < 0.0)
            angle = -angle;
    }
    Orient((angle - kPi / 2.0) * kDegreesPerRadian);
    phase = o;
    height = y;
}

// Character and shadow get the same rotation; their positions differ by m_vShadowOffset.
void KRT_TextFxArrange::ApplyCurrentTransformation(size_t index,
                                                   const KRT_TextContainer& textContainer) {
    const auto place = [this](const std::shared_ptr<KRT_Container>& character,
                              const KRT_Vector3D& position) {
        KRT_Transformation* const transformation =
            character ? character->GetTransformation().get() : nullptr;
        if (!transformation)
            return;
        transformation->SetPosition(position);
        transformation->SetRotation(m_vCurrentRotation);
        transformation->SetCenterPivot(true);
        transformation->SetRecomputeTransformationMatrixFlag(true);
    };
    place(textContainer.GetCharacterContainer(index, true, false), m_vCurrentPosition);
    if (textContainer.HasShadow())
        place(textContainer.GetCharacterContainer(index, true, true),
              m_vCurrentPosition + m_vShadowOffset);
}
