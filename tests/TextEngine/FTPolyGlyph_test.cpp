/*
 * Checks the path from an outline to the triangles of a polygon glyph. The fixture builds a base
 * font around the given contours, lets a polygon font make the glyph and hands it to the test,
 * which reads the vertices, indexes and texture coordinates. Covered area serves as the measure
 * where the exact choice of triangles does not matter. Other cases cover outlines that yield no
 * geometry or no glyph, the mesh on its own, and coordinates too large for a float.
 */
#include "OutlineFonts.h"

#include "FTGLPolygonFont.h"
#include "FTMesh.h"
#include "FTPolyGlyph.h"
#include "FTVectoriser.h"
#include "scene/KRT_Factory.h"
#include "scene/KRT_Geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>
#include <vector>

namespace FTPolyGlyph_test {

using glyph_test::Contour;
using glyph_test::SetGlyph;
using glyph_test::Square;

namespace {

class FTPolyGlyphTest : public ::testing::Test {
protected:
    // Runs after every test, so that no factory carries over from one to the next. The body comes
    // before the destruction of m_font.
    ~FTPolyGlyphTest() override { KRT_Factory::ReleaseFactory(); }

    // The glyph of 'A' in a polygon font whose glyph 1 has the contours.
    const FTGlyph* Make(const std::vector<Contour>& contours, int32_t flags = 0, float u = 64.0f) {
        auto base = std::make_shared<KRT_BaseFont>();
        base->SetUnitDivisor(u);
        base->SetGlyphCount(2);
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(SetGlyph(*base, 1, 10.0f, contours, flags));
        base->AddCharIndex(0x41, 1);
        // Each call replaces the font of the one before, so a glyph from an earlier Make must not
        // be used afterwards.
        m_font = std::make_shared<FTGLPolygonFont>(base);
        EXPECT_TRUE(m_font->CheckGlyph(0x41));
        return m_font->GetGlyphContainer()->Glyph(0x41);
    }

    // Area covered by the geometry's triangles.
    static double Area(const KRT_Geometry& g) {
        const float* v = g.GetVertexPointer();
        const uint16_t* idx = g.GetIndexPointer();
        double area = 0;
        for (int i = 0; i + 2 < g.GetIndexCount(); i += 3) {
            const float* a = v + 3 * idx[i];
            const float* b = v + 3 * idx[i + 1];
            const float* c = v + 3 * idx[i + 2];
            // Half the cross product of two sides, taken as positive for either winding. Triangles
            // that overlap therefore count twice: (0, 0), (10, 0), (10, 10) gives 50.
            area += std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2;
        }
        return area;
    }

    std::shared_ptr<FTGLPolygonFont> m_font;
};

} // namespace

TEST_F(FTPolyGlyphTest, ASquareBecomesTwoTrianglesOfItsCornersOverTheUnitDivisor) {
    const FTGlyph* glyph = Make({Square(0, 0, 640)});
    ASSERT_NE(glyph, nullptr);
    const auto& geometry = glyph->GetGeometry();
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(geometry->GetVertexCount(), 4);
    EXPECT_EQ(geometry->GetIndexCount(), 6);
    // A set, because the order in which the tessellator emits the corners is not part of the
    // expectation.
    std::set<std::tuple<float, float, float, float, float>> corners;
    const float* v = geometry->GetVertexPointer();
    const float* t = geometry->GetTexCoordPointer();
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 4; ++i)
        corners.emplace(v[3 * i], v[3 * i + 1], v[3 * i + 2], t[2 * i], t[2 * i + 1]);
    // Texture coordinates over 64 units of the font: 640 / 4096.
    const float s = 640.0f / 4096.0f;
    // Positions are divided by the unit divisor, 640 / 64 = 10, while the texture coordinate s is
    // 0.15625.
    EXPECT_EQ(corners,
              (std::set<std::tuple<float, float, float, float, float>>{
                  {0, 0, 0, 0, 0}, {10, 0, 0, s, 0}, {10, 10, 0, s, s}, {0, 10, 0, 0, s}}));
    EXPECT_DOUBLE_EQ(Area(*geometry), 100.0);
    EXPECT_NE(geometry->GetBoundingBoxPointer(), nullptr);
    EXPECT_EQ(glyph->BBox(), FTBBox(0, 0, 0, 10, 10, 0));
}

