// Text layout on hand-built character lists: lines from line feeds and word wrap, the
// horizontal and vertical alignment, the shadow copy, clocks, and settings no file should
// hold. Expected positions are worked out by hand from the advances.
#include "math/KRT_Clock.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_TransformationFGL.h"
#include "text/KRT_BaseFont.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextFxArrange.h"
#include "text/KRT_TextManager.h"
#include "text/KRT_TextStyle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KRT_TextManager_test {

namespace {

// NaN compares false with every number, so a range check written as a plain "less than" lets it
// pass. HostileSettingsGiveFinitePositions uses both constants as settings to see that neither
// reaches a position.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct XY {
    float x;
    float y;
};

// Adds one character per code to a list, each with the given advance, at the x where the
// font pool puts it (the running sum of advance + character spacing) and y 0.
void AddCharacters(KRT_Text& text, unsigned int list, const std::wstring& codes,
                   const std::vector<float>& advances, float zStart = 0.0f) {
    float penX = 0.0f;
    for (size_t i = 0; i < codes.size(); ++i) {
        // A list shorter than the string repeats its last value, so {10} gives each character the
        // advance 10. It must hold at least one value when codes is not empty, because back() on
        // an empty vector is undefined.
        const float advance = i < advances.size() ? advances[i] : advances.back();
        auto transformation = std::make_shared<KRT_TransformationFGL>();
        transformation->SetPosition({penX, 0.0f, zStart});
        // The characters start with the matrix flag lowered, so a raised flag stems from code that
        // ran after this helper.
        transformation->SetRecomputeTransformationMatrixFlag(false);
        auto container = std::make_shared<KRT_Container>();
        // ASSERT macros return from the function they stand in, which is why this helper returns
        // void. A failure ends only the helper: the calling test goes on with a shorter list.
        ASSERT_TRUE(container->SetTransformation(transformation));
        ASSERT_TRUE(container->SetDrawableObject(
            std::make_shared<KRT_CharNode>(advance, 0.0f, static_cast<uint32_t>(codes[i]))));
        ASSERT_EQ(text.AddContainerTo(list, container), 1);
        // The spacing is read from the text on each step, so it has to be set before this call to
        // count. Advances {10, 12} with spacing 2 put the characters at 0, 12 and 26.
        penX += advance + text.GetCharSpacing();
    }
}

// Builds a text whose lines are 10 apart and whose alignment 1 leaves left-to-right lines where
// the wrap puts them. A new KRT_Text already has its layout flag raised, so the tests can lay it
// out without asking for it.
std::shared_ptr<KRT_Text> MakeText(const std::wstring& codes, const std::vector<float>& advances,
                                   float charSpacing = 0.0f) {
    auto text = std::make_shared<KRT_Text>();
    text->SetWText(codes);
    // Has to precede AddCharacters, which reads the spacing for the start positions.
    text->SetCharSpacing(charSpacing);
    text->SetLineHeight(10.0f);
    text->SetHorizontalAlignment(1);
    AddCharacters(*text, KRT_TextContainer::TEXT_LIST, codes, advances);
    return text;
}

// The container at i and its transformation must both exist, since neither pointer is checked
// here. MissingPartsAreSkipped therefore reads only characters 0 and 1, which MakeText placed.
const KRT_Vector3D& PositionAt(const KRT_Text& text, size_t i,
                               unsigned int list = KRT_TextContainer::TEXT_LIST) {
    return text.GetContainerAt(list, i)->GetTransformation()->GetPosition();
}

// A cast to a reference throws std::bad_cast when the drawable is of another class, so a wrongly
// built list fails the test instead of being read as a character.
KRT_CharNode& NodeAt(const KRT_Text& text, size_t i) {
    return dynamic_cast<KRT_CharNode&>(
        *text.GetContainerAt(KRT_TextContainer::TEXT_LIST, i)->GetDrawableObject());
}

// Copies the numbers out, so a snapshot taken before an alignment step is still the old state
// after the characters have moved.
std::vector<XY> Positions(const KRT_Text& text) {
    std::vector<XY> out;
    for (size_t i = 0; i < text.GetContainerCount(KRT_TextContainer::TEXT_LIST); ++i)
        out.push_back({PositionAt(text, i).x, PositionAt(text, i).y});
    return out;
}

