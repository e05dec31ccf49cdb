#pragma once
// Lets every character wander randomly about where the layout put it, every frame, within
// limits that widen with the character's amount.
#include "math/KRT_Vector3D.h"
#include "text/KRT_TextFxBase.h"

class KRT_TextFxJitterPos : public KRT_TextFxBase {
public:
    KRT_TOKEN GetObjectToken() const override { return TEXT_EFFECT_JITTERPOS; }
    // Codes 79/80/81 limit x/y/z, 70/71/72 step x/y/z, 145 uniform limit, 69 uniform step;
    // the framework's codes otherwise.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    void ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character, int32_t index,
                                double amount) override;
    // Moves every frame.
    bool IsEffectNeedToProcess() const override { return true; }

    void SetAxisMode(int32_t mode) { m_iAxisMode = mode; }
    int32_t GetAxisMode() const { return m_iAxisMode; }
    void SetUniform(int32_t uniform) { m_iUniform = uniform; }
    int32_t GetUniform() const { return m_iUniform; }
    void SetUniformLimit(float limit) { m_fUniformLimit = limit; }
    float GetUniformLimit() const { return m_fUniformLimit; }
    void SetUniformStep(float step) { m_fUniformStep = step; }
    float GetUniformStep() const { return m_fUniformStep; }
    // Axis 0 x, 1 y, 2 z.
    void SetLimit(int axis, float limit) { m_limit[static_cast<unsigned long>(axis)] = limit; }
    float GetLimit(int axis) const { return m_limit[static_cast<unsigned long>(axis)]; }
    void SetStep(int axis, float step) { m_step[static_cast<unsigned long>(axis)] = step; }
    float GetStep(int axis) const { return m_step[static_cast<unsigned long>(axis)]; }

protected:
    std::unique_ptr<TextState> NewTextState() const override;
    void PrepareText(TextState& state, size_t length) override;

private:
    struct JitterState : TextState {
        std::vector<KRT_Vector3D> offsets;
        int64_t lastLength = -1;
    };

    KRT_Vector3D m_limit{0.0f, 0.0f, 0.0f};
    KRT_Vector3D m_step{0.0f, 0.0f, 0.0f};
    float m_fUniformLimit = 0.0f;
    float m_fUniformStep = 0.0f;
    int32_t m_iAxisMode = 0;
    int32_t m_iUniform = 0;
};