TEST_F(FTPolyGlyphTest, GlyphsWithoutAreaHaveNoGeometry) {
    // Two points enclose nothing, yet the glyph itself is still made; only its geometry is null.
    const FTGlyph* twoPoints = Make({Contour{{{0, 0}, {640, 640}}, {}}});
    ASSERT_NE(twoPoints, nullptr);
    EXPECT_EQ(twoPoints->GetGeometry(), nullptr);
    const FTGlyph* empty = Make({});
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetGeometry(), nullptr);
}

// A square inside a square wound the same way: filled under the non-zero rule, a hole under
// the even-odd rule the outline flags can ask for.
TEST_F(FTPolyGlyphTest, TheOutlineFlagsChooseTheWindingRule) {
    // Over the divisor of 64, the outer square has side 10 and the inner one runs from 2 to 6, an
    // area of 16. Inside the inner square the winding number is 2: not zero, but even.
    const std::vector<Contour> nested{Square(0, 0, 640), Square(128, 128, 256)};
    const FTGlyph* nonZero = Make(nested, 0);
    ASSERT_NE(nonZero->GetGeometry(), nullptr);
    // Exactly the outer area, so the inner square is not covered a second time.
    EXPECT_NEAR(Area(*nonZero->GetGeometry()), 100.0, 1e-4);
    const FTGlyph* evenOdd = Make(nested, FT_OUTLINE_EVEN_ODD_FILL);
    ASSERT_NE(evenOdd->GetGeometry(), nullptr);
    EXPECT_NEAR(Area(*evenOdd->GetGeometry()), 100.0 - 16.0, 1e-4);
}

TEST_F(FTPolyGlyphTest, AGlyphIndexWithoutOutlineMakesNoGlyph) {
    auto base = glyph_test::SquareFont();
    // The base font has room for glyphs 0 to 2 only, so the character maps to an index with no
    // outline behind it.
    base->AddCharIndex(0x44, 9);
    FTGLPolygonFont font(base);
    EXPECT_EQ(font.MakeGlyph(9), nullptr);
    EXPECT_FALSE(font.CheckGlyph(0x44));
    EXPECT_EQ(font.Error(), FTFont::kGlyphNotMade);
    // The failure above does not keep the font from making other glyphs.
    ASSERT_NE(font.MakeGlyph(1), nullptr);
}

TEST(FTMesh, TesselationsBeyondTheCountAreNone) {
    std::vector<FT_Vector> points{{0, 0}, {64, 0}, {64, 64}};
    std::vector<char> tags(3, FT_CURVE_TAG_ON);
    short end = 2;
    FT_Outline outline{};
    outline.n_points = 3;
    outline.n_contours = 1;
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = &end;
    FTVectoriser vectoriser(outline);
    vectoriser.MakeMesh(1.0);
    const FTMesh* mesh = vectoriser.GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->Error(), 0u);
    ASSERT_EQ(mesh->TesselationCount(), 1u);
    ASSERT_NE(mesh->Tesselation(0), nullptr);
    EXPECT_EQ(mesh->Tesselation(0)->PointCount(), 3u);
    // The index equal to the count is already out of range and gives null.
    EXPECT_EQ(mesh->Tesselation(1), nullptr);
    // A second mesh replaces the first.
    vectoriser.MakeMesh(-1.0);
    // The earlier pointer is compared only as an address; it must not be read once the mesh has
    // been replaced.
    EXPECT_NE(vectoriser.GetMesh(), mesh);
    EXPECT_EQ(vectoriser.GetMesh()->TesselationCount(), 1u);
}

// Vertices beyond the float range (a tiny unit divisor) stay finite, at the range's end.
TEST_F(FTPolyGlyphTest, VerticesBeyondTheFloatRangeStayFinite) {
    // 640 / 1e-38 is 6.4e40, above the largest float of about 3.4e38, so a plain conversion would
    // not be finite.
    const FTGlyph* glyph = Make({Square(0, 0, 640)}, 0, 1e-38f);
    ASSERT_NE(glyph, nullptr);
    ASSERT_NE(glyph->GetGeometry(), nullptr);
    const KRT_Geometry& g = *glyph->GetGeometry();
    float largest = 0;
    for (int i = 0; i < 3 * g.GetVertexCount(); ++i) {
        EXPECT_TRUE(std::isfinite(g.GetVertexPointer()[i])) << i;
        largest = std::max(largest, g.GetVertexPointer()[i]);
    }
    // Equality shows that the far corners were clamped to the limit and not merely kept finite.
    EXPECT_EQ(largest, std::numeric_limits<float>::max());
}

} // namespace FTPolyGlyph_test