std::set<size_t> EndsOfLine(const KRT_Text& text) {
    std::set<size_t> out;
    for (size_t i = 0; i < text.GetContainerCount(KRT_TextContainer::TEXT_LIST); ++i)
        if (NodeAt(text, i).IsEndOfLine())
            out.insert(i);
    return out;
}

void ExpectPositions(const KRT_Text& text, const std::vector<XY>& expected) {
    const std::vector<XY> actual = Positions(text);
    // The loop below indexes both vectors by the expected size, so a difference in size has to
    // stop the check here.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(actual[i].x, expected[i].x) << "x of character " << i;
        EXPECT_FLOAT_EQ(actual[i].y, expected[i].y) << "y of character " << i;
    }
}

// --- Lines ------------------------------------------------------------------------------

TEST(KRT_TextManager, WordWrapBreaksLinesAtSpacesAndLineFeeds) {
    // The wrap width counts only while wrap is true. The y values step by MakeText's line height
    // of 10, and endsOfLine holds the index of each line's last character, which may be the
    // breaking space or the line feed itself.
    struct Case {
        const char* name;
        std::wstring codes;
        std::vector<float> advances;
        float charSpacing;
        float wordSpacing;
        bool wrap;
        float wrapWidth;
        std::vector<XY> positions;
        std::set<size_t> endsOfLine;
    };
    // In the first row A, B and the space start at 0, 10 and 20. C would reach from 30 to 40, past
    // the width of 25, so the line ends at index 2 and C starts again at x 0, y -10. In the last
    // row both blanks are expected at x 20.
    const Case cases[] = {
        // The space that breaks the line stays where it was, at the end of line 0.
        {"a space breaks a line", L"AB CD", {10}, 0, 0, true, 25,
         {{0, 0}, {10, 0}, {20, 0}, {0, -10}, {10, -10}}, {2, 4}},
        {"no space: nothing wraps", L"ABCDEFG", {10}, 0, 0, true, 25,
         {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}, {60, 0}}, {6}},
        {"wrap off", L"AB CD", {10}, 0, 0, false, 25,
         {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}}, {4}},
        {"a line feed", L"AB\nCD", {10}, 0, 0, false, 0,
         {{0, 0}, {10, 0}, {20, 0}, {0, -10}, {10, -10}}, {2, 4}},
        // Index 0 stands for "no space seen".
        {"a leading space never breaks", L" ABCD", {10}, 0, 0, true, 15,
         {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}}, {4}},
        // The word after the space does not fit: it goes again, on the next line.
        {"a word moves down", L"A BCD", {10}, 0, 0, true, 35,
         {{0, 0}, {10, 0}, {0, -10}, {10, -10}, {20, -10}}, {1, 4}},
        // Steps: A 10 + 2, space 10 + 2 + 5, B last.
        {"character and word spacing", L"A B", {10}, 2, 5, false, 0,
         {{0, 0}, {12, 0}, {29, 0}}, {2}},
        {"advances differ", L"AB", {10, 12}, 2, 0, false, 0, {{0, 0}, {12, 0}}, {1}},
        // Two blanks: the line ends at the second; neither is laid out on the next line.
        {"two spaces", L"AB  CD", {10}, 0, 0, true, 25,
         {{0, 0}, {10, 0}, {20, 0}, {20, 0}, {0, -10}, {10, -10}}, {3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto text = MakeText(c.codes, c.advances, c.charSpacing);
        // Word spacing is unknown to AddCharacters. In the "A B" row it places the characters at
        // 0, 12 and 24, so the expected 29 for B shows that the wrap pass works out the positions
        // itself.
        text->SetWordSpacing(c.wordSpacing);
        text->SetWordWrap(c.wrap);
        text->SetWrapWidth(c.wrapWidth);
        KRT_TextManager manager;
        // Runs the wrap step alone, so no alignment shift or shadow step mixes into the expected
        // numbers.
        manager.SetWordWrap(*text, KRT_TextContainer::TEXT_LIST);
        ExpectPositions(*text, c.positions);
        EXPECT_EQ(EndsOfLine(*text), c.endsOfLine);
    }
}

