#pragma once
// Throws the characters of a text apart: each flies along a random direction inside a
// cone (fixed until a direction parameter or the text length changes), optionally falling
// and spinning.
#include "math/KRT_Vector3D.h"
#include "text/KRT_TextFxBase.h"

class KRT_TextFxExplode : public KRT_TextFxBase {
public:
    KRT_TOKEN GetObjectToken() const override { return TEXT_EFFECT_EXPLODE; }
    // Codes 91 strength, 92 spread, 93 tilt x, 94 tilt z, 95 speed, 96 speed variation (92
    // to 96 with the directions-dirty flag), 97 gravity, 98 spin amount; the framework's
    // codes otherwise.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    void ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character, int32_t index,
                                double amount) override;

    void SetStrength(float percent) { m_fStrength = percent; }
    float GetStrength() const { return m_fStrength; }
    void SetSpread(float degrees) {
        m_fSpread = degrees;
        m_bDirectionsDirty = true;
    }
    float GetSpread() const { return m_fSpread; }
    void SetTiltX(float degrees) {
        m_fTiltX = degrees;
        m_bDirectionsDirty = true;
    }
    float GetTiltX() const { return m_fTiltX; }
    void SetTiltZ(float degrees) {
        m_fTiltZ = degrees;
        m_bDirectionsDirty = true;
    }
    float GetTiltZ() const { return m_fTiltZ; }
    void SetSpeed(float speed) {
        m_fSpeed = speed;
        m_bDirectionsDirty = true;
    }
    float GetSpeed() const { return m_fSpeed; }
    void SetSpeedVariation(float percent) {
        m_fSpeedVariation = percent;
        m_bDirectionsDirty = true;
    }
    float GetSpeedVariation() const { return m_fSpeedVariation; }
    void SetAxisMode(int32_t mode) {
        m_iAxisMode = mode;
        m_bDirectionsDirty = true;
    }
    int32_t GetAxisMode() const { return m_iAxisMode; }
    void SetGravity(float gravity) { m_fGravity = gravity; }
    float GetGravity() const { return m_fGravity; }
    void SetSpin(bool spin) { m_bSpin = spin; }
    bool GetSpin() const { return m_bSpin; }
    void SetSpinAmount(float amount) { m_fSpinAmount = amount; }
    float GetSpinAmount() const { return m_fSpinAmount; }

    // The direction of the character at text position index for a text (zero when the
    // effect has not run on it).
    KRT_Vector3D GetDirection(const KRT_TextContainer& textContainer, size_t index) const;

protected:
    std::unique_ptr<TextState> NewTextState() const override;
    void PrepareText(TextState& state, size_t length) override;

private:
    struct ExplodeState : TextState {
        std::vector<KRT_Vector3D> directions;
        std::vector<KRT_Vector3D> spins;
        int64_t lastLength = -1;
        bool directionsDirty = true;
        float lastSpread = 0.0f;
    };

    void ComputeDirections(ExplodeState& state) const;

    KRT_Vector3D m_vLastPosition{0.0f, 0.0f, 0.0f};
    KRT_Vector3D m_vLastRotation{0.0f, 0.0f, 0.0f};
    float m_fStrength = 0.0f;
    float m_fSpread = 0.0f;
    float m_fTiltX = 0.0f;
    float m_fTiltZ = 0.0f;
    float m_fSpeed = 0.0f;
    float m_fSpeedVariation = 0.0f;
    int32_t m_iAxisMode = 0;
    float m_fGravity = 0.0f;
    bool m_bSpin = false;
    float m_fSpinAmount = 0.0f;
    // Raised by a channel writing a direction parameter; handed on to every text's state.
    bool m_bDirectionsDirty = true;
};
