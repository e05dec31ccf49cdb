/*
 * Tests what the individual text effects write to a character's alpha function, colour or
 * transformation. RunAt drives an effect with all characters at once, so the amount is simply
 * progress / 100 and the expected values can be worked out by hand at 0, 0.5 and 1. Effects with a
 * fixed result are compared with exact numbers, while the jitter effects are run for several
 * frames and checked against limits that widen with the amount. Where a text has shadow twins,
 * they are usually checked along with the characters.
 */
#include "TextFxTestText.h"

#include "text/KRT_TextFxAlpha.h"
#include "text/KRT_TextFxColor.h"
#include "text/KRT_TextFxExplode.h"
#include "text/KRT_TextFxJitterAlpha.h"
#include "text/KRT_TextFxJitterPos.h"
#include "text/KRT_TextFxJitterScale.h"
#include "text/KRT_TextFxRotate.h"
#include "text/KRT_TextFxScale.h"
#include "text/KRT_TextFxSize.h"
#include "text/KRT_TextFxSlide.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace KRT_TextFxEffects_test {

namespace {

using quelm::test::MakeTestText;
using quelm::test::TestCharacter;
using quelm::test::TestText;
using quelm::test::TestTextOptions;

// Order 3 gives every character the amount progress / 100: progress 0, 50 and 100 give the
// amounts 0, 0.5 and 1.
constexpr float kProgresses[] = {0.0f, 50.0f, 100.0f};

// Sets the order before the progress and applies last, so the frame sees both. The jitter tests
// call this repeatedly with the same progress and still expect new values.
void RunAt(KRT_TextFxBase& effect, const TestText& text, float progress) {
    effect.SetOrderMode(KRT_TextFxBase::ORDER_ALL_AT_ONCE);
    effect.SetProgress(progress);
    effect.ApplyEffect(text.text);
}

// Compares component by component so that a failure shows which axis is off. A tolerance of 0
// demands equality.
void ExpectVector(const KRT_Vector3D& actual, const KRT_Vector3D& expected, float tolerance,
                  const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// Every character and shadow twin of a text.
std::vector<const TestCharacter*> Everyone(const TestText& text) {
    // The pointers refer to elements of the text's own vectors, so the text must outlive the
    // result and its vectors must not grow meanwhile. Without shadows the second loop adds
    // nothing.
    std::vector<const TestCharacter*> all;
    for (const auto& c : text.characters)
        all.push_back(&c);
    for (const auto& c : text.shadows)
        all.push_back(&c);
    return all;
}

TEST(TextEffects, AlphaSetsTheAlphaFunctionElseTheColour) {
    // The limits are percentages: 20 + (80 - 20) x amount gives 20, 50 and 80, stored as 0.2, 0.5
    // and 0.8.
    const float expected[] = {0.2f, 0.5f, 0.8f};
    for (bool alphaFunction : {true, false}) {
        TestTextOptions options;
        options.shadow = true;
        options.alphaFunction = alphaFunction;
        const TestText text = MakeTestText(L"AB", options);
        KRT_TextFxAlpha alpha;
        alpha.SetFromAlpha(20.0f);
        alpha.SetToAlpha(80.0f);
        for (int i = 0; i < 3; ++i) {
            RunAt(alpha, text, kProgresses[i]);
            for (const TestCharacter* c : Everyone(text)) {
                if (alphaFunction) {
                    EXPECT_FLOAT_EQ(c->alpha->GetAlpha(), expected[i]);
                    // When there is an alpha function it alone takes the value. Writing the colour
                    // as well would apply the fade twice.
                    EXPECT_FLOAT_EQ(c->colour->GetAlpha(), 1.0f) << "the colour is left alone";
                } else {
                    EXPECT_FLOAT_EQ(c->colour->GetAlpha(), expected[i]);
                }
            }
        }
    }
}

TEST(TextEffects, ColorBlendsBytesWithTruncation) {
    const TestText text = MakeTestText(L"AB", {true});
    KRT_TextFxColor colour;
    colour.SetFromColor(0xFF0000FFu); // opaque red
    colour.SetToColor(0x00FF0000u);   // transparent blue
    // Halfway between 255 and 0 is 127.5, which is cut to 127. Rounding to 128 would differ by 1 /
    // 255, about 0.004, far more than the tolerance of 1e-6.
    const KRT_Vector3D diffuse[] = {
        {1.0f, 0.0f, 0.0f}, {127 / 255.0f, 0.0f, 127 / 255.0f}, {0.0f, 0.0f, 1.0f}};
    const float alpha[] = {1.0f, 127 / 255.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        RunAt(colour, text, kProgresses[i]);
        for (const TestCharacter* c : Everyone(text)) {
            ExpectVector(c->colour->GetDiffuse(), diffuse[i], 1e-6f, "diffuse");
            EXPECT_FLOAT_EQ(c->colour->GetAlpha(), alpha[i]);
            // Unlike the alpha effect, the colour effect writes its alpha to both places, the
            // colour and the alpha function.
            EXPECT_FLOAT_EQ(c->alpha->GetAlpha(), alpha[i]);
        }
    }
}

TEST(TextEffects, ColorWithoutAColourChangesNothing) {
    TestTextOptions options;
    options.colour = false;
    const TestText text = MakeTestText(L"A", options);
    KRT_TextFxColor colour;
    // The target is fully transparent and the effect runs at full amount, so an alpha written
    // despite the missing colour would show up as 0 instead of 1.
    colour.SetToColor(0x00FF0000u);
    RunAt(colour, text, 100.0f);
    EXPECT_FLOAT_EQ(text.characters[0].alpha->GetAlpha(), 1.0f);
}

// The effects that set a vector of the transformation, at amounts 0, 0.5 and 1.
struct VectorCase {
    const char* name;
    // A factory rather than an object, so that the effect is built when its case runs and keeps no
    // state from another case.
    std::function<std::unique_ptr<KRT_TextFxBase>()> make;
    std::function<KRT_Vector3D(const KRT_TransformationFGL&)> read;
    KRT_Vector3D expected[3];
    // Whether the effect turns on the centre pivot. In the cases below only the slide leaves it
    // off.
    bool centrePivot;
};

TEST(TextEffects, TransformingEffectsAtZeroHalfAndFull) {
    const auto rotation = [](const KRT_TransformationFGL& t) { return t.GetRotation(); };
    const auto scaling = [](const KRT_TransformationFGL& t) { return t.GetScaling(); };
    const auto relative = [](const KRT_TransformationFGL& t) { return t.GetPositionRelative(); };
    // The gravity case subtracts a term that grows with the square of the amount: 1000 at full and
    // 1000 x 0.25 = 250 at half. The upward part is linear, speed 2 x strength 100 x amount, so
    // the heights are 100 - 250 = -150 and 200 - 1000 = -800.
    const VectorCase cases[] = {
        {"rotate about y",
         [] {
             auto fx = std::make_unique<KRT_TextFxRotate>();
             fx->SetAxis(1);
             fx->SetFromAngle(0.0f);
             fx->SetToAngle(90.0f);
             return fx;
         },
         rotation,
         {{0, 0, 0}, {0, 45, 0}, {0, 90, 0}},
         true},
        {"rotate about an unknown axis",
         [] {
             auto fx = std::make_unique<KRT_TextFxRotate>();
             // Axis 3 is none of x, y and z, so the rotation has to stay at zero even though an
             // end angle is set.
             fx->SetAxis(3);
             fx->SetToAngle(90.0f);
             return fx;
         },
         rotation,
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
         true},
        {"uniform scale on x and y",
         [] {
             auto fx = std::make_unique<KRT_TextFxScale>();
             // Axis mode 3 covers x and y, so z keeps its scale of 1 while the other two go from 1
             // to 2.
             fx->SetAxisMode(3);
             fx->SetUniform(1);
             fx->SetUniformFrom(1.0f);
             fx->SetUniformTo(2.0f);
             return fx;
         },
         scaling,
         {{1, 1, 1}, {1.5f, 1.5f, 1}, {2, 2, 1}},
         true},
        {"scale per axis",
         [] {
             auto fx = std::make_unique<KRT_TextFxScale>();
             fx->SetAxisMode(6);
             // The from values become 1, 2, 3 and the to values 3, 2, 1. One axis grows, one stays
             // and one shrinks, and all meet at 2 halfway, so swapped axes show up at both ends.
             for (int k = 0; k < 3; ++k) {
                 fx->SetFrom(k, 1.0f + k);
                 fx->SetTo(k, 3.0f - k);
             }
             return fx;
         },
         scaling,
         {{1, 2, 3}, {2, 2, 2}, {3, 2, 1}},
         true},
        {"scale with an unknown axis mode",
         [] {
             auto fx = std::make_unique<KRT_TextFxScale>();
             fx->SetAxisMode(9);
             fx->SetUniform(1);
             fx->SetUniformTo(5.0f);
             return fx;
         },
         scaling,
         {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
         true},
        {"size",
         [] {
             auto fx = std::make_unique<KRT_TextFxSize>();
             fx->SetFromSize(1.0f);
             fx->SetToSize(3.0f);
             return fx;
         },
         scaling,
         {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}},
         true},
        {"slide",
         [] {
             auto fx = std::make_unique<KRT_TextFxSlide>();
             // The offset is this vector times the amount, so half gives (5, 0, -2). The negative
             // component checks that the sign is kept.
             fx->SetSlide(KRT_Vector3D(10.0f, 0.0f, -4.0f));
             return fx;
         },
         relative,
         {{0, 0, 0}, {5, 0, -2}, {10, 0, -4}},
         false},
        {"explode upwards without gravity",
         [] {
             auto fx = std::make_unique<KRT_TextFxExplode>();
             fx->SetAxisMode(6);
             fx->SetSpread(0.0f); // every direction straight up
             fx->SetSpeed(2.0f);
             fx->SetStrength(100.0f);
             return fx;
         },
         relative,
         {{0, 0, 0}, {0, 100, 0}, {0, 200, 0}},
         true},
        {"explode with gravity",
         [] {
             auto fx = std::make_unique<KRT_TextFxExplode>();
             fx->SetAxisMode(6);
             fx->SetSpread(0.0f);
             fx->SetSpeed(2.0f);
             fx->SetStrength(100.0f);
             fx->SetGravity(1.0f);
             return fx;
         },
         relative,
         {{0, 0, 0}, {0, 100 - 250, 0}, {0, 200 - 1000, 0}},
         true},
    };
    for (const VectorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TestText text = MakeTestText(L"A B", {true});
        const std::unique_ptr<KRT_TextFxBase> effect = c.make();
        for (int i = 0; i < 3; ++i) {
            // The flag is cleared before each frame, so finding it raised afterwards proves that
            // this frame asked for a new matrix, even where the vector did not change.
            for (const TestCharacter* ch : Everyone(text))
                ch->transformation->SetRecomputeTransformationMatrixFlag(false);
            RunAt(*effect, text, kProgresses[i]);
            for (const TestCharacter* ch : Everyone(text)) {
                ExpectVector(c.read(*ch->transformation), c.expected[i], 1e-3f,
                             "progress " + std::to_string(kProgresses[i]));
                EXPECT_TRUE(ch->transformation->GetRecomputeTransformationMatrixFlag());
                EXPECT_EQ(ch->transformation->GetCenterPivot(), c.centrePivot);
            }
        }
    }
}

TEST(TextEffects, ExplodeSpinsByItsSpinVector) {
    const TestText text = MakeTestText(L"AB");
    KRT_TextFxExplode explode;
    explode.SetAxisMode(6);
    explode.SetSpeed(1.0f);
    explode.SetStrength(100.0f);
    explode.SetSpin(true);
    explode.SetSpinAmount(2.0f);
    RunAt(explode, text, 0.0f);
    // At progress 0 the spin must be exactly zero, hence the tolerance of 0. A random spin leaking
    // in here would turn characters before the effect begins.
    ExpectVector(text.characters[0].transformation->GetRotationRelative(), {0, 0, 0}, 0.0f,
                 "no spin at 0");
    RunAt(explode, text, 50.0f);
    const KRT_Vector3D half = text.characters[0].transformation->GetRotationRelative();
    RunAt(explode, text, 100.0f);
    const KRT_Vector3D full = text.characters[0].transformation->GetRotationRelative();
    // Each spin component lies in [-5, 5), times the amount 2 at t = 1.
    for (unsigned long k = 0; k < 3; ++k) {
        EXPECT_GE(full[k], -10.0f);
        EXPECT_LT(full[k], 10.0f);
        // The spin at half progress is half the full one only if both frames use the same random
        // vector. Drawing a new one for each frame would break this.
        EXPECT_NEAR(half[k], full[k] / 2.0f, 1e-5f);
    }
}

TEST(TextEffects, JitterAlphaStaysBetweenItsLimits) {
    const TestText text = MakeTestText(L"ABC", {true});
    KRT_TextFxJitterAlpha jitter;
    jitter.SetLow(0.2f);
    jitter.SetHigh(0.6f);
    jitter.SetStep(0.3f);
    // A fixed seed makes the jitter repeatable from run to run. The checks below use only limits,
    // so they do not depend on the particular numbers drawn.
    std::srand(11);
    // Limits widen with the amount: [1, 1] at 0, [0.6, 0.8] at 0.5, [0.2, 0.6] at 1.
    const float low[] = {1.0f, 0.6f, 0.2f};
    const float high[] = {1.0f, 0.8f, 0.6f};
    for (int i = 0; i < 3; ++i)
        for (int frame = 0; frame < 5; ++frame) {
            // Five frames at the same progress let the value wander, so a limit that holds only
            // for the first step would be noticed.
            RunAt(jitter, text, kProgresses[i]);
            for (const TestCharacter* c : Everyone(text)) {
                // The colour takes the value; the alpha function is left alone.
                EXPECT_GE(c->colour->GetAlpha(), low[i] - 1e-6f);
                EXPECT_LE(c->colour->GetAlpha(), high[i] + 1e-6f);
                EXPECT_FLOAT_EQ(c->alpha->GetAlpha(), 1.0f);
            }
        }
}

TEST(TextEffects, JitterPositionWandersWithinItsLimitOnItsAxes) {
    const TestText text = MakeTestText(L"ABC", {true});
    KRT_TextFxJitterPos jitter;
    // Axis mode 0 is x alone. The y axis still gets a large limit and step below, so it would
    // visibly move if the mode were ignored.
    jitter.SetAxisMode(0);
    jitter.SetLimit(0, 2.0f);
    // The step of 3 is larger than the limit of 2, so a step can overshoot and the clamping is put
    // to work.
    jitter.SetStep(0, 3.0f);
    jitter.SetLimit(1, 50.0f);
    jitter.SetStep(1, 50.0f);
    std::srand(5);
    // The limit of 2 scaled by the amounts 0, 0.5 and 1.
    const float limit[] = {0.0f, 1.0f, 2.0f};
    for (int i = 0; i < 3; ++i) {
        bool moved = false;
        for (int frame = 0; frame < 8; ++frame) {
            RunAt(jitter, text, kProgresses[i]);
            for (size_t k = 0; k < text.characters.size(); ++k) {
                const KRT_Vector3D offset =
                    text.characters[k].transformation->GetPositionRelative();
                EXPECT_LE(std::abs(offset.x), limit[i] + 1e-6f);
                EXPECT_EQ(offset.y, 0.0f);
                EXPECT_EQ(offset.z, 0.0f);
                // The shadow twin shares the character's offset.
                EXPECT_EQ(text.shadows[k].transformation->GetPositionRelative(), offset);
                // Gathers movement over all frames and characters, because a single random step
                // may happen to be zero.
                moved = moved || offset.x != 0.0f;
            }
        }
        // The check works both ways: at amount 0 nothing may move at all, and above it at least
        // one offset must differ from zero.
        EXPECT_EQ(moved, i > 0) << "jitter moves every frame once the amount is above 0";
    }
}

TEST(TextEffects, JitterScaleUniformMovesItsAxesTogether) {
    const TestText text = MakeTestText(L"AB");
    KRT_TextFxJitterScale jitter;
    jitter.SetAxisMode(3);
    jitter.SetUniform(1);
    jitter.SetUniformLow(0.5f);
    jitter.SetUniformHigh(1.5f);
    jitter.SetUniformStep(1.0f);
    std::srand(3);
    // The limits close in on the neutral scale of 1: at half amount 0.5 becomes 1 - 0.5 x 0.5 =
    // 0.75 and 1.5 becomes 1.25. At amount 0 both are 1, so the scale stays unchanged.
    const float low[] = {1.0f, 0.75f, 0.5f};
    const float high[] = {1.0f, 1.25f, 1.5f};
    for (int i = 0; i < 3; ++i)
        for (int frame = 0; frame < 5; ++frame) {
            RunAt(jitter, text, kProgresses[i]);
            for (const TestCharacter& c : text.characters) {
                const KRT_Vector3D scale = c.transformation->GetScaling();
                EXPECT_GE(scale.x, low[i] - 1e-6f);
                EXPECT_LE(scale.x, high[i] + 1e-6f);
                // Compared exactly, since uniform jitter uses one value for both axes. Two
                // separate random walks would soon differ.
                EXPECT_EQ(scale.x, scale.y);
                EXPECT_EQ(scale.z, 1.0f);
            }
        }
}

// The jitter buffers follow the text length: a longer text gets fresh values rather than
// reading past the old buffer.
TEST(TextEffects, JitterFollowsAChangeOfLength) {
    TestText text = MakeTestText(L"AB");
    KRT_TextFxJitterAlpha jitter;
    jitter.SetLow(0.0f);
    jitter.SetHigh(2.0f);
    jitter.SetStep(0.5f);
    // The first frame makes the effect hold values for two characters, which the longer text must
    // not go on using.
    RunAt(jitter, text, 100.0f);
    const TestText longer = MakeTestText(L"ABCDEFGH");
    // Changes the length of the same text object, so the effect cannot tell from the object alone
    // that its values are out of date. The containers added next give the new positions something
    // to write to.
    text.text->SetWText(L"ABCDEFGH");
    for (const auto& c : longer.characters)
        text.text->AddContainerTo(KRT_TextContainer::TEXT_LIST, c.container);
    RunAt(jitter, text, 100.0f);
    // Fresh values start at 0 and take one step of at most 0.25, limited below by 0.
    for (size_t i = 0; i < 8; ++i) {
        // The upper limit of the text is 2, so a value above 0.25 would still be allowed by the
        // settings. Staying at or below 0.25 shows that the values were started afresh and moved
        // by a single step.
        const auto colour = text.text->GetContainerAt(KRT_TextContainer::TEXT_LIST, i)->GetColor();
        EXPECT_GE(colour->GetAlpha(), 0.0f) << i;
        EXPECT_LE(colour->GetAlpha(), 0.25f + 1e-6f) << i;
    }
}

} // namespace

} // namespace KRT_TextFxEffects_test