TEST(KRT_TextManager, RightToLeftAdvancesTowardsNegativeX) {
    // Each character is placed after its own advance has been taken off: 0 - 10 = -10, then -22,
    // -26 and -32. Unequal advances show that its own advance is used and not that of a neighbour.
    auto text = MakeText(L"AB C", {10, 12, 4, 6});
    text->SetRightToLeft(true);
    KRT_TextManager manager;
    manager.SetWordWrap(*text, KRT_TextContainer::TEXT_LIST);
    // The last character is stepped over like the others, so it does not cover the one
    // before it.
    ExpectPositions(*text, {{-10, 0}, {-22, 0}, {-26, 0}, {-32, 0}});
}

TEST(KRT_TextManager, LineStepComesFromTheLineHeightOrTheFont) {
    struct Case {
        float lineHeight;
        bool withFont;
        float expected;
    };
    // A large line height is the step by itself. A small one, 0.1 included, is added to the font's
    // extent, ascender minus descender: 0.8 - (-0.2) + 0.05 = 1.05. With no font to measure, the
    // small height stands alone.
    const Case cases[] = {
        {30.0f, true, 30.0f},
        {0.05f, true, 0.8f + 0.2f + 0.05f},
        {0.1f, true, 0.8f + 0.2f + 0.1f},
        {0.05f, false, 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lineHeight);
        KRT_Text text;
        text.SetLineHeight(c.lineHeight);
        if (c.withFont) {
            auto font = std::make_shared<KRT_BaseFont>();
            font->SetAscender(0.8f);
            font->SetDescender(-0.2f);
            auto style = std::make_shared<KRT_TextStyle>();
            ASSERT_TRUE(style->SetBaseFont(font));
            text.SetTextStyle(KRT_Text::TEXT_STYLE, style);
        }
        EXPECT_FLOAT_EQ(KRT_TextManager::LineStep(text, KRT_TextContainer::TEXT_LIST), c.expected);
    }
}

TEST(KRT_TextManager, FindNextCharAndEndOfLineAtTheEdges) {
    auto text = MakeText(L"A \n B", {10});
    KRT_TextManager manager;
    // A search that starts on a character which is not blank returns that same index.
    EXPECT_EQ(manager.FindNextChar(*text, 0, 0), 0);
    // From index 1 the search passes the space, the line feed and the next space to reach B at 4.
    // The last argument is the character list.
    EXPECT_EQ(manager.FindNextChar(*text, 1, 0), 4);
    auto blanks = MakeText(L"A  ", {10});
    // The result can itself be a blank, so a caller may not take it for a visible character
    // without looking.
    EXPECT_EQ(manager.FindNextChar(*blanks, 1, 0), 2) << "none left: the last index";
    // The valid indices are 0 to 4. SetWordWrap has not run on this text, so a mark found
    // afterwards could come only from these two calls.
    manager.SetEndOfLine(*text, 0, -1);
    manager.SetEndOfLine(*text, 0, 99);
    EXPECT_TRUE(EndsOfLine(*text).empty());
}

// --- Alignment --------------------------------------------------------------------------

TEST(KRT_TextManager, HorizontalAlignmentMovesEachLine) {
    // Lines "AB" and "CD" after a line feed, advances 10: both 20 wide. Right to left the
    // lines run from x 0 to -20 and the left edge measures them (20 as well).
    struct Case {
        uint32_t alignment;
        bool rightToLeft;
        std::optional<float> dx; // none: nothing moves
    };
    const float W = 50.0f;
    // Left to right, alignment 2 takes off the line width of 20 and 3 takes off half of it, while
    // 0 and 7 add the width. Right to left, the wrap width enters: 1 moves by 50 - 20 = 30 and 3
    // by half of that, 15.
    const Case cases[] = {
        {1, false, std::nullopt}, {2, false, -20.0f}, {3, false, -10.0f}, {0, false, 20.0f},
        {7, false, 20.0f},        {1, true, W - 20},  {2, true, std::nullopt},
        {3, true, (W - 20) / 2},  {0, true, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "alignment " << c.alignment << " rtl " << c.rightToLeft);
        // The line feed gets the advance 0, so that it does not widen the first line and both
        // lines measure 20 in either direction.
        auto text = MakeText(L"AB\nCD", {10, 10, 0, 10, 10});
        text->SetRightToLeft(c.rightToLeft);
        text->SetWrapWidth(W);
        text->SetHorizontalAlignment(c.alignment);
        KRT_TextManager manager;
        // The horizontal step works line by line on the end-of-line marks which the wrap leaves,
        // so the wrap has to run first. The snapshot between the two isolates the shift.
        manager.SetWordWrap(*text, 0);
        const std::vector<XY> before = Positions(*text);
        manager.SetTextHorizontal(*text, 0);
        const std::vector<XY> after = Positions(*text);
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_FLOAT_EQ(after[i].x, before[i].x + c.dx.value_or(0.0f)) << i;
            EXPECT_FLOAT_EQ(after[i].y, before[i].y) << i;
        }
    }
}

