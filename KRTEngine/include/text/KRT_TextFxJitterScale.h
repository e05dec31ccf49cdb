#pragma once
// Lets the scaling of every character wander randomly, every frame, within limits that
// widen with the character's amount.
#include "math/KRT_Vector3D.h"
#include "text/KRT_TextFxBase.h"

#include <array>

class KRT_TextFxJitterScale : public KRT_TextFxBase {
public:
    KRT_TOKEN GetObjectToken() const override { return TEXT_EFFECT_JITTERSCALE; }
    // Codes 67/68/69 uniform low/high/step, 73/75/77 low x/y/z, 74/76/78 high x/y/z,
    // 70/71/72 step x/y/z; the framework's codes otherwise.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    void ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character, int32_t index,
                                double amount) override;
    // Moves every frame.
    bool IsEffectNeedToProcess() const override { return true; }

    // Words 0 and 1 of the record, which the effect keeps and does not use.
    void SetSetting(int which, int32_t setting) {
        m_settings[static_cast<size_t>(which)] = setting;
    }
    int32_t GetSetting(int which) const { return m_settings[static_cast<size_t>(which)]; }
    void SetAxisMode(int32_t mode) { m_iAxisMode = mode; }
    int32_t GetAxisMode() const { return m_iAxisMode; }
    void SetUniform(int32_t uniform) { m_iUniform = uniform; }
    int32_t GetUniform() const { return m_iUniform; }
    void SetUniformLow(float low) { m_fUniformLow = low; }
    float GetUniformLow() const { return m_fUniformLow; }
    void SetUniformHigh(float high) { m_fUniformHigh = high; }
    float GetUniformHigh() const { return m_fUniformHigh; }
    void SetUniformStep(float step) { m_fUniformStep = step; }
    float GetUniformStep() const { return m_fUniformStep; }
    // Axis 0 x, 1 y, 2 z.
    void SetLow(int axis, float low) { m_low[static_cast<unsigned long>(axis)] = low; }
    float GetLow(int axis) const { return m_low[static_cast<unsigned long>(axis)]; }
    void SetHigh(int axis, float high) { m_high[static_cast<unsigned long>(axis)] = high; }
    float GetHigh(int axis) const { return m_high[static_cast<unsigned long>(axis)]; }
    void SetStep(int axis, float step) { m_step[static_cast<unsigned long>(axis)] = step; }
    float GetStep(int axis) const { return m_step[static_cast<unsigned long>(axis)]; }

protected:
    std::unique_ptr<TextState> NewTextState() const override;
    void PrepareText(TextState& state, size_t length) override;

private:
    struct JitterState : TextState {
        std::vector<KRT_Vector3D> scales;
        int64_t lastLength = -1;
    };

    std::array<int32_t, 2> m_settings{};
    int32_t m_iAxisMode = 0;
    int32_t m_iUniform = 0;
    float m_fUniformLow = 0.0f;
    float m_fUniformHigh = 0.0f;
    float m_fUniformStep = 0.0f;
    KRT_Vector3D m_low{0.0f, 0.0f, 0.0f};
    KRT_Vector3D m_high{0.0f, 0.0f, 0.0f};
    KRT_Vector3D m_step{0.0f, 0.0f, 0.0f};
};
