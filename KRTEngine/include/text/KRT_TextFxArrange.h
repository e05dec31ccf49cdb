#pragma once
// Places the characters of a text along a curve: around a circle, or along a damped sine
// wave whose points are spaced by arc length. It has no progress: the arrangement is
// computed again when one of its properties is animated, when the text is laid out again
// or when the text length changes, and left in place otherwise.
#include "math/KRT_Vector3D.h"
#include "text/KRT_ITextEffect.h"

#include <cstdint>
#include <vector>

class KRT_TextFxArrange : public KRT_ITextEffect {
public:
    enum ARRANGE_MODE : int32_t {
        ARRANGE_CIRCLE = 0,
        ARRANGE_WAVE = 1,
    };

    KRT_TOKEN GetObjectToken() const override { return TEXT_EFFECT_ARRANGE; }
    // Codes 82 to 90 give the field and the re-apply flag; any other code leaves both
    // outputs as the caller passed them.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    void ApplyEffect(std::shared_ptr<KRT_TextContainer> textContainer) override;
    // Places the character at text position index (and its shadow twin) at the current
    // position and rotation.
    void ApplyCurrentTransformation(size_t index, const KRT_TextContainer& textContainer);

    // The layout raises this after placing the characters again.
    void SetReApply() { m_bReApply = true; }
    bool GetReApply() const { return m_bReApply; }

    void SetAllPositionX(const float* values, uint32_t count);
    const std::vector<float>& GetAllPositionX() const { return m_positions; }
    void SetAllCharAdvance(const float* values, uint32_t count);
    const std::vector<float>& GetAllCharAdvance() const { return m_advances; }
    void SetShadowOffset(const KRT_Vector3D& offset) { m_vShadowOffset = offset; }
    const KRT_Vector3D& GetShadowOffset() const { return m_vShadowOffset; }

    void SetOffset(float percent) { m_fOffset = percent; }
    float GetOffset() const { return m_fOffset; }
    void SetSpacing(float percent) { m_fSpacing = percent; }
    float GetSpacing() const { return m_fSpacing; }
    void SetMode(int32_t mode) { m_iMode = mode; }
    int32_t GetMode() const { return m_iMode; }
    void SetDiameter(float diameter) { m_fDiameter = diameter; }
    float GetDiameter() const { return m_fDiameter; }
    void SetWaveLength(float percent) { m_fWaveLength = percent; }
    float GetWaveLength() const { return m_fWaveLength; }
    void SetPeriod(float period) { m_fPeriod = period; }
    float GetPeriod() const { return m_fPeriod; }
    void SetAmplitude(float percent) { m_fAmplitude = percent; }
    float GetAmplitude() const { return m_fAmplitude; }
    void SetPhase(float phase) { m_fPhase = phase; }
    float GetPhase() const { return m_fPhase; }
    void SetDamping(float damping) { m_fDamping = damping; }
    float GetDamping() const { return m_fDamping; }
    void SetFitToWidth(int32_t fit) { m_iFitToWidth = fit; }
    int32_t GetFitToWidth() const { return m_iFitToWidth; }
    // 1 mirrors the circle.
    void SetFlip(int32_t flip) { m_iFlip = flip; }
    int32_t GetFlip() const { return m_iFlip; }
    void SetTilt(float degrees) { m_fTilt = degrees; }
    float GetTilt() const { return m_fTilt; }
    void SetOrient(int32_t orient) { m_iOrient = orient; }
    int32_t GetOrient() const { return m_iOrient; }

    const KRT_Vector3D& GetCurrentPosition() const { return m_vCurrentPosition; }
    const KRT_Vector3D& GetCurrentRotation() const { return m_vCurrentRotation; }

private:
    void ArrangeOnCircle(size_t index, float smallest, float largest);
    // The wave walk carries the previous phase and height from one character to the next.
    void ArrangeOnWave(size_t index, float smallest, float largest, double& phase, double& height);
    // Rotation: with orient, a turn about z by degrees (mirrored when flipped) then the tilt
    // about x; without, the tilt alone when it is not 0.
    void Orient(double zDegrees);
    float PositionAt(size_t index) const;
    float AdvanceAt(size_t index) const;

    float m_fOffset = 0.0f;
    float m_fSpacing = 0.0f;
    int32_t m_iMode = 0;
    float m_fDiameter = 0.0f;
    float m_fWaveLength = 0.0f;
    float m_fPeriod = 0.0f;
    float m_fAmplitude = 0.0f;
    float m_fPhase = 0.0f;
    float m_fDamping = 0.0f;
    int32_t m_iFitToWidth = 0;
    int32_t m_iFlip = 0;
    float m_fTilt = 0.0f;
    int32_t m_iOrient = 0;
    int64_t m_iLastTextLength = -1;
    // Counts of the arrays the scene file stored; 0 means "compute from the layout".
    uint32_t m_uiStoredPositionCount = 0;
    uint32_t m_uiStoredAdvanceCount = 0;
    std::vector<float> m_positions;
    std::vector<float> m_advances;
    KRT_Vector3D m_vShadowOffset{0.0f, 0.0f, 0.0f};
    KRT_Vector3D m_vCurrentPosition{0.0f, 0.0f, 0.0f};
    KRT_Vector3D m_vCurrentRotation{0.0f, 0.0f, 0.0f};
    bool m_bReApply = true;
};
