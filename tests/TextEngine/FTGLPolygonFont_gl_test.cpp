// Polygon glyphs drawn by Mesa against FreeType's own rasterisation of the same outlines.
#include <epoxy/gl.h>

#include "EglTestContext.h"
#include "FTGLPolygonFont.h"
#include "FontFileFace.h"
#include "scene/KRT_Factory.h"
#include "scene/KRT_Geometry.h"
#include "text/KRT_BaseFont.h"

#include <gtest/gtest.h>

#include FT_OUTLINE_H

#include <string>
#include <vector>

namespace FTGLPolygonFont_gl_test {

namespace {

constexpr int kSize = 128;
// Where the pen stands in the picture, so that descenders and wide glyphs fit.
constexpr int kPenX = 24;
constexpr int kPenY = 40;

using Coverage = std::vector<bool>; // row 0 at the bottom

// Mesa's drawing of the glyph's triangles, one unit a pixel, white on black.
Coverage DrawWithMesa(const KRT_Geometry& geometry) {
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kSize, 0, kSize, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(kPenX, kPenY, 0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3f(1, 1, 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, geometry.GetVertexPointer());
    glDrawElements(GL_TRIANGLES, geometry.GetIndexCount(), GL_UNSIGNED_SHORT,
                   geometry.GetIndexPointer());
    glDisableClientState(GL_VERTEX_ARRAY);
    glFinish();
    std::vector<uint8_t> red(kSize * kSize);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kSize, kSize, GL_RED, GL_UNSIGNED_BYTE, red.data());
    Coverage covered(red.size());
    for (size_t i = 0; i < red.size(); ++i)
        covered[i] = red[i] >= 128;
    return covered;
}

// FreeType's anti-aliased rendering of the outline, a pixel covered from half coverage.
Coverage DrawWithFreeType(FT_Library library, FT_Outline* outline) {
    std::vector<uint8_t> gray(kSize * kSize);
    FT_Bitmap bitmap{};
    bitmap.rows = kSize;
    bitmap.width = kSize;
    bitmap.pitch = kSize;
    bitmap.buffer = gray.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Outline_Translate(outline, kPenX * 64, kPenY * 64);
    EXPECT_EQ(FT_Outline_Get_Bitmap(library, outline, &bitmap), 0);
    Coverage covered(gray.size());
    // FreeType's rows run from the top.
    for (int row = 0; row < kSize; ++row)
        for (int x = 0; x < kSize; ++x)
            covered[(kSize - 1 - row) * kSize + x] = gray[row * kSize + x] >= 128;
    return covered;
}

double IntersectionOverUnion(const Coverage& a, const Coverage& b) {
    size_t both = 0, either = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    return either ? static_cast<double>(both) / static_cast<double>(either) : 0.0;
}

} // namespace

TEST(FTGLPolygonFont, TessellatedGlyphsCoverWhatFreeTypeCovers) {
    quelm::test::EglTestContext context(kSize, kSize);
    ASSERT_TRUE(context.IsCurrent()) << context.Error();
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);

    // Outlines at 64 pixels an em in 26.6 fixed point; a unit divisor of 64 makes one unit
    // of the geometry one pixel.
    quelm::test::FontFileFace file(quelm::test::kDejaVuSans, 64);
    ASSERT_TRUE(file.IsOpen());
    const std::u32string letters = U"Og&@B%8";
    FTGLPolygonFont font(file.MakeBaseFont(letters, 64.0f));
    for (const char32_t c : letters) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c)));
        ASSERT_TRUE(font.CheckGlyph(c));
        const FTGlyph* glyph = font.GetGlyphContainer()->Glyph(c);
        ASSERT_NE(glyph, nullptr);
        ASSERT_NE(glyph->GetGeometry(), nullptr);
        const Coverage ours = DrawWithMesa(*glyph->GetGeometry());
        const Coverage freetype = DrawWithFreeType(library, file.Load(c));
        size_t covered = 0;
        for (const bool pixel : freetype)
            covered += pixel;
        EXPECT_GT(covered, 200u);
        EXPECT_GE(IntersectionOverUnion(ours, freetype), 0.97);
    }
    FT_Done_FreeType(library);
    KRT_Factory::ReleaseFactory();
}

} // namespace FTGLPolygonFont_gl_test
