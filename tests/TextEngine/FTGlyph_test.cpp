/*
 * Checks the parts of a glyph that do not depend on how it is drawn: its box and the finishing of
 * its geometry. Real letters go from a font file through a base font into plain glyphs, whose
 * boxes are compared with the ones FreeType computes. A hand-made triangle goes through
 * FinishGeometry to show the index order and the bounding box it leaves. Geometries come from a
 * shared factory, which is released once the last of them has been examined.
 */
#include "OutlineFonts.h"

#include "FTGlyph.h"
#include "FontFileFace.h"
#include "scene/KRT_Factory.h"
#include "scene/KRT_GeometryFGL.h"

#include <gtest/gtest.h>

#include FT_BBOX_H

#include <string>
#include <vector>

namespace FTGlyph_test {

using glyph_test::PlainFont;

// Glyph bounds against FreeType's exact box of the same DejaVu outline, taken from the file.
TEST(FTGlyph, BoundsAreFreeTypesExactBoxOverTheUnitDivisor) {
    quelm::test::FontFileFace file(quelm::test::kDejaVuSans, 64);
    ASSERT_TRUE(file.IsOpen()) << quelm::test::kDejaVuSans;
    // A mix of curved and straight outlines, with and without holes, some of them reaching below
    // the baseline.
    const std::u32string letters = U"Og&@Aj,";
    for (const float u : {64.0f, 4096.0f}) {
        PlainFont font(file.MakeBaseFont(letters, u));
        for (const char32_t c : letters) {
            SCOPED_TRACE(std::to_string(c) + " u " + std::to_string(u));
            // This has to come before the lookup, as it is what makes the glyph the container then
            // returns.
            ASSERT_TRUE(font.CheckGlyph(c));
            const FTGlyph* glyph = font.GetGlyphContainer()->Glyph(c);
            ASSERT_NE(glyph, nullptr);
            FT_BBox box{};
            // FT_Outline_Get_BBox measures the curves themselves, not their control points, which
            // may lie outside the shape. It returns 0 on success.
            ASSERT_EQ(FT_Outline_Get_BBox(file.Load(c), &box), 0);
            const FTBBox& b = glyph->BBox();
            EXPECT_FLOAT_EQ(b.lowerX, box.xMin / u);
            EXPECT_FLOAT_EQ(b.lowerY, box.yMin / u);
            EXPECT_FLOAT_EQ(b.upperX, box.xMax / u);
            EXPECT_FLOAT_EQ(b.upperY, box.yMax / u);
            EXPECT_EQ(b.lowerZ, 0.0f);
            EXPECT_EQ(b.upperZ, 0.0f);
            // Rules out a match between two empty boxes.
            EXPECT_LT(b.lowerX, b.upperX);
        }
    }
}

TEST(FTGlyph, AnEmptyOutlineHasAnEmptyBox) {
    PlainFont font(glyph_test::SquareFont());
    ASSERT_TRUE(font.CheckGlyph(0x42));
    EXPECT_EQ(font.GetGlyphContainer()->Glyph(0x42)->BBox(), FTBBox());
    EXPECT_EQ(font.GetGlyphContainer()->Glyph(0x42)->GetGeometry(), nullptr);
}

TEST(FTBBox, MoveShiftsBothCorners) {
    FTBBox box(0, 1, 2, 3, 4, 5);
    box.Move(FTPoint(1, -1, 0.5));
    // The arguments are the lower corner and then the upper one: (0, 1, 2) becomes (1, 0, 2.5) and
    // (3, 4, 5) becomes (4, 3, 5.5).
    EXPECT_EQ(box, FTBBox(1, 0, 2.5f, 4, 3, 5.5f));
}

namespace {

// The legs are 2 and 3 long, so a box with x and y exchanged would show. Vertices are added
// between BeginMesh and EndMesh, inside the export.
std::shared_ptr<KRT_GeometryFGL> OneTriangle() {
    auto geometry = KRT_Factory::GetFactory()->CreateGeometry();
    geometry->BeginExport();
    geometry->BeginMesh(KRT_Geometry::GEOM_TRIANGLES, 3);
    geometry->AddVertexTexcoord(0, 0, 0, 0, 0);
    geometry->AddVertexTexcoord(2, 0, 0, 1, 0);
    geometry->AddVertexTexcoord(0, 3, 0, 0, 1);
    geometry->EndMesh();
    geometry->EndExport();
    return geometry;
}

std::vector<uint16_t> Indices(const KRT_Geometry& g) {
    return {g.GetIndexPointer(), g.GetIndexPointer() + g.GetIndexCount()};
}

} // namespace

TEST(FTGlyph, FinishingAGeometryFlipsTrianglesForDirectXAndBoxesTheVertices) {
    auto kept = OneTriangle();
    ASSERT_EQ(Indices(*kept), (std::vector<uint16_t>{0, 1, 2}));
    FTGlyph::FinishGeometry(*kept, false);
    EXPECT_EQ(Indices(*kept), (std::vector<uint16_t>{0, 1, 2}));

    auto flipped = OneTriangle();
    FTGlyph::FinishGeometry(*flipped, true);
    // Exchanging the last two corners reverses the winding and leaves the first corner in place.
    EXPECT_EQ(Indices(*flipped), (std::vector<uint16_t>{0, 2, 1}));

    const KRT_BoundingBox* box = flipped->GetBoundingBoxPointer();
    ASSERT_NE(box, nullptr);
    // Starts below every coordinate of the triangle, so the maxima can only come from the box.
    float maxX = -1, maxY = -1;
    for (const KRT_Triangle& t : box->triangles)
        for (const KRT_Vector3D* v : {&t.c0, &t.c1, &t.c2}) {
            maxX = std::max(maxX, v->x);
            maxY = std::max(maxY, v->y);
        }
    EXPECT_EQ(maxX, 2.0f);
    EXPECT_EQ(maxY, 3.0f);
    KRT_Factory::ReleaseFactory();
}

} // namespace FTGlyph_test
