/*
 * Checks that a face built over a base font hands out outlines only for glyph indexes that exist,
 * and that its outline test rejects malformed contour data. The lookups compare against the base
 * font's own glyphs. The outline test is run on hand-made structures and compared with FreeType's
 * check, so that the two agree on what is well formed.
 */
#include "OutlineFonts.h"

#include "FTFace.h"

#include <gtest/gtest.h>

#include FT_OUTLINE_H

#include <vector>

namespace FTFace_test {

using glyph_test::SquareFont;

TEST(FTFace, HandsOutTheOutlinesOfValidGlyphIndexesOnly) {
    auto base = SquareFont();
    FTFace face(base);
    EXPECT_EQ(face.Error(), 0);
    EXPECT_EQ(face.GlyphCount(), 3u);
    EXPECT_FALSE(face.HasKerning());
    EXPECT_EQ(face.GetBaseFont(), base);
    const FT_Outline* square = face.GetOutline(1);
    ASSERT_NE(square, nullptr);
    // The same address, not just equal contents: the face lends the base font's outline, so the
    // pointer must not outlive that glyph.
    EXPECT_EQ(square, &base->GetGlyph(1)->m_outline);
    EXPECT_EQ(square->n_points, 4);
    // An empty outline is a glyph without area (a space), not a missing one.
    ASSERT_NE(face.GetOutline(2), nullptr);
    EXPECT_EQ(face.GetOutline(2)->n_points, 0);
    // With three glyphs the last valid index is 2, so 3 is the first one refused.
    EXPECT_EQ(face.GetOutline(3), nullptr);
    EXPECT_EQ(face.GetOutline(0xFFFFFFFFu), nullptr);
    // A refused index is an ordinary answer and leaves the face free of errors.
    EXPECT_EQ(face.Error(), 0);

    FTFace none(nullptr);
    EXPECT_NE(none.Error(), 0);
    EXPECT_EQ(none.GetOutline(0), nullptr);
}

// Hand-made outlines: the face must refuse every one whose arrays a walk over the contours
// could leave, and agree with FreeType's own check wherever that one can look.
TEST(FTFace, RefusesOutlinesThatAWalkCouldLeave) {
    std::vector<FT_Vector> points{{0, 0}, {64, 0}, {64, 64}, {0, 64}, {32, 32}, {40, 40}};
    std::vector<char> tags(points.size(), FT_CURVE_TAG_ON);
    struct Case {
        const char* name;
        short n_points;
        std::vector<short> ends;
        bool usable;
        bool freetypeCanLook; // FreeType's check reads only the counts and the ends
    };
    // With six points the last end must be exactly 5: 6 points past the arrays, and 4 leaves point
    // 5 in no contour. Ends must also rise strictly, since a repeated end would make an empty
    // contour.
    const Case cases[] = {
        {"two contours", 6, {3, 5}, true, true},
        {"one contour", 6, {5}, true, true},
        {"end beyond the points", 6, {3, 6}, false, true},
        {"ends falling", 6, {3, 2, 5}, false, true},
        {"ends repeating", 6, {3, 3, 5}, false, true},
        {"last end short of the last point", 6, {3, 4}, false, true},
        {"negative end", 6, {-1, 5}, false, true},
        {"negative point count", -6, {5}, false, true},
        {"points without contours", 6, {}, false, true},
        {"contours without points", 0, {0}, false, true},
    };
    for (const Case& c : cases) {
        FT_Outline outline{};
        outline.n_points = c.n_points;
        outline.n_contours = static_cast<short>(c.ends.size());
        outline.points = points.data();
        outline.tags = tags.data();
        std::vector<short> ends = c.ends;
        // data() of an empty vector may or may not be null, so null is set explicitly; the
        // comparison with FreeType is then skipped.
        outline.contours = ends.empty() ? nullptr : ends.data();
        EXPECT_EQ(FTFace::IsUsableOutline(outline), c.usable) << c.name;
        if (c.freetypeCanLook && outline.contours) {
            // FT_Outline_Check returns zero for a valid outline, so its result is turned into a
            // bool before comparing.
            EXPECT_EQ(FT_Outline_Check(&outline) == 0, c.usable) << c.name;
        }
    }

    FT_Outline missingArrays{};
    missingArrays.n_points = 4;
    missingArrays.n_contours = 1;
    short end = 3;
    missingArrays.contours = &end;
    EXPECT_FALSE(FTFace::IsUsableOutline(missingArrays));
    // The arrays are supplied one by one, so this call has points and contour ends but still lacks
    // tags.
    missingArrays.points = points.data();
    EXPECT_FALSE(FTFace::IsUsableOutline(missingArrays)) << "no tags";
    missingArrays.n_contours = -1;
    EXPECT_FALSE(FTFace::IsUsableOutline(missingArrays));

    FT_Outline empty{};
    // Null arrays are acceptable when both counts are zero, as nothing would be read from them.
    EXPECT_TRUE(FTFace::IsUsableOutline(empty));
}

} // namespace FTFace_test
