/*
 * Turns one progress value into an amount for each character of a text and hands it to the derived
 * effect. ApplyEffect keeps a TextState per text container, lets the effect prepare it, refreshes
 * counts and start values when the text or the ordering changed, and then runs ProcessCharacters.
 * That works out the amounts from progress, band width and order mode, and ProcessCharacter passes
 * them to ApplyEffectToCharacter for the character and its shadow. m_pCurrentState points at the
 * state of the text being handled, and m_iLastCharacterIndex lets character and shadow share one
 * computed value.
 */
#include "text/KRT_TextFxBase.h"

#include "scene/KRT_Container.h"
#include "scene/KRT_Transformation.h"
#include "text/KRT_TextContainer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <numeric>

namespace {

// The step of the start values when the whole progress is shared among the characters,
// and the one of the timing that gives each character its own 10 units.
constexpr double kFullRange = 99.9999;
constexpr double kCharacterRange = 9.9999;
constexpr double kTwoPow31 = 2147483648.0;

// Which axes an axis mode moves: x for 0, 3, 4, 6; y for 1, 3, 5, 6; z for 2, 4, 5, 6.
constexpr std::array<std::array<bool, 3>, 7> kAxisModes = {{
    {true, false, false},
    {false, true, false},
    {false, false, true},
    {true, true, false},
    {true, false, true},
    {false, true, true},
    {true, true, true},
}};

// |trunc(x)|: the distance from the middle, in whole characters.
double WholeDistance(double x) {
    return std::fabs(std::trunc(x));
}

} // namespace

KRT_TextFxBase::KRT_TextFxBase() = default;

KRT_TextFxBase::~KRT_TextFxBase() = default;

// Progress is the one field here that comes with a changed flag. Timing and order get none, as
// ApplyEffect finds their change by comparing them with the values stored in the state.
void KRT_TextFxBase::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    changed = nullptr;
    switch (code) {
    case 64:
        value = &m_fProgress;
        changed = &m_bNeedsProcess;
        return;
    case 65:
        value = &m_fBandWidth;
        return;
    case 66:
        value = &m_fBandFill;
        return;
    case 146:
        value = &m_iTimingMode;
        return;
    case 147:
        value = &m_iOrderMode;
        return;
    case 148:
        value = &m_iSoftRamp;
        return;
    default:
        KRT_ITextEffect::GetDataPointer(code, value, changed);
    }
}

// The flag reaches the texts at the next ApplyEffect, which copies it into every known state.
void KRT_TextFxBase::SetProgress(float progress) {
    m_fProgress = progress;
    m_bNeedsProcess = true;
}

bool KRT_TextFxBase::CharacterIsAllowed(wchar_t c) const {
    if (c == L'\n' && m_bSkipLineFeeds)
        return false;
    if (c == L' ' && m_bSkipSpaces)
        return false;
    return true;
}

// Answers for the text being handled while m_pCurrentState is set, and for the effect as a whole
// otherwise.
bool KRT_TextFxBase::IsEffectNeedToProcess() const {
    return m_pCurrentState ? m_pCurrentState->needsProcess : m_bNeedsProcess;
}

// Modes outside 0 to 6 and axes outside 0 to 2 move nothing.
bool KRT_TextFxBase::AxisAffected(int32_t axisMode, int axis) {
    if (axisMode < 0 || axisMode >= static_cast<int32_t>(kAxisModes.size()) || axis < 0 || axis > 2)
        return false;
    return kAxisModes[static_cast<size_t>(axisMode)][static_cast<size_t>(axis)];
}

// Where RAND_MAX is 2^31 - 1, the result runs from 0 to just under 1.
double KRT_TextFxBase::Random() {
    return static_cast<double>(std::rand()) / kTwoPow31;
}

// Between a and b the result falls from 1 to 0 along half a cosine wave: a quarter of the way
// gives about 0.85, the middle 0.5. ProcessCharacters passes a c that lies inside the range.
double KRT_TextFxBase::SoftInterpolation(double a, double b, double c) {
    if (a > b)
        std::swap(a, b);
    if (c < a)
        return 0.0;
    if (c > b || a == b)
        return 1.0;
    return 0.5 + 0.5 * std::sin((c - a) * std::numbers::pi / (b - a) + std::numbers::pi / 2.0);
}

