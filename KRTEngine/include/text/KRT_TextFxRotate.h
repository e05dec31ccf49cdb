#pragma once
// Turns the characters of a text about one axis from one angle to another (degrees).
#include "math/KRT_Vector3D.h"
#include "text/KRT_TextFxBase.h"

#include <array>

class KRT_TextFxRotate : public KRT_TextFxBase {
public:
    KRT_TOKEN GetObjectToken() const override { return TEXT_EFFECT_ROTATE; }
    // Codes 67 from angle, 68 to angle; the framework's codes otherwise.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    void ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character, int32_t index,
                                double amount) override;

    // Words 0 and 1 of the record, which the effect keeps and does not use.
    void SetSetting(int which, int32_t setting) {
        m_settings[static_cast<size_t>(which)] = setting;
    }
    int32_t GetSetting(int which) const { return m_settings[static_cast<size_t>(which)]; }
    // 0 x, 1 y, 2 z; any other axis turns nothing.
    void SetAxis(int32_t axis) { m_iAxis = axis; }
    int32_t GetAxis() const { return m_iAxis; }
    void SetFromAngle(float degrees) { m_fFrom = degrees; }
    float GetFromAngle() const { return m_fFrom; }
    void SetToAngle(float degrees) { m_fTo = degrees; }
    float GetToAngle() const { return m_fTo; }

private:
    std::array<int32_t, 2> m_settings{};
    int32_t m_iAxis = 0;
    float m_fFrom = 0.0f;
    float m_fTo = 0.0f;
    KRT_Vector3D m_vLastRotation{0.0f, 0.0f, 0.0f};
};
