/*
 * Checks the text effect that moves characters onto a circle or a wave by writing to each
 * character's transformation. Each test builds a small text, sets the effect's properties, applies
 * it and reads back positions or rotations. Applying again does nothing until a property is marked
 * as changed, so the order of setting, marking and applying matters. The remaining tests cover the
 * property codes, stored arrays that are too short and curves without size.
 */
#include "text/KRT_TextFxArrange.h"

#include "TextFxTestText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace KRT_TextFxArrange_test {

namespace {

using quelm::test::MakeTestText;
using quelm::test::TestText;
using quelm::test::TestTextOptions;

// The tolerance is absolute and applies to each axis separately, so a failure shows which
// component is off; the label tells which character or case it was.
void ExpectVector(const KRT_Vector3D& actual, const KRT_Vector3D& expected, float tolerance,
                  const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// A spacing of 100 leaves the advances unscaled, and the offset is a percentage of the full
// circle. Everything not set here keeps the effect's default, so a test that depends on
// orientation sets it itself.
std::unique_ptr<KRT_TextFxArrange> Circle(float diameter, float offset) {
    auto arrange = std::make_unique<KRT_TextFxArrange>();
    arrange->SetMode(KRT_TextFxArrange::ARRANGE_CIRCLE);
    arrange->SetDiameter(diameter);
    arrange->SetSpacing(100.0f);
    arrange->SetOffset(offset);
    return arrange;
}

TEST(TextFxArrange, FlatWaveKeepsTheLaidOutPositions) {
    // With no amplitude the curve is a straight line, so turning the characters along it must give
    // the same zero rotation as not turning them.
    for (int32_t orient : {0, 1}) {
        const TestText text = MakeTestText(L"ABCD", {true});
        KRT_TextFxArrange wave;
        wave.SetMode(KRT_TextFxArrange::ARRANGE_WAVE);
        wave.SetAmplitude(0.0f);
        wave.SetSpacing(100.0f);
        wave.SetOffset(0.0f);
        wave.SetWaveLength(100.0f);
        wave.SetPeriod(1.0f);
        wave.SetOrient(orient);
        wave.SetShadowOffset(KRT_Vector3D(1.0f, -1.0f, 0.5f));
        wave.ApplyEffect(text.text);
        for (size_t j = 0; j < text.characters.size(); ++j) {
            // The test text advances by 10 a character, so A to D stand at x = 0, 10, 20 and 30.
            // Each shadow is expected at its character's place plus the shadow offset.
            const KRT_Vector3D expected(10.0f * static_cast<float>(j), 0.0f, 0.0f);
            ExpectVector(text.characters[j].transformation->GetPosition(), expected, 1e-3f,
                         "character " + std::to_string(j));
            ExpectVector(text.characters[j].transformation->GetRotation(), {0, 0, 0}, 1e-3f,
                         "rotation");
            ExpectVector(text.shadows[j].transformation->GetPosition(),
                         expected + KRT_Vector3D(1.0f, -1.0f, 0.5f), 1e-3f, "shadow");
            EXPECT_TRUE(text.characters[j].transformation->GetCenterPivot());
        }
    }
}

TEST(TextFxArrange, CirclePlacesTheFirstCharacterByTheOffset) {
    // Diameter 2 gives radius 1. The angle runs clockwise from the top, with x = r sin(angle) and
    // y = r cos(angle): offset 25 is a quarter turn, so the first character lands at (1, 0), and
    // offset 50 puts it at the bottom.
    const struct Case {
        float offset;
        KRT_Vector3D first;
    } cases[] = {
        {0.0f, {0.0f, 1.0f, 0.0f}},
        {25.0f, {1.0f, 0.0f, 0.0f}},
        {50.0f, {0.0f, -1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        const TestText text = MakeTestText(L"AB");
        const auto circle = Circle(2.0f, c.offset);
        circle->ApplyEffect(text.text);
        ExpectVector(text.characters[0].transformation->GetPosition(), c.first, 1e-5f,
                     "offset " + std::to_string(c.offset));
    }
}

TEST(TextFxArrange, CircleSpacesCharactersByArcLength) {
    // Advances of 10 on a circle of circumference 40 pi: the second character is 10 units
    // of arc further, at angle 10 x 2 pi / (40 pi) = 0.5.
    const TestText text = MakeTestText(L"AB");
    const auto circle = Circle(40.0f, 0.0f);
    circle->ApplyEffect(text.text);
    // With radius 20 and angle 0.5 this is about (9.589, 17.552).
    ExpectVector(
        text.characters[1].transformation->GetPosition(),
        {static_cast<float>(20.0 * std::sin(0.5)), static_cast<float>(20.0 * std::cos(0.5)), 0.0f},
        1e-4f, "second character");
}

TEST(TextFxArrange, SecondApplyWithoutChangeLeavesCharactersAlone) {
    const TestText text = MakeTestText(L"AB");
    const auto circle = Circle(2.0f, 0.0f);
    circle->ApplyEffect(text.text);
    // A position the circle would not produce, used as a marker: if the second apply wrote to the
    // characters, it would be overwritten.
    text.characters[0].transformation->SetPosition(KRT_Vector3D(7.0f, 7.0f, 7.0f));
    circle->ApplyEffect(text.text);
    EXPECT_EQ(text.characters[0].transformation->GetPosition(), KRT_Vector3D(7.0f, 7.0f, 7.0f));

    // An animated property raises the re-apply flag it hands out.
    void* value = nullptr;
    bool* changed = nullptr;
    // Code 84 hands out the diameter itself and the flag for it. A write through the pointer
    // bypasses the setter, so the writer has to raise the flag or the next apply would skip the
    // new value. Diameter 4 with offset 0 then puts the first character at (0, 2).
    circle->GetDataPointer(84, value, changed);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(changed, nullptr);
    *static_cast<float*>(value) = 4.0f;
    *changed = true;
    circle->ApplyEffect(text.text);
    ExpectVector(text.characters[0].transformation->GetPosition(), {0.0f, 2.0f, 0.0f}, 1e-5f,
                 "diameter 4");
}

TEST(TextFxArrange, CodesOutsideItsRangeLeaveTheOutputsAlone) {
    KRT_TextFxArrange arrange;
    // 81 and 91 are the direct neighbours of the accepted range 82 to 90, so an error of one at
    // either end shows up.
    for (uint32_t code : {81u, 91u, 64u, 0u}) {
        int marker = 0;
        void* value = &marker;
        // The outputs start out non-null so that clearing them would be noticed as well as
        // replacing them. This pointer is only compared, never read through.
        bool* changed = reinterpret_cast<bool*>(&marker);
        arrange.GetDataPointer(code, value, changed);
        EXPECT_EQ(value, &marker) << code;
        EXPECT_EQ(changed, reinterpret_cast<bool*>(&marker)) << code;
    }
    for (uint32_t code = 82; code <= 90; ++code) {
        void* value = nullptr;
        bool* changed = nullptr;
        arrange.GetDataPointer(code, value, changed);
        EXPECT_NE(value, nullptr) << code;
        EXPECT_NE(changed, nullptr) << code;
    }
}

// Stored arrays shorter than the text: the missing positions and advances read as 0.
TEST(TextFxArrange, MissingStoredPositionsReadAsZero) {
    const TestText text = MakeTestText(L"ABC");
    const auto circle = Circle(40.0f, 0.0f);
    // Three characters but two positions and one advance. The third character's position reads as
    // 0, the same as the first one's, so both land on the same point and exact equality holds.
    const float positions[] = {0.0f, 10.0f};
    const float advances[] = {10.0f};
    circle->SetAllPositionX(positions, 2);
    circle->SetAllCharAdvance(advances, 1);
    circle->ApplyEffect(text.text);
    EXPECT_EQ(text.characters[2].transformation->GetPosition(),
              text.characters[0].transformation->GetPosition());
}

// Curves of no size put the characters somewhere finite rather than dividing by zero.
TEST(TextFxArrange, DegenerateCurvesStayFinite) {
    // Mode 0 is the circle and 1 the wave, as the case names show. Each case brings one quantity
    // to zero that a curve calculation may divide by: the circumference, the wave length, the
    // period, the spacing or the distance between the first and last character.
    const struct Case {
        const char* name;
        std::wstring text;
        int32_t mode;
        float diameter, waveLength, period, spacing;
        int32_t fit, orient;
    } cases[] = {
        {"circle fitted to one character", L"A", 0, 2.0f, 0.0f, 0.0f, 100.0f, 1, 1},
        {"circle of no diameter", L"AB", 0, 0.0f, 0.0f, 0.0f, 100.0f, 0, 1},
        {"wave of no length", L"ABC", 1, 0.0f, 0.0f, 1.0f, 100.0f, 0, 1},
        {"wave of no period", L"ABC", 1, 0.0f, 100.0f, 0.0f, 100.0f, 0, 1},
        {"wave of one character", L"A", 1, 0.0f, 100.0f, 1.0f, 100.0f, 0, 1},
        {"wave of no spacing", L"ABC", 1, 0.0f, 100.0f, 1.0f, 0.0f, 0, 1},
        {"empty text", L"", 1, 0.0f, 100.0f, 1.0f, 100.0f, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestText text = MakeTestText(c.text);
        KRT_TextFxArrange arrange;
        arrange.SetMode(c.mode);
        arrange.SetDiameter(c.diameter);
        arrange.SetWaveLength(c.waveLength);
        arrange.SetPeriod(c.period);
        arrange.SetSpacing(c.spacing);
        // A real amplitude and damping are set so that the wave cases do not pass merely because
        // the curve is flat.
        arrange.SetAmplitude(50.0f);
        arrange.SetDamping(1.0f);
        arrange.SetFitToWidth(c.fit);
        arrange.SetOrient(c.orient);
        arrange.ApplyEffect(text.text);
        // Catches both infinity and NaN in positions and rotations. For the empty text the loop
        // has nothing to visit; that case only requires the apply to return.
        for (const auto& ch : text.characters)
            for (unsigned long k = 0; k < 3; ++k) {
                EXPECT_TRUE(std::isfinite(ch.transformation->GetPosition()[k]));
                EXPECT_TRUE(std::isfinite(ch.transformation->GetRotation()[k]));
            }
    }
}

TEST(TextFxArrange, OrientTurnsCharactersAlongTheCircle) {
    // A quarter turn along: the character at angle pi / 2 (offset 25) faces -90 degrees
    // about z, less half its own advance's angle (none here).
    TestTextOptions options;
    // An advance of 0 removes the half-advance correction, leaving just the angle that comes from
    // the offset.
    options.advance = 0.0f;
    const TestText text = MakeTestText(L"A", options);
    const auto circle = Circle(2.0f, 25.0f);
    circle->SetOrient(1);
    circle->ApplyEffect(text.text);
    // The expected angles go through a matrix and back, so they are in the form that get_rotation
    // gives for a turn of -90 degrees about z, not a hand-written triple that might describe the
    // same turn differently.
    KRT_Matrix expected = KRT_Matrix::IDENTITY;
    expected.rotate_z(-90.0f);
    KRT_Vector3D angles;
    expected.get_rotation(angles);
    ExpectVector(text.characters[0].transformation->GetRotation(), angles, 1e-3f, "rotation");
}

} // namespace

} // namespace KRT_TextFxArrange_test
