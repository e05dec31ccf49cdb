#pragma once
// The framework of the timed text effects: an effect has a progress from 0 to 100, and from
// it every character of a text gets an amount between 0 (not started) and 1 (complete)
// according to an order, a soft or linear ramp and a band width. Each effect kind turns an
// amount into a change of one character container (ApplyEffectToCharacter).
//
// One effect may be referenced by several texts. What an effect remembers about a text
// (its start values, its length, whether it must be processed again, the buffers of the
// jitter and explode effects) is kept per text, keyed weakly by the text container, so that
// every text animates and texts of different lengths do not disturb each other.
//
// Random numbers come from the C library's process-wide generator (rand, srand), which the
// shuffled order and Explode reseed: scenes rely on that sequence. Effects run on the
// rendering thread only.
#include "text/KRT_ITextEffect.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class KRT_Container;
class KRT_Transformation;

class KRT_TextFxBase : public KRT_ITextEffect {
public:
    // Order modes.
    enum ORDER_MODE : int32_t {
        ORDER_LEFT_TO_RIGHT = 0,
        ORDER_RIGHT_TO_LEFT = 1,
        ORDER_SHUFFLED = 2,
        ORDER_ALL_AT_ONCE = 3,
        ORDER_BAND = 4,
        ORDER_CENTRE_OUT = 5,
        ORDER_EDGES_IN = 6,
    };

    KRT_TextFxBase();
    ~KRT_TextFxBase() override;

    // Codes 64 progress (with the needs-process flag), 65 band width, 66 band fill, 146
    // timing mode, 147 order mode, 148 soft ramp; any other code is the base's.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;

    virtual void DecreaseChildRef() {}
    virtual void IncreaseChildRef() {}
    void ApplyEffect(std::shared_ptr<KRT_TextContainer> textContainer) override;
    virtual bool CharacterIsAllowed(wchar_t c) const;
    // Applies amount to the character at text position index and to its shadow twin.
    virtual void ProcessCharacter(const KRT_TextContainer& textContainer, int32_t index,
                                  double amount);
    virtual void ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>& character,
                                        int32_t index, double amount) = 0;
    // Whether the text being applied must be processed this frame.
    virtual bool IsEffectNeedToProcess() const;

    // 1 at c = a falling to 0 at c = b along half a sine wave; a and b may come in either
    // order. 0 below the range, 1 above it or when a = b.
    static double SoftInterpolation(double a, double b, double c);

    // The record's fields. Setting the progress makes every text process again.
    void SetProgress(float progress);
    float GetProgress() const { return m_fProgress; }
    void SetTimingMode(int32_t mode) { m_iTimingMode = mode; }
    int32_t GetTimingMode() const { return m_iTimingMode; }
    void SetOrderMode(int32_t mode) { m_iOrderMode = mode; }
    int32_t GetOrderMode() const { return m_iOrderMode; }
    void SetSoftRamp(int32_t soft) { m_iSoftRamp = soft; }
    int32_t GetSoftRamp() const { return m_iSoftRamp; }
    void SetBandWidth(float width) { m_fBandWidth = width; }
    float GetBandWidth() const { return m_fBandWidth; }
    void SetBandFill(float fill) { m_fBandFill = fill; }
    float GetBandFill() const { return m_fBandFill; }
    void SetSeed(int32_t seed) { m_iSeed = seed; }
    int32_t GetSeed() const { return m_iSeed; }
    void SetSkipSpaces(bool skip) { m_bSkipSpaces = skip; }
    bool GetSkipSpaces() const { return m_bSkipSpaces; }
    void SetSkipLineFeeds(bool skip) { m_bSkipLineFeeds = skip; }
    bool GetSkipLineFeeds() const { return m_bSkipLineFeeds; }

    // The start values computed for a text (-1 for characters that are not allowed); empty
    // before the effect first ran on it.
    std::vector<double> GetStartValues(const KRT_TextContainer& textContainer) const;
    // Whether the next ApplyEffect on the text will process its characters.
    bool WillProcess(const KRT_TextContainer& textContainer) const;
    // Number of texts whose state the effect keeps.
    size_t GetTextStateCount() const { return m_textStates.size(); }

    // Whether an axis mode (0 to 6) moves axis 0 (x), 1 (y) or 2 (z); a mode outside 0 to 6
    // moves none.
    static bool AxisAffected(int32_t axisMode, int axis);
    // A number from the C library generator in [0, 1).
    static double Random();

protected:
    // What the effect remembers of one text.
    struct TextState {
        virtual ~TextState() = default;
        bool textDirty = true;
        bool orderDirty = true;
        bool needsProcess = true;
        int32_t lastTextLength = -1;
        std::vector<int32_t> shuffle;
        std::vector<bool> allowed; // per text position, as counted
        std::vector<double> startValues;
        double step = 0.0;
        int32_t allowedCount = 0;
        int32_t lastTiming = -1;
        int32_t lastOrder = -1;
        int32_t lastSeed = -1;
        int32_t lastSkipSpaces = -1;
        int32_t lastSkipLineFeeds = -1;
    };

    // A fresh state for a text the effect has not seen; effects with per-character buffers
    // extend it.
    virtual std::unique_ptr<TextState> NewTextState() const;
    // Runs before the amounts are computed, with the text's state and length: the jitter
    // effects and Explode size their buffers here.
    virtual void PrepareText(TextState& state, size_t length);
    // The state the effect keeps for a text; null before it first ran on it.
    const TextState* FindState(const KRT_TextContainer& textContainer) const;
    // The state of the text being applied; only valid inside ApplyEffect.
    template <typename State> State& CurrentState() const {
        return static_cast<State&>(*m_pCurrentState);
    }
    // Visits the state of every text (to raise a flag in all of them).
    template <typename State, typename Function> void ForEachTextState(Function function) {
        for (auto& entry : m_textStates)
            function(static_cast<State&>(*entry.second));
    }

    // The character's transformation, marked for a new matrix and, when asked, for scaling
    // and turning about its centre; null when the character has none.
    static KRT_Transformation*
    CharacterTransformation(const std::shared_ptr<KRT_Container>& character, bool centrePivot);

    // The value of a character is computed once per index, so that its shadow twin reuses
    // it; reset at every ApplyEffect.
    bool IsNewIndex(int32_t index);

    float m_fProgress = 0.0f;
    int32_t m_iTimingMode = 0;
    int32_t m_iOrderMode = 0;
    int32_t m_iSoftRamp = 0;
    float m_fBandWidth = 0.0f;
    float m_fBandFill = 0.0f;
    int32_t m_iSeed = 0;
    bool m_bSkipSpaces = false;
    bool m_bSkipLineFeeds = false;
    // Raised by a channel writing the progress; handed on to every text's state.
    bool m_bNeedsProcess = true;
    int32_t m_iLastCharacterIndex = -1;

private:
    using TextStates = std::map<std::weak_ptr<KRT_TextContainer>, std::unique_ptr<TextState>,
                                std::owner_less<std::weak_ptr<KRT_TextContainer>>>;

    TextState& StateFor(const std::shared_ptr<KRT_TextContainer>& textContainer);
    void ComputeStartValues(TextState& state, const std::wstring& text) const;
    void ProcessCharacters(TextState& state, KRT_TextContainer& textContainer, size_t length);

    TextStates m_textStates;
    // Set only while a text is applied (or asked about by WillProcess).
    mutable TextState* m_pCurrentState = nullptr;
};
