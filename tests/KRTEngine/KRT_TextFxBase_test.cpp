/*
 * Tests the shared machinery of the text effects: how progress, order, timing and ramp become one
 * amount per character, and when that work is done again. A probe effect records the amounts it is
 * handed and counts the characters that reach it. The usual path is to build a text, configure a
 * probe, call ApplyEffect and then compare the recorded amounts or GetStartValues, which is read
 * after ApplyEffect here. Later tests keep one effect for several frames or several texts to pin
 * down what is cached per text. The shuffled order is checked against a Python script that draws
 * from the same C library generator.
 */
#include "text/KRT_TextFxBase.h"

#include "PythonOracle.h"
#include "TextFxTestText.h"

#include "text/KRT_TextFxAlpha.h"
#include "text/KRT_TextFxExplode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace KRT_TextFxBase_test {

namespace {

using quelm::test::MakeTestText;
using quelm::test::TestText;

// Records the amount of every text position the framework processes.
class ProbeEffect : public KRT_TextFxBase {
public:
    KRT_TOKEN GetObjectToken() const override { return TEXT_EFFECT_ALPHA; }
    // Overwrites the entry on each call, so the map holds the amounts of the latest processed
    // frame. The call is then handed on to the base class so that the framework's own handling
    // still runs.
    void ProcessCharacter(const KRT_TextContainer& text, int32_t index, double amount) override {
        m_amounts[index] = amount;
        KRT_TextFxBase::ProcessCharacter(text, index, amount);
    }
    // Counts calls and leaves the container untouched. The counter is never reset, so a test with
    // several frames has to compare running totals.
    void ApplyEffectToCharacter(const std::shared_ptr<KRT_Container>&, int32_t, double) override {
        ++m_characterCalls;
    }