TEST(KRT_TextManager, RightAlignmentEndsEveryLineAtZero) {
    auto text = MakeText(L"AB CDE", {10});
    text->SetWordWrap(true);
    text->SetWrapWidth(25);
    text->SetHorizontalAlignment(2);
    KRT_TextManager manager;
    manager.RebuildTextPropForRendering(text);
    // Line 0 is A B (the trailing space does not count), line 1 C D E.
    ExpectPositions(*text, {{-20, 0}, {-10, 0}, {0, 0}, {-30, -10}, {-20, -10}, {-10, -10}});
}

TEST(KRT_TextManager, VerticalAlignmentMovesTheBlock) {
    // Two lines, step 10: baselines 0 and -10, so the block is 10 high.
    struct Case {
        uint32_t alignment;
        float top;
        float bottom;
        float dy;
    };
    // Alignment 5 lifts by the block height of 10. Alignment 3 lifts by half of height minus top
    // minus bottom: (10 - 8 + 2) / 2 = 2. Alignment 4 lowers by the whole part of the top's
    // magnitude, so 7.6 and -7.6 both give -7. Other values move nothing.
    const Case cases[] = {
        {5, 8, -2, 10}, {3, 8, -2, (10 - 8 + 2) / 2.0f}, {4, 7.6f, -2, -7}, {4, -7.6f, -2, -7},
        {0, 8, -2, 0},  {9, 8, -2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignment);
        auto text = MakeText(L"AB\nCD", {10});
        text->SetVerticalAlignment(c.alignment);
        // These characters carry no glyph shapes, so the extremes that alignments 3 and 4 work
        // from are set by hand.
        text->SetHighestGlyphTop(c.top);
        text->SetLowestGlyphBottom(c.bottom);
        KRT_TextManager manager;
        manager.SetWordWrap(*text, 0);
        const std::vector<XY> before = Positions(*text);
        // Lowered after the wrap, so that a flag found raised below was raised by SetTextVertical.
        for (size_t i = 0; i < before.size(); ++i)
            text->GetContainerAt(0, i)->GetTransformation()->SetRecomputeTransformationMatrixFlag(false);
        manager.SetTextVertical(*text, 0);
        const std::vector<XY> after = Positions(*text);
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_FLOAT_EQ(after[i].y, before[i].y + c.dy) << i;
            EXPECT_TRUE(text->GetContainerAt(0, i)->GetTransformation()->GetRecomputeTransformationMatrixFlag())
                << "marked even when nothing moves: " << i;
        }
    }
}

TEST(KRT_TextManager, LineFeedsAreNotPartOfTheVerticalExtent) {
    // The second line feed sits one line lower, but only A is measured: no height.
    auto text = MakeText(L"A\n\n", {10});
    // Alignment 5 lifts by the block height. If the line feed at y -10 counted, the height would
    // be 10 and A would end at y 10 instead of 0.
    text->SetVerticalAlignment(5);
    KRT_TextManager manager;
    manager.SetWordWrap(*text, 0);
    manager.SetTextVertical(*text, 0);
    ExpectPositions(*text, {{0, 0}, {10, 0}, {0, -10}});
}

// --- Shadow, clocks, the whole layout -----------------------------------------------------