std::unique_ptr<KRT_TextFxBase::TextState> KRT_TextFxBase::NewTextState() const {
    return std::make_unique<TextState>();
}

// A hook for effects that keep more data per text. It runs at each ApplyEffect on a text, before
// the check whether anything has to be processed.
void KRT_TextFxBase::PrepareText(TextState&, size_t) {}

// The character and its shadow arrive one after the other with the same index, so an effect
// computes its value at the first and reuses it for the second.
bool KRT_TextFxBase::IsNewIndex(int32_t index) {
    if (index == m_iLastCharacterIndex)
        return false;
    m_iLastCharacterIndex = index;
    return true;
}

KRT_TextFxBase::TextState&
KRT_TextFxBase::StateFor(const std::shared_ptr<KRT_TextContainer>& textContainer) {
    // The weak key does not keep the text alive.
    const std::weak_ptr<KRT_TextContainer> key = textContainer;
    if (const auto found = m_textStates.find(key); found != m_textStates.end())
        return *found->second;
    // Texts that are gone leave their state behind; drop it before adding a new one.
    std::erase_if(m_textStates, [](const auto& entry) { return entry.first.expired(); });
    return *m_textStates.emplace(key, NewTextState()).first->second;
}

// Scans the entries, because a plain reference offers no shared pointer to look up by.
const KRT_TextFxBase::TextState*
KRT_TextFxBase::FindState(const KRT_TextContainer& textContainer) const {
    for (const auto& [key, state] : m_textStates)
        if (const std::shared_ptr<KRT_TextContainer> text = key.lock();
            text.get() == &textContainer)
            return state.get();
    return nullptr;
}

// Returns a copy, which is empty until the effect has been applied to the text.
std::vector<double> KRT_TextFxBase::GetStartValues(const KRT_TextContainer& textContainer) const {
    const TextState* state = FindState(textContainer);
    return state ? state->startValues : std::vector<double>();
}

// A text without a state has not been handled yet and counts as needing it.
bool KRT_TextFxBase::WillProcess(const KRT_TextContainer& textContainer) const {
    const TextState* state = FindState(textContainer);
    if (m_bNeedsProcess || !state)
        return true;
    // IsEffectNeedToProcess reads the state through m_pCurrentState, which is therefore set for
    // this one call and cleared again.
    m_pCurrentState = const_cast<TextState*>(state);
    const bool needed = IsEffectNeedToProcess();
    m_pCurrentState = nullptr;
    return needed;
}

void KRT_TextFxBase::ApplyEffect(std::shared_ptr<KRT_TextContainer> textContainer) {
    if (!textContainer)
        return;
    TextState& state = StateFor(textContainer);
    // One effect can serve several texts. Its own flag is copied to every state and then cleared,
    // so a text handled later still learns of the change. StateFor has to run first, or a new text
    // would be left out.
    if (m_bNeedsProcess) {
        for (auto& entry : m_textStates)
            entry.second->needsProcess = true;
        m_bNeedsProcess = false;
    }
    const std::wstring& text = textContainer->GetWText();
    const size_t length = text.size();
    // Without this reset a text of one character would end each pass on index 0 and begin the next
    // on 0, and IsNewIndex would let the old value stand.
    m_iLastCharacterIndex = -1;
    PrepareText(state, length);

    // A text that changed but kept its length gets here through textDirty alone.
    if (state.textDirty || static_cast<int64_t>(length) != state.lastTextLength) {
        state.lastSkipSpaces = m_bSkipSpaces ? 1 : 0;
        state.lastSkipLineFeeds = m_bSkipLineFeeds ? 1 : 0;
        state.lastTextLength = static_cast<int32_t>(std::min<size_t>(length, INT32_MAX));
        state.startValues.assign(length, 0.0);
        // Which characters take part is settled with the count, so that the order computed
        // later never numbers more characters than were counted.
        state.allowed.assign(length, false);
        for (size_t i = 0; i < length; ++i)
            state.allowed[i] = CharacterIsAllowed(text[i]);
        state.allowedCount =
            static_cast<int32_t>(std::count(state.allowed.begin(), state.allowed.end(), true));
        // The start values were just set to 0; a timing of -1 differs from the mode compared below
        // and so has them computed again.
        state.lastTiming = -1;
        state.textDirty = false;
    }
    if (state.orderDirty || m_iTimingMode != state.lastTiming || m_iOrderMode != state.lastOrder) {
        ComputeStartValues(state, text);
        state.orderDirty = false;
    }

    m_pCurrentState = &state;
    if (IsEffectNeedToProcess()) {
        ProcessCharacters(state, *textContainer, length);
        state.needsProcess = false;
    }
    m_pCurrentState = nullptr;
}

