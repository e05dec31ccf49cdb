#pragma once
// Lets the alpha of every character wander randomly, every frame, within limits that
// widen with the character's amount.
#include "text/KRT_TextFxBase.h"

class KRT_TextFxJitterAlpha : public KRT_TextFxBase {
public:
    KRT_TOKEN GetObjectToken() const override { return TEXT_EFFECT_JITTERALPHA; }
    // Codes 67 low, 68 high, 69 step; the framework's codes otherwise.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;
    void ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character, int32_t index,
                                double amount) override;
    // Moves every frame.
    bool IsEffectNeedToProcess() const override { return true; }

    // A word of the record that the effect keeps and does not use.
    void SetSetting(int32_t setting) { m_iSetting = setting; }
    int32_t GetSetting() const { return m_iSetting; }
    void SetLow(float low) { m_fLow = low; }
    float GetLow() const { return m_fLow; }
    void SetHigh(float high) { m_fHigh = high; }
    float GetHigh() const { return m_fHigh; }
    void SetStep(float step) { m_fStep = step; }
    float GetStep() const { return m_fStep; }

protected:
    std::unique_ptr<TextState> NewTextState() const override;
    void PrepareText(TextState& state, size_t length) override;

private:
    struct JitterState : TextState {
        std::vector<float> values;
        int64_t lastLength = -1;
    };

    int32_t m_iSetting = 0;
    float m_fLow = 0.0f;
    float m_fHigh = 0.0f;
    float m_fStep = 0.0f;
};