TEST(KRT_TextManager, ShadowCharactersFollowAtTheShadowOffset) {
    auto text = MakeText(L"ABC", {10});
    // The shadow list is one character shorter than the text and starts at z 5. An offset added to
    // its own z would give 5 - 1 = 4, whereas the text character's z of 0 gives the expected -1.
    AddCharacters(*text, KRT_TextContainer::SHADOW_LIST, L"AB", {10}, 5.0f);
    text->SetShadowAngle(90.0f);
    text->SetShadowDistance(2.0f);
    text->SetShadowDepth(-1.0f);
    KRT_TextManager manager;
    manager.RebuildTextPropForRendering(text);
    const KRT_Vector3D offset = text->GetShadowOffset();
    // An angle of 90 degrees turns the distance of 2 wholly into y. The cosine of a rounded 90
    // degrees is not exactly 0, so x needs a fixed tolerance: EXPECT_FLOAT_EQ allows almost
    // nothing next to 0.
    EXPECT_NEAR(offset.x, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(offset.y, 2.0f);
    EXPECT_FLOAT_EQ(offset.z, -1.0f);
    for (size_t i = 0; i < 2; ++i) {
        const KRT_Vector3D& shadow = PositionAt(*text, i, KRT_TextContainer::SHADOW_LIST);
        EXPECT_FLOAT_EQ(shadow.x, PositionAt(*text, i).x + offset.x) << i;
        EXPECT_FLOAT_EQ(shadow.y, PositionAt(*text, i).y + 2.0f) << i;
        EXPECT_FLOAT_EQ(shadow.z, -1.0f) << "from the text character's z, not its own: " << i;
    }
}

TEST(KRT_TextManager, ANewLayoutArrangesTheCharactersAgain) {
    auto text = MakeText(L"AB", {10});
    auto arrange = std::make_shared<KRT_TextFxArrange>();
    ASSERT_TRUE(text->SetTextFxArrange(arrange));
    arrange->ApplyEffect(text);
    // The flag must be down at this point, or the last check would pass without the manager having
    // done anything.
    ASSERT_FALSE(arrange->GetReApply());
    KRT_TextManager manager;
    manager.RebuildTextPropForRendering(text);
    EXPECT_TRUE(arrange->GetReApply());
}

TEST(KRT_TextManager, AClockThatChangedFlagsTheGlyphsForRebuilding) {
    double now = 0.0;
    KRT_Clock clock(0, 0, 0, 0, 0, 0, 0, L"SS", CLOCK::CLOCK_UP);
    // The clock reads the variable through the reference, so the test moves time by assigning to
    // it. The variable is declared before the clock and therefore outlives it.
    clock.GetClock().SetTimeSource([&now] { return now; });
    auto text = MakeText(L"AB", {10});
    text->AddClockFormat(&clock);
    // A null clock must not stop the layout or hide the change of the real one.
    text->AddClockFormat(nullptr);
    text->SetNeedToRebuildGlyphs(false);
    KRT_TextManager manager;
    manager.RebuildTextPropForRendering(text);
    EXPECT_FALSE(text->GetNeedToRebuildGlyphs()) << "the shown seconds did not change";
    EXPECT_FALSE(text->GetNeedToRebuildTextProp());
    // The format shows seconds, so one second changes the shown digits. No layout is pending by
    // now, as the check above shows, and the change must still be noticed.
    now = 1.0;
    manager.RebuildTextPropForRendering(text);
    EXPECT_TRUE(text->GetNeedToRebuildGlyphs());
}

TEST(KRT_TextManager, LayingOutAgainLeavesEveryCharacterWhereItWas) {
    // Animated layout settings lay a text out every frame: a break space left where the
    // previous pass moved it would shift its line and grow the block each time.
    for (uint32_t horizontal : {1u, 2u, 3u}) {
        SCOPED_TRACE(horizontal);
        auto text = MakeText(L"AB CD  EF", {10});
        // With a full shadow list each pass also goes through the shadow step, though only the
        // text list is compared.
        AddCharacters(*text, KRT_TextContainer::SHADOW_LIST, L"AB CD  EF", {10});
        text->SetWordWrap(true);
        text->SetWrapWidth(25);
        text->SetHorizontalAlignment(horizontal);
        text->SetVerticalAlignment(5);
        KRT_TextManager manager;
        manager.RebuildTextPropForRendering(text);
        const std::vector<XY> first = Positions(*text);
        for (int pass = 0; pass < 3; ++pass) {
            // A finished layout lowers this flag, so each further pass has to ask for one again.
            text->SetNeedToRebuildTextProp(true);
            manager.RebuildTextPropForRendering(text);
        }
        const std::vector<XY> later = Positions(*text);
        for (size_t i = 0; i < first.size(); ++i) {
            EXPECT_FLOAT_EQ(later[i].x, first[i].x) << i;
            EXPECT_FLOAT_EQ(later[i].y, first[i].y) << i;
        }
        // The width of 25 gives the lines AB, CD and EF with baselines 0, -10 and -20. The block
        // is 20 high, and alignment 5 lifts it by that much.
        EXPECT_FLOAT_EQ(first.front().y, 20.0f) << "three lines, step 10: up by 20";
    }
}

TEST(KRT_TextManager, HostileSettingsGiveFinitePositions) {
    struct Case {
        const char* name;
        float lineHeight, wrapWidth, charSpacing, wordSpacing, advance;
        float angle, distance, depth, top;
    };
    // The largest floats are finite on their own, but 3e38 + 3e38 passes the float limit of about
    // 3.4e38 and becomes infinite. Filtering the settings alone would not be enough; the sums need
    // a bound too.
    const Case cases[] = {
        {"NaN everywhere", kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN},
        {"infinities", kInf, kInf, kInf, kInf, kInf, kInf, kInf, kInf, kInf},
        {"negative infinities", -kInf, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf, -kInf},
        {"largest floats", 3e38f, -3e38f, 3e38f, 3e38f, 3e38f, 3e38f, 3e38f, 3e38f, 3e38f},
        {"zeros", 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        for (uint32_t horizontal : {0u, 1u, 2u, 3u}) {
            for (uint32_t vertical : {3u, 4u, 5u}) {
                SCOPED_TRACE(::testing::Message() << c.name << " h " << horizontal << " v " << vertical);
                // The start positions are already sums of the hostile advance: in the NaN row
                // every x after the first is handed over as NaN. The layout has to replace these
                // positions, not add to them.
                auto text = MakeText(L"AB CD\nE F G H", {c.advance});
                AddCharacters(*text, KRT_TextContainer::SHADOW_LIST, L"AB CD\nE F G H", {c.advance});
                text->SetLineHeight(c.lineHeight);
                text->SetWrapWidth(c.wrapWidth);
                text->SetWordWrap(true);
                text->SetCharSpacing(c.charSpacing);
                text->SetWordSpacing(c.wordSpacing);
                text->SetShadowAngle(c.angle);
                text->SetShadowDistance(c.distance);
                text->SetShadowDepth(c.depth);
                text->SetHighestGlyphTop(c.top);
                text->SetLowestGlyphBottom(-c.top);
                text->SetHorizontalAlignment(horizontal);
                text->SetVerticalAlignment(vertical);
                KRT_TextManager manager;
                manager.RebuildTextPropForRendering(text);
                for (unsigned int list : {0u, 1u})
                    for (size_t i = 0; i < text->GetContainerCount(list); ++i) {
                        const KRT_Vector3D& p = PositionAt(*text, i, list);
                        // Only finiteness is asked for, since no particular position is right for
                        // such settings.
                        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
                            << "list " << list << " character " << i;
                    }
            }
        }
    }
}

TEST(KRT_TextManager, MissingPartsAreSkipped) {
    auto text = MakeText(L"AB", {10});
    // A container without character node and one without transformation.
    auto bare = std::make_shared<KRT_Container>();
    ASSERT_EQ(text->AddContainerTo(0, bare), 1);
    auto noPlace = std::make_shared<KRT_Container>();
    ASSERT_TRUE(noPlace->SetDrawableObject(std::make_shared<KRT_CharNode>(10.0f, 0.0f, 'C')));
    ASSERT_EQ(text->AddContainerTo(0, noPlace), 1);
    text->SetHorizontalAlignment(2);
    text->SetVerticalAlignment(5);
    KRT_TextManager manager;
    manager.RebuildTextPropForRendering(text);
    // A complete line AB would move 20 to the left under alignment 2. Here the list ends in two
    // incomplete containers, so no line is closed and A keeps its x.
    EXPECT_FLOAT_EQ(PositionAt(*text, 0).x, 0.0f) << "no character ended a line: nothing moved";
    EXPECT_FLOAT_EQ(PositionAt(*text, 1).x, 10.0f);
    // The flag goes down all the same, so the incomplete characters do not leave the text waiting
    // for a layout.
    EXPECT_FALSE(text->GetNeedToRebuildTextProp());
}

} // namespace

} // namespace KRT_TextManager_test