// Gives each participating character the point in the progress at which its turn comes. With
// timing mode 0 and four such characters the step is about 25, so left to right yields 25, 50, 75
// and 100, and right to left the reverse.
void KRT_TextFxBase::ComputeStartValues(TextState& state, const std::wstring& text) const {
    state.lastTiming = m_iTimingMode;
    state.lastOrder = m_iOrderMode;
    state.lastSeed = m_iSeed;
    const int32_t allowed = state.allowedCount;
    const double w = (m_iTimingMode == 0 && allowed >= 1) ? kFullRange / allowed : kCharacterRange;
    state.step = w;

    if (m_iOrderMode == ORDER_SHUFFLED) {
        // Seeding right before the draws makes one seed give the same order each time with a given
        // C library.
        std::srand(static_cast<unsigned int>(m_iSeed));
        state.shuffle.resize(static_cast<size_t>(allowed));
        std::iota(state.shuffle.begin(), state.shuffle.end(), 0);
        // The swap partner never reaches the last entry; scenes rely on that order. The
        // product is taken in 64 bits.
        const int64_t span = std::max<int64_t>(int64_t{allowed} - 1, 0);
        for (size_t k = 0; k < state.shuffle.size(); ++k) {
            const auto partner = static_cast<size_t>(span * std::rand() / (int64_t{1} << 31));
            std::swap(state.shuffle[k], state.shuffle[partner]);
        }
    }

    int32_t j = 0;
    // Here i counts text positions and j the participating characters. A start of -1 marks a
    // character left out, and ProcessCharacters tests for it.
    for (size_t i = 0; i < text.size(); ++i) {
        if (!state.allowed[i]) {
            state.startValues[i] = -1.0;
            continue;
        }
        double start = 0.0;
        switch (m_iOrderMode) {
        case ORDER_LEFT_TO_RIGHT:
            start = (j + 1) * w;
            break;
        case ORDER_RIGHT_TO_LEFT:
            start = (allowed - j) * w;
            break;
        case ORDER_SHUFFLED:
            start = (state.shuffle[static_cast<size_t>(j)] + 1) * w;
            break;
        case ORDER_ALL_AT_ONCE:
        case ORDER_BAND:
            // In these two modes the value merely shows, by not being negative, that the character
            // takes part.
            start = kFullRange;
            break;
        case ORDER_CENTRE_OUT:
            // Four characters lie 2, 1, 0 and 1 from the middle; with a step of 25 they start at
            // 100, 50, 0 and 50.
            start = 2.0 * w * WholeDistance(allowed * 0.5 - j);
            break;
        case ORDER_EDGES_IN:
            // The same distances are counted down from the end, which gives about 0, 50, 100 and
            // 50.
            start = kFullRange - 2.0 * w * WholeDistance(allowed * 0.5 - j);
            break;
        default:
            start = j * w;
            break;
        }
        state.startValues[i] = start;
        ++j;
    }
}