    std::map<int32_t, double> m_amounts;
    int m_characterCalls = 0;
};

// The cases fill this struct by position, so the order of the fields matters: {0, 4, 0, 2.0f,
// 50.0f} means timing 0, order 4, no soft ramp, band width 2 and band fill 50. Moving a field
// would silently change the cases.
struct Settings {
    int32_t timing = 0;
    int32_t order = 0;
    int32_t soft = 0;
    float band = 1.0f;
    float fill = 0.0f;
    bool skipSpaces = false;
};

// Sets everything before the first ApplyEffect, so the first frame already sees the complete
// configuration. A test that changes a setting afterwards is therefore testing the reaction to
// that change.
std::shared_ptr<ProbeEffect> MakeProbe(const Settings& s, float progress) {
    auto probe = std::make_shared<ProbeEffect>();
    probe->SetTimingMode(s.timing);
    probe->SetOrderMode(s.order);
    probe->SetSoftRamp(s.soft);
    probe->SetBandWidth(s.band);
    probe->SetBandFill(s.fill);
    probe->SetSkipSpaces(s.skipSpaces);
    probe->SetProgress(progress);
    return probe;
}

// Turns the sparse map into one value per position. A position that was never processed becomes
// -99, which no expected amount comes near, so it fails the comparison instead of passing as 0.
std::vector<double> Amounts(const ProbeEffect& probe, size_t length) {
    std::vector<double> amounts;
    for (size_t i = 0; i < length; ++i) {
        const auto found = probe.m_amounts.find(static_cast<int32_t>(i));
        amounts.push_back(found == probe.m_amounts.end() ? -99.0 : found->second);
    }
    return amounts;
}

// 0.5 + 0.5 sin(t pi + pi / 2) written as the cosine it is.
double SoftAt(double share) {
    // The share is the part of the ramp still to run, so 0 gives 1 and 1 gives 0. A linear amount
    // of 0.8333 leaves a share of 0.1667, and the soft amount is 0.5 + 0.5 cos(30 degrees), about
    // 0.933.
    return 0.5 + 0.5 * std::cos(share * std::numbers::pi);
}

TEST(TextFxFramework, AmountsByOrderTimingAndRamp) {
    // This is 99.9999 / 3, the ramp width for three characters at band width 1. The linear amounts
    // at progress 50 fit ramps beginning at 22.2222, 44.4444 and 66.6666: the first has run
    // 27.7778 of 33.3333, which is 0.8333, the second 5.5556, which is 0.1667, and the third has
    // not begun.
    const double third = 33.3333;
    // In the band case at progress 45 the distances to the centres are 25, 5 and 15. The first
    // lies beyond the outer 20 and gives 0, the second lies within the inner 10 and gives 1, and
    // the third gives (20 - 15) / (20 - 10) = 0.5.
    const struct Case {
        const char* name;
        std::wstring text;
        Settings setup;
        float progress;
        std::vector<double> amounts;
    } cases[] = {
        {"left to right, linear", L"ABC", {}, 50.0f, {0.8333, 0.1667, 0.0}},
        {"left to right, soft",
         L"ABC",
         {0, 0, 1},
         50.0f,
         {SoftAt(5.5555 / third), SoftAt(27.7777 / third), 0.0}},
        {"progress 0", L"ABC", {}, 0.0f, {0.0, 0.0, 0.0}},
        {"progress 100", L"ABC", {}, 100.0f, {1.0, 1.0, 1.0}},
        {"progress 120 is 100", L"ABC", {}, 120.0f, {1.0, 1.0, 1.0}},
        {"right to left", L"ABC", {0, 1}, 50.0f, {0.0, 0.1667, 0.8333}},
        {"all at once", L"ABC", {0, 3}, 25.0f, {0.25, 0.25, 0.25}},
        {"all at once above 100", L"ABC", {2, 3}, 130.0f, {1.0, 1.0, 1.0}},
        // Band: step 100 / (3 + 2) = 20, outer 20, inner 10, centres 20, 40, 60.
        {"band", L"ABC", {0, 4, 0, 2.0f, 50.0f}, 45.0f, {0.0, 1.0, 0.5}},
        {"skipped space is complete", L"A B", {0, 0, 0, 1.0f, 0.0f, true}, 0.0f, {0.0, 1.0, 0.0}},
        // Each character has its own 10 units: the total is 3 x 9.9999 and the ramp is
        // scaled to it (values from the formula worked by hand).
        {"timing by character", L"ABC", {1, 0}, 15.0f, {0.4833, 0.5167, 0.55}},
        // No allowed character: a total of 0 leaves every character complete.
        {"nothing allowed", L"  ", {1, 0, 0, 1.0f, 0.0f, true}, 50.0f, {1.0, 1.0}},
        {"band of no slots", L"ABC", {0, 4, 0, -3.0f, 50.0f}, 50.0f, {0.0, 0.0, 0.0}},
        {"ramp of no width", L"ABC", {0, 0, 0, 0.0f}, 50.0f, {1.0, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestText text = MakeTestText(c.text);
        const auto probe = MakeProbe(c.setup, c.progress);
        probe->ApplyEffect(text.text);
        const std::vector<double> amounts = Amounts(*probe, c.text.size());
        ASSERT_EQ(amounts.size(), c.amounts.size());
        for (size_t i = 0; i < amounts.size(); ++i) {
            // Several cases bring a divisor down to zero: a total of 0, a ramp of width 0, and a
            // band width of -3 with three characters, where 3 + (-3) = 0. The separate check names
            // a NaN as such rather than reporting it as a missed tolerance.
            EXPECT_FALSE(std::isnan(amounts[i])) << i;
            EXPECT_NEAR(amounts[i], c.amounts[i], 1e-4) << "position " << i;
        }
    }
}

TEST(TextFxFramework, StartValuesByOrder) {
    // One slot for four characters, 24.999975. The total is 99.9999 rather than 100, so the last
    // start in order 0 is 99.9999.
    const double w = 99.9999 / 4;
    // Order 5 gives 2w times the distance from index 2, so the starts grow from the middle
    // outwards. Order 6 is 99.9999 minus that, so the ends come first: 0, 2w, 4w, 2w. Order 7
    // still gets start values, although no character is processed in that order.
    const struct Case {
        int32_t order;
        std::vector<double> starts;
    } cases[] = {
        {0, {w, 2 * w, 3 * w, 4 * w}},
        {1, {4 * w, 3 * w, 2 * w, w}},
        {3, {99.9999, 99.9999, 99.9999, 99.9999}},
        {4, {99.9999, 99.9999, 99.9999, 99.9999}},
        {5, {4 * w, 2 * w, 0.0, 2 * w}},
        {6, {99.9999 - 4 * w, 99.9999 - 2 * w, 99.9999, 99.9999 - 2 * w}},
        {7, {0.0, w, 2 * w, 3 * w}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        const TestText text = MakeTestText(L"ABCD");
        Settings setup;
        setup.order = c.order;
        const auto probe = MakeProbe(setup, 0.0f);
        probe->ApplyEffect(text.text);
        const std::vector<double> starts = probe->GetStartValues(*text.text);
        ASSERT_EQ(starts.size(), c.starts.size());
        for (size_t i = 0; i < starts.size(); ++i)
            EXPECT_NEAR(starts[i], c.starts[i], 1e-9) << i;
    }
}

TEST(TextFxFramework, SkippedSpaceHasNoStartAndIsAlwaysComplete) {
    const TestText text = MakeTestText(L"A B");
    for (float progress : {0.0f, 50.0f, 100.0f}) {
        // A new probe for each progress starts its counter at 0, which is why the expected count
        // stays at 2 rather than adding up over the loop.
        Settings setup;
        setup.skipSpaces = true;
        const auto probe = MakeProbe(setup, progress);
        probe->ApplyEffect(text.text);
        EXPECT_EQ(probe->GetStartValues(*text.text).at(1), -1.0);
        // The map's at() throws for a missing key, so this also requires that the skipped position
        // was processed and not merely left out.
        EXPECT_EQ(probe->m_amounts.at(1), 1.0) << progress;
        // The space has no container: only A and B reach the effect.
        EXPECT_EQ(probe->m_characterCalls, 2);
    }
}

// The skip flags count when the text is counted: a flag changed later, with a new order,
// numbers only the characters that were counted.
TEST(TextFxFramework, SkipFlagChangedAloneKeepsTheCountedCharacters) {
    const TestText text = MakeTestText(L"A B");
    Settings settings;
    settings.order = 2;
    settings.skipSpaces = true;
    const auto probe = MakeProbe(settings, 50.0f);
    // This frame counts the text with spaces skipped, leaving two characters to be numbered.
    probe->ApplyEffect(text.text);
    probe->SetSkipSpaces(false);
    probe->SetOrderMode(1);
    probe->ApplyEffect(text.text);
    // Going to order 1 and back to order 2, with a frame after each change, makes the order be
    // computed anew while the flag is already off. The space must still keep its start of -1.
    probe->SetOrderMode(2);
    probe->ApplyEffect(text.text);
    const std::vector<double> starts = probe->GetStartValues(*text.text);
    ASSERT_EQ(starts.size(), 3u);
    EXPECT_EQ(starts[1], -1.0);
    // A shuffled start is (t + 1) times the slot width with t at least 0, so a counted character
    // has a start above 0 wherever the shuffle puts it.
    EXPECT_GT(starts[0], 0.0);
    EXPECT_GT(starts[2], 0.0);
}

TEST(TextFxFramework, OrderAboveSixProcessesNothingButIsDone) {
    const TestText text = MakeTestText(L"ABC");
    Settings setup;
    setup.order = 7;
    const auto probe = MakeProbe(setup, 50.0f);
    // The effect reports work to do before the frame and none after it. An order without any
    // processing must still mark the text as done, or it would be asked for again every frame.
    EXPECT_TRUE(probe->WillProcess(*text.text));
    probe->ApplyEffect(text.text);
    EXPECT_TRUE(probe->m_amounts.empty());
    EXPECT_EQ(probe->m_characterCalls, 0);
    EXPECT_FALSE(probe->WillProcess(*text.text));
}

TEST(TextFxFramework, UnchangedProgressCostsNothingAndAnimatedProgressProcessesAgain) {
    const TestText text = MakeTestText(L"ABC");
    const auto probe = MakeProbe(Settings{}, 50.0f);
    probe->ApplyEffect(text.text);
    EXPECT_EQ(probe->m_characterCalls, 3);
    probe->ApplyEffect(text.text);
    EXPECT_EQ(probe->m_characterCalls, 3);

    // A channel writes through the address and raises the flag it was handed.
    void* value = nullptr;
    bool* changed = nullptr;
    // Code 64 hands out the progress field itself together with its change flag. Writing the value
    // bypasses SetProgress, so the raised flag is what tells the effect to process again.
    probe->GetDataPointer(64, value, changed);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(changed, nullptr);
    *static_cast<float*>(value) = 100.0f;
    *changed = true;
    probe->ApplyEffect(text.text);
    // The counter runs on from 3, so 6 means that all three characters were processed exactly once
    // more.
    EXPECT_EQ(probe->m_characterCalls, 6);
    EXPECT_EQ(probe->m_amounts.at(0), 1.0);
}

TEST(TextFxFramework, DataPointerCodes) {
    ProbeEffect probe;
    // Of these codes only 64 comes with a change flag; the others give an address and leave the
    // flag pointer null, so a caller has to check it before writing through it.
    const struct Case {
        uint32_t code;
        const void* field;
        bool flag;
    } cases[] = {
        {64, nullptr, true},   {65, nullptr, false},  {66, nullptr, false},
        {146, nullptr, false}, {147, nullptr, false}, {148, nullptr, false},
    };
    for (const Case& c : cases) {
        void* value = nullptr;
        bool* changed = nullptr;
        probe.GetDataPointer(c.code, value, changed);
        EXPECT_NE(value, nullptr) << c.code;
        EXPECT_EQ(changed != nullptr, c.flag) << c.code;
    }
    // Both pointers start out non-null so that the null results prove GetDataPointer cleared them
    // for an unknown code.
    void* value = &probe;
    bool* changed = reinterpret_cast<bool*>(&probe);
    probe.GetDataPointer(67, value, changed);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(changed, nullptr);
}

TEST(TextFxFramework, SoftInterpolation) {
    // Within the range the result falls from 1 at a to 0 at b, so 3 between 2 and 4 gives 0.5, and
    // reversed bounds work too. Outside it the values are 0 below and 1 above, the opposite of the
    // nearer end. Equal bounds give 1 instead of dividing by zero.
    const struct Case {
        double a, b, c, expected;
    } cases[] = {
        {0.0, 1.0, -0.1, 0.0}, {0.0, 1.0, 1.1, 1.0}, {1.0, 1.0, 1.0, 1.0}, {0.0, 1.0, 0.0, 1.0},
        {0.0, 1.0, 1.0, 0.0},  {1.0, 0.0, 0.5, 0.5}, {2.0, 4.0, 3.0, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(KRT_TextFxBase::SoftInterpolation(c.a, c.b, c.c), c.expected, 1e-12)
            << c.a << " " << c.b << " " << c.c;
}

// The shuffled order follows the C library generator seeded with the effect's seed; the
// oracle draws the same sequence through Python's ctypes.
std::vector<double> ShuffledStarts(int seed, int count) {
    // The C library's rand() stays below 2^31, so j runs from 0 to n - 2: with n = 7 a draw of
    // 2^30 gives 6 / 2 = 3. The swaps must happen in this order, since each one works on the table
    // left by the last. Python's repr prints the doubles without losing precision.
    std::ostringstream script;
    script << "import ctypes\n"
              "libc = ctypes.CDLL('libc.so.6')\n"
              "n = "
           << count << "\nlibc.srand(" << seed
           << ")\n"
              "table = list(range(n))\n"
              "for k in range(n):\n"
              "    j = (n - 1) * libc.rand() // 2**31\n"
              "    table[k], table[j] = table[j], table[k]\n"
              "w = 99.9999 / n\n"
              "print(' '.join(repr((t + 1) * w) for t in table))\n";
    std::istringstream out(quelm::test::RunPython(script.str()));
    std::vector<double> starts;
    for (double v; out >> v;)
        starts.push_back(v);
    return starts;
}

TEST(TextFxFramework, ShuffledOrderFollowsTheSeedUntilTheOrderIsRecomputed) {
    const TestText text = MakeTestText(L"ABCDEFG");
    Settings setup;
    setup.order = 2;
    const auto probe = MakeProbe(setup, 50.0f);
    probe->SetSeed(7);
    probe->ApplyEffect(text.text);
    const std::vector<double> seven = ShuffledStarts(7, 7);
    const std::vector<double> first = probe->GetStartValues(*text.text);
    ASSERT_EQ(first.size(), seven.size());
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_NEAR(first[i], seven[i], 1e-9) << i;

    // The seed alone does not recompute the order.
    probe->SetSeed(99);
    // The new progress forces another frame, which shows that the order survives normal processing
    // and not just an idle call.
    probe->SetProgress(60.0f);
    probe->ApplyEffect(text.text);
    EXPECT_EQ(probe->GetStartValues(*text.text), first);

    // A change of order mode does.
    probe->SetOrderMode(0);
    probe->ApplyEffect(text.text);
    probe->SetOrderMode(2);
    probe->ApplyEffect(text.text);
    const std::vector<double> ninetyNine = ShuffledStarts(99, 7);
    const std::vector<double> again = probe->GetStartValues(*text.text);
    for (size_t i = 0; i < again.size(); ++i)
        EXPECT_NEAR(again[i], ninetyNine[i], 1e-9) << i;
}

// One effect referenced by two texts animates both, each with its own start values.
TEST(TextFxFramework, SharedEffectAnimatesEveryText) {
    const TestText shortText = MakeTestText(L"AB");
    const TestText longText = MakeTestText(L"ABCDE");
    auto alpha = std::make_shared<KRT_TextFxAlpha>();
    alpha->SetOrderMode(3);
    alpha->SetFromAlpha(0.0f);
    alpha->SetToAlpha(100.0f);
    // With all characters at once the amount is 0.4, so a blend from 0 to 100 percent gives an
    // alpha of 0.4 in both texts, whatever their length.
    alpha->SetProgress(40.0f);
    alpha->ApplyEffect(shortText.text);
    alpha->ApplyEffect(longText.text);
    for (const TestText* t : {&shortText, &longText})
        for (const auto& c : t->characters)
            EXPECT_FLOAT_EQ(c.alpha->GetAlpha(), 0.4f);
    EXPECT_EQ(alpha->GetStartValues(*shortText.text).size(), 2u);
    EXPECT_EQ(alpha->GetStartValues(*longText.text).size(), 5u);

    // The next frames with the progress animated reach both texts again.
    void* value = nullptr;
    bool* changed = nullptr;
    alpha->GetDataPointer(64, value, changed);
    *static_cast<float*>(value) = 80.0f;
    *changed = true;
    // The flag was raised once for two texts. Processing the short text must not use it up, or the
    // long one would stay at 0.4.
    alpha->ApplyEffect(shortText.text);
    alpha->ApplyEffect(longText.text);
    for (const TestText* t : {&shortText, &longText})
        for (const auto& c : t->characters)
            EXPECT_FLOAT_EQ(c.alpha->GetAlpha(), 0.8f);
    EXPECT_EQ(alpha->GetTextStateCount(), 2u);
}

// Explode shared by texts of different lengths keeps each text's directions: frames after
// the first neither reseed the generator nor move a direction.
TEST(TextFxFramework, SharedExplodeKeepsDirectionsPerText) {
    const TestText shortText = MakeTestText(L"ABC");
    const TestText longText = MakeTestText(L"ABCDEFG");
    auto explode = std::make_shared<KRT_TextFxExplode>();
    explode->SetOrderMode(3);
    explode->SetAxisMode(6);
    explode->SetSpread(90.0f);
    explode->SetSpeed(1.0f);
    explode->SetStrength(100.0f);
    explode->SetProgress(100.0f);
    explode->ApplyEffect(shortText.text);
    explode->ApplyEffect(longText.text);
    const KRT_Vector3D shortFirst = explode->GetDirection(*shortText.text, 0);
    const KRT_Vector3D longFirst = explode->GetDirection(*longText.text, 0);
    // Seeded alike, both texts begin with the same direction.
    EXPECT_EQ(shortFirst, longFirst);
    // Index 6 exists only in the longer text, so its direction would be lost if the
    // three-character text shared or resized the same storage.
    const KRT_Vector3D longLast = explode->GetDirection(*longText.text, 6);

    // Takes the first number of a known seed and then seeds again, so the generator stands just
    // before that number. If a frame below reseeds or draws, the next rand() no longer returns it.
    std::srand(4242);
    const int expected = std::rand();
    std::srand(4242);
    for (int frame = 0; frame < 3; ++frame) {
        // The progress differs in each frame, so the effect really runs and does not skip the text
        // as unchanged.
        explode->SetProgress(50.0f + frame);
        explode->ApplyEffect(shortText.text);
        explode->ApplyEffect(longText.text);
    }
    EXPECT_EQ(std::rand(), expected) << "a steady frame must not reseed the generator";
    EXPECT_EQ(explode->GetDirection(*shortText.text, 0), shortFirst);
    EXPECT_EQ(explode->GetDirection(*longText.text, 6), longLast);
}

TEST(TextFxFramework, StateOfAGoneTextIsDropped) {
    auto alpha = std::make_shared<KRT_TextFxAlpha>();
    {
        // The text is destroyed at the end of this block. The next ApplyEffect, on another text,
        // has to leave one state and not two.
        const TestText gone = MakeTestText(L"AB");
        alpha->ApplyEffect(gone.text);
    }
    const TestText kept = MakeTestText(L"ABC");
    alpha->ApplyEffect(kept.text);
    EXPECT_EQ(alpha->GetTextStateCount(), 1u);
}

TEST(TextFxFramework, AxisModes) {
    // The columns are modes 0 to 6: x, y, z, xy, xz, yz and xyz. Mode 4, for example, is true for
    // x and z only.
    const bool x[] = {true, false, false, true, true, false, true};
    const bool y[] = {false, true, false, true, false, true, true};
    const bool z[] = {false, false, true, false, true, true, true};
    for (int32_t mode = 0; mode < 7; ++mode) {
        EXPECT_EQ(KRT_TextFxBase::AxisAffected(mode, 0), x[mode]) << mode;
        EXPECT_EQ(KRT_TextFxBase::AxisAffected(mode, 1), y[mode]) << mode;
        EXPECT_EQ(KRT_TextFxBase::AxisAffected(mode, 2), z[mode]) << mode;
    }
    // Modes outside 0 to 6 affect no axis. The extreme integers guard against arithmetic or table
    // lookups on an unchecked mode.
    for (int32_t mode : {-1, 7, INT32_MAX, INT32_MIN})
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_FALSE(KRT_TextFxBase::AxisAffected(mode, axis)) << mode;
}

} // namespace

} // namespace KRT_TextFxBase_test
