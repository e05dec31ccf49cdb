/*
 * Throws the characters of a text apart: each moves along a direction of its own, pulled down by
 * gravity and spinning if asked to. PrepareText keeps a direction and a spin per character in an
 * ExplodeState and recomputes them when the length, the spread or another shaping field changes.
 * ApplyEffectToCharacter scales these stored vectors by strength and amount, so a change of
 * progress needs no new random numbers.
 */
#include "text/KRT_TextFxExplode.h"

#include "math/KRT_Matrix.h"
#include "scene/KRT_Transformation.h"
#include "text/KRT_TextContainer.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

void KRT_TextFxExplode::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    float* const fields[] = {&m_fStrength, &m_fSpread, &m_fTiltX,
                             &m_fTiltZ,    &m_fSpeed,  &m_fSpeedVariation};
    // Strength, code 91, is applied when a character is placed and needs no new directions. Codes
    // 92 to 96 shape the directions and mark them as out of date.
    if (code >= 91 && code <= 96) {
        value = fields[code - 91];
        changed = code == 91 ? nullptr : &m_bDirectionsDirty;
        return;
    }
    if (code == 97 || code == 98) {
        value = code == 97 ? &m_fGravity : &m_fSpinAmount;
        changed = nullptr;
        return;
    }
    KRT_TextFxBase::GetDataPointer(code, value, changed);
}

std::unique_ptr<KRT_TextFxBase::TextState> KRT_TextFxExplode::NewTextState() const {
    // The casts to ExplodeState in PrepareText and GetDirection rely on the states being created
    // here.
    return std::make_unique<ExplodeState>();
}

void KRT_TextFxExplode::PrepareText(TextState& state, size_t length) {
    // The flag belongs to the effect, so it is copied to the state of each text before it is
    // cleared; a text prepared later then still recomputes.
    if (m_bDirectionsDirty) {
        ForEachTextState<ExplodeState>([](ExplodeState& s) { s.directionsDirty = true; });
        m_bDirectionsDirty = false;
    }
    ExplodeState& explode = static_cast<ExplodeState&>(state);
    if (explode.lastLength != static_cast<int64_t>(length)) {
        explode.directions.assign(length, KRT_Vector3D(0.0f, 0.0f, 0.0f));
        explode.spins.assign(length, KRT_Vector3D(0.0f, 0.0f, 0.0f));
        explode.lastLength = static_cast<int64_t>(length);
        explode.directionsDirty = true;
    }
    if (explode.directionsDirty || explode.lastSpread != m_fSpread)
        ComputeDirections(explode);
}

void KRT_TextFxExplode::ComputeDirections(ExplodeState& state) const {
    state.lastSpread = m_fSpread;
    std::srand(static_cast<unsigned int>(m_iSeed));
    const double half = m_fSpread * std::numbers::pi / 180.0 / 2.0;
    KRT_Matrix tilt = KRT_Matrix::IDENTITY;
    tilt.rotate_x(m_fTiltX);
    tilt.rotate_z(m_fTiltZ);
    for (KRT_Vector3D& direction : state.directions) {
        // Three numbers are drawn for every character, even when the variation is 0, so changing a
        // setting does not shift the sequence for the characters after it.
        const double r1 = Random();
        const double r2 = Random();
        const double r3 = Random();
        const double theta = 2.0 * std::numbers::pi * r1;
        // A spread of 0 points straight along y. With 180, half is 90 degrees and phi runs from 90
        // towards 180, which covers the upper half; 360 covers the full sphere.
        const double phi = half * r2 + std::numbers::pi / 2.0;
        const double unaimed[3] = {std::cos(theta) * std::cos(phi), std::sin(phi),
                                   std::sin(theta) * std::cos(phi)};
        for (unsigned long k = 0; k < 3; ++k)
            direction[k] = AxisAffected(m_iAxisMode, static_cast<int>(k))
                               ? static_cast<float>(unaimed[k])
                               : 0.0f;
        // A direction of no length stays zero.
        direction.normalize();
        direction *= tilt;
        // Speed 2, variation 50 and r3 0.5 give (2 - 0.5) * 100 = 150.
        direction *=
            static_cast<float>((m_fSpeed - r3 * m_fSpeed * m_fSpeedVariation / 100.0) * 100.0);
    }
    // The spins come from a sequence of their own; the seed is widened so that it cannot
    // overflow.
    std::srand(static_cast<unsigned int>(static_cast<int64_t>(m_iSeed) + 1000));
    for (KRT_Vector3D& spin : state.spins)
        for (unsigned long k = 0; k < 3; ++k)
            spin[k] = static_cast<float>(Random() * 10.0 - 5.0);
    state.directionsDirty = false;
}

// Gives a zero vector until the effect has been applied to the text, and for an index past its
// end.
KRT_Vector3D KRT_TextFxExplode::GetDirection(const KRT_TextContainer& textContainer,
                                             size_t index) const {
    const auto* state = static_cast<const ExplodeState*>(FindState(textContainer));
    if (!state || index >= state->directions.size())
        return KRT_Vector3D(0.0f, 0.0f, 0.0f);
    return state->directions[index];
}

void KRT_TextFxExplode::ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character,
                                               int32_t index, double amount) {
    const ExplodeState& state = CurrentState<ExplodeState>();
    if (index < 0 || static_cast<size_t>(index) >= state.directions.size())
        return;
    if (IsNewIndex(index)) {
        const auto k = static_cast<size_t>(index);
        // Strength 50 and amount 0.5 give t = 0.25. A direction of (0, 150, 0) then yields y =
        // 37.5, and gravity 1 takes off 1000 * 0.0625 = 62.5, leaving -25. The square bends the
        // path into a parabola.
        const double t = m_fStrength / 100.0 * amount;
        m_vLastPosition = state.directions[k] * static_cast<float>(t);
        if (m_fGravity != 0.0f)
            m_vLastPosition.y -= static_cast<float>(1000.0 * m_fGravity * t * t);
        if (m_bSpin)
            m_vLastRotation = state.spins[k] * static_cast<float>(m_fSpinAmount * t);
    }
    KRT_Transformation* const transformation = CharacterTransformation(character, true);
    if (!transformation)
        return;
    transformation->SetPositionRelative(m_vLastPosition);
    if (m_bSpin)
        transformation->SetRotationRelative(m_vLastRotation);
}