void KRT_TextFxBase::ProcessCharacters(TextState& state, KRT_TextContainer& textContainer,
                                       size_t length) {
    const int32_t allowed = state.allowedCount;
    const double w = state.step;
    double progress = m_fProgress;
    // Progress is measured against total. With timing mode 1 that is the step times the number of
    // characters, so a longer text needs a larger progress to finish.
    double total = 100.0;
    if (m_iTimingMode == 0)
        progress = std::min(progress, 100.0);
    else if (m_iTimingMode == 1)
        total = allowed * w;
    const bool soft = m_iSoftRamp != 0;
    const auto at = [&state](size_t i) { return state.startValues[i]; };
    const auto index = [](size_t i) { return static_cast<int32_t>(i); };

    switch (m_iOrderMode) {
    case ORDER_LEFT_TO_RIGHT:
    case ORDER_RIGHT_TO_LEFT:
    case ORDER_SHUFFLED:
    case ORDER_CENTRE_OUT:
    case ORDER_EDGES_IN: {
        // The ramp is the stretch of progress over which one character goes from 0 to 1. A band
        // wider than the text is cut to the number of characters.
        double ramp = std::min<double>(m_fBandWidth, allowed) * w;
        // Without allowed characters the total is 0 and every character is complete.
        if (m_iTimingMode == 1 && total != 0.0)
            ramp = ramp * 100.0 / total;
        // This factor squeezes the completion points into the range from ramp to total, so a start
        // of 0 begins to move at progress 0 and a start equal to total completes at total.
        const double k = total != 0.0 ? (total - ramp) / total : 0.0;
        for (size_t i = 0; i < length; ++i) {
            const double start = at(i);
            double amount = 1.0;
            if (start >= 0.0) {
                // With four characters, a step of 25 and a band width of 1, ramp is 25 and k 0.75,
                // which puts completion at 43.75, 62.5, 81.25 and 100. Progress 50 then gives the
                // amounts 1, 0.5, 0 and 0.
                const double complete = total - (total - start) * k;
                if (complete > ramp + progress) {
                    amount = 0.0;
                } else if (progress > complete) {
                    amount = 1.0;
                } else {
                    const double x = complete - progress;
                    if (soft)
                        amount = SoftInterpolation(0.0, ramp, x);
                    else
                        amount = ramp != 0.0 ? 1.0 - x / ramp : 0.0;
                }
            }
            ProcessCharacter(textContainer, index(i), amount);
        }
        break;
    }
    case ORDER_ALL_AT_ONCE:
        for (size_t i = 0; i < length; ++i) {
            const double amount = (at(i) < 0.0 || progress > 100.0) ? 1.0 : progress / 100.0;
            ProcessCharacter(textContainer, index(i), amount);
        }
        break;
    case ORDER_BAND: {
        const double band = m_fBandWidth;
        const double fill = band * m_fBandFill / 100.0;
        const double slots = allowed + band;
        // Four characters and a band width of 1 share 100 among 5 slots, so step is 20, outer 10
        // and the centres are 10, 30, 50 and 70. With a fill of 0, progress 55 gives the third
        // character 0.5 and the others 0.
        const double step = slots != 0.0 ? total / slots : 0.0;
        const double outer = band * step / 2.0;
        const double inner = fill * step / 2.0;
        double centre = outer;
        for (size_t i = 0; i < length; ++i) {
            double amount = 1.0;
            if (at(i) >= 0.0) {
                // With a fill of 100 inner equals outer, and the first two tests settle the amount
                // before the division by their difference.
                const double d = std::fabs(centre - progress);
                if (d < inner)
                    amount = 1.0;
                else if (d >= outer)
                    amount = 0.0;
                else if (soft)
                    amount = SoftInterpolation(inner, outer, d);
                else
                    amount = 1.0 - (d - inner) / (outer - inner);
                // Characters left out take no slot, so the band spends no progress on them.
                centre += step;
            }
            ProcessCharacter(textContainer, index(i), amount);
        }
        break;
    }
    default:
        // Other order modes process no character.
        break;
    }
}

// The recompute flag is raised here on behalf of the caller, who changes the transformation
// afterwards. Null means that the character is missing or has no transformation.
KRT_Transformation*
KRT_TextFxBase::CharacterTransformation(const std::shared_ptr<KRT_Container>& character,
                                        bool centrePivot) {
    KRT_Transformation* const transformation =
        character ? character->GetTransformation().get() : nullptr;
    if (!transformation)
        return nullptr;
    transformation->SetRecomputeTransformationMatrixFlag(true);
    if (centrePivot)
        transformation->SetCenterPivot(true);
    return transformation;
}

// A position without a container, such as a blank that the list does not hold, is passed over.
void KRT_TextFxBase::ProcessCharacter(const KRT_TextContainer& textContainer, int32_t index,
                                      double amount) {
    if (index < 0)
        return;
    const auto position = static_cast<size_t>(index);
    if (const std::shared_ptr<KRT_Container> character =
            textContainer.GetCharacterContainer(position, true, false))
        ApplyEffectToCharacter(character, index, amount);
    if (!textContainer.HasShadow())
        return;
    if (const std::shared_ptr<KRT_Container> shadow =
            textContainer.GetCharacterContainer(position, true, true))
        ApplyEffectToCharacter(shadow, index, amount);
}
