#pragma once
// Scales the characters of a text from one scaling to another, on the axes its axis mode
// names, with one value for all of them or one per axis.
#include "math/KRT_Vector3D.h"
#include "text/KRT_TextFxBase.h"

#include <array>

class KRT_TextFxScale : public KRT_TextFxBase {
public:
    KRT_TOKEN GetObjectToken() const override { return TEXT_EFFECT_SCALE; }
    // Codes 67/68 uniform from/to, 73/75/77 from x/y/z, 74/76/78 to x/y/z; the framework's
    // codes otherwise.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    void ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character, int32_t index,
                                double amount) override;

    // Words 0 and 1 of the record, which the effect keeps and does not use.
    void SetSetting(int which, int32_t setting) {
        m_settings[static_cast<size_t>(which)] = setting;
    }
    int32_t GetSetting(int which) const { return m_settings[static_cast<size_t>(which)]; }
    void SetAxisMode(int32_t mode) { m_iAxisMode = mode; }
    int32_t GetAxisMode() const { return m_iAxisMode; }
    void SetUniform(int32_t uniform) { m_iUniform = uniform; }
    int32_t GetUniform() const { return m_iUniform; }
    void SetUniformFrom(float scale) { m_fUniformFrom = scale; }
    float GetUniformFrom() const { return m_fUniformFrom; }
    void SetUniformTo(float scale) { m_fUniformTo = scale; }
    float GetUniformTo() const { return m_fUniformTo; }
    // Axis 0 x, 1 y, 2 z.
    void SetFrom(int axis, float scale) { m_from[static_cast<unsigned long>(axis)] = scale; }
    float GetFrom(int axis) const { return m_from[static_cast<unsigned long>(axis)]; }
    void SetTo(int axis, float scale) { m_to[static_cast<unsigned long>(axis)] = scale; }
    float GetTo(int axis) const { return m_to[static_cast<unsigned long>(axis)]; }

private:
    std::array<int32_t, 2> m_settings{};
    int32_t m_iAxisMode = 0;
    int32_t m_iUniform = 0;
    float m_fUniformFrom = 0.0f;
    float m_fUniformTo = 0.0f;
    KRT_Vector3D m_from{0.0f, 0.0f, 0.0f};
    KRT_Vector3D m_to{0.0f, 0.0f, 0.0f};
    KRT_Vector3D m_vLastScale{1.0f, 1.0f, 1.0f};
};
