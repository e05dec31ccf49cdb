#include "OutlineFonts.h"

#include "FTGLTextureFont.h"
#include "FTTextureGlyph.h"
#include "FontFileFace.h"
#include "scene/KRT_Geometry.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Texture.h"

#include <gtest/gtest.h>

#include FT_BBOX_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace FTGLTextureFont_test {

using glyph_test::SetGlyph;
using glyph_test::Square;

namespace {

constexpr int kPadding = 3;
constexpr int kCellWidth = 128;

// A font of count glyphs whose glyph 1, mapped to 'A', is a square of side pixels.
std::shared_ptr<KRT_BaseFont> SquareGlyphFont(uint32_t count, float cellSize, FT_Pos side = 10) {
    auto font = std::make_shared<KRT_BaseFont>();
    font->SetUnitDivisor(64.0f);
    font->SetGlyphCount(count);
    font->SetTextureCellSize(cellSize);
    SetGlyph(*font, 1, 12.0f, {Square(0, 0, side * 64)});
    font->AddCharIndex('A', 1);
    return font;
}

const FTTextureGlyph& GlyphOf(const FTGLTextureFont& font, uint32_t code) {
    const FTGlyph* glyph = font.GetGlyphContainer()->Glyph(code);
    EXPECT_NE(glyph, nullptr);
    return dynamic_cast<const FTTextureGlyph&>(*glyph);
}

std::vector<uint8_t> PagePixels(const FTGLTextureFont& font, size_t page) {
    std::shared_ptr<KRT_Image> image = font.GetFontTextureAt(page)->GetOwnImage();
    const uint8_t* pixels = std::as_const(*image).GetPixelData();
    return {pixels, pixels + size_t{image->GetWidth()} * image->GetHeight()};
}

// The glyph's top-left pixel in its page, from its texture coordinates.
std::pair<int, int> PlaceOf(const FTGLTextureFont& font, const FTTextureGlyph& glyph) {
    return {static_cast<int>(std::lround(glyph.LowerLeftTexCoord().X() * font.TextureWidth())),
            static_cast<int>(std::lround(glyph.LowerLeftTexCoord().Y() * font.TextureHeight()))};
}

// FreeType's own anti-aliased bitmap of the outline, cropped to its covered pixels.
struct Coverage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rows; // top-down
};

// The outline must lie in the positive quadrant: FreeType's coverage of an outline moved
// by whole pixels can differ by a few levels, so the oracle renders it where it is.
Coverage FreeTypeCoverage(FT_Library library, const FT_Outline* outline) {
    FT_BBox box{};
    FT_Outline_Get_CBox(outline, &box);
    EXPECT_GE(box.xMin, 0);
    EXPECT_GE(box.yMin, 0);
    const int width = static_cast<int>(((box.xMax + 63) >> 6) + 1);
    const int height = static_cast<int>(((box.yMax + 63) >> 6) + 1);
    std::vector<uint8_t> buffer(size_t(width) * height, 0);
    FT_Bitmap bitmap{};
    bitmap.rows = static_cast<unsigned>(height);
    bitmap.width = static_cast<unsigned>(width);
    bitmap.pitch = width;
    bitmap.buffer = buffer.data();
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    bitmap.num_grays = 256;
    EXPECT_EQ(FT_Outline_Get_Bitmap(library, const_cast<FT_Outline*>(outline), &bitmap), 0);

    int x0 = width, y0 = height, x1 = 0, y1 = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (buffer[size_t(y) * width + x]) {
                x0 = std::min(x0, x), x1 = std::max(x1, x + 1);
                y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
            }
    Coverage c;
    if (x1 <= x0)
        return c;
    c.width = x1 - x0;
    c.height = y1 - y0;
    for (int y = y0; y < y1; ++y)
        c.rows.insert(c.rows.end(), buffer.begin() + y * width + x0,
                      buffer.begin() + y * width + x1);
    return c;
}

// DejaVu outlines at 40 pixels an em, moved by (4, 16) pixels so that no coordinate is
// negative; character i maps to glyph i + 1, advances in pixels.
constexpr FT_Pos kShiftX = 4 * 64;
constexpr FT_Pos kShiftY = 16 * 64;

std::shared_ptr<KRT_BaseFont> ShiftedFont(quelm::test::FontFileFace& file,
                                          const std::u32string& chars) {
    auto font = std::make_shared<KRT_BaseFont>();
    font->SetUnitDivisor(64.0f);
    font->SetGlyphCount(static_cast<uint32_t>(chars.size() + 1));
    for (size_t i = 0; i < chars.size(); ++i) {
        FT_Outline* outline = file.Load(chars[i]);
        EXPECT_NE(outline, nullptr);
        if (!outline)
            continue;
        FT_Outline_Translate(outline, kShiftX, kShiftY);
        const size_t points = size_t(outline->n_points);
        font->SetGlyph(uint32_t(i + 1), file.Advance().x / 64.0f, 0.0f, outline->flags,
                       {outline->points, outline->points + points},
                       {outline->tags, outline->tags + points},
                       {outline->contours, outline->contours + outline->n_contours});
        font->AddCharIndex(static_cast<uint16_t>(chars[i]), uint32_t(i + 1));
    }
    return font;
}

FT_Outline* ShiftedOutline(quelm::test::FontFileFace& file, char32_t c) {
    FT_Outline* outline = file.Load(c);
    if (outline)
        FT_Outline_Translate(outline, kShiftX, kShiftY);
    return outline;
}

class FreeTypeLibrary {
public:
    FreeTypeLibrary() { FT_Init_FreeType(&m_library); }
    ~FreeTypeLibrary() { FT_Done_FreeType(m_library); }
    FT_Library get() const { return m_library; }

private:
    FT_Library m_library = nullptr;
};

} // namespace

// The nonzero part of a w x h window of the page at (x, y), and where it starts in it.
struct Crop {
    int dx = 0;
    int dy = 0;
    Coverage coverage;
};

Crop CropOfPage(const std::vector<uint8_t>& page, int pageWidth, int x, int y, int w, int h) {
    std::vector<uint8_t> window;
    for (int row = 0; row < h; ++row)
        window.insert(window.end(), page.begin() + (y + row) * pageWidth + x,
                      page.begin() + (y + row) * pageWidth + x + w);
    int x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            if (window[size_t(row) * w + col]) {
                x0 = std::min(x0, col), x1 = std::max(x1, col + 1);
                y0 = std::min(y0, row), y1 = std::max(y1, row + 1);
            }
    Crop crop;
    if (x1 <= x0)
        return crop;
    crop.dx = x0;
    crop.dy = y0;
    crop.coverage.width = x1 - x0;
    crop.coverage.height = y1 - y0;
    for (int row = y0; row < y1; ++row)
        crop.coverage.rows.insert(crop.coverage.rows.end(), window.begin() + row * w + x0,
                                  window.begin() + row * w + x1);
    return crop;
}

// The page holds exactly FreeType's coverage of every glyph, laid out from (3, 3) with 3
// pixels between glyphs and a new row once a cell no longer fits; the quads span the
// outlines' exact boxes. A glyph's size counts the spans FreeType reports, which may end in
// a cell of no coverage, so its window can be a pixel wider or taller than the coverage.
TEST(FTGLTextureFont, PageHoldsFreeTypesCoverageOfEachGlyphInRowsOfCells) {
    quelm::test::FontFileFace file(quelm::test::kDejaVuSans, 40);
    ASSERT_TRUE(file.IsOpen()) << quelm::test::kDejaVuSans;
    const std::u32string letters = U"AgQ@&jWm,.iy|MN%wBOS0<>{}#$?xkZHKRUVXYDG";
    const float u = 64.0f;
    std::shared_ptr<KRT_BaseFont> base = ShiftedFont(file, letters);
    base->SetTextureCellSize(39.2f);
    auto area = std::make_unique<FTRasterWorkArea>();
    FTGLTextureFont font(base, *area);
    for (const char32_t c : letters)
        ASSERT_TRUE(font.CheckGlyph(c));
    ASSERT_EQ(font.PageCount(), 1u);
    ASSERT_EQ(font.GlyphCellHeight(), 80);
    const int W = font.TextureWidth();
    const int H = font.TextureHeight();
    const std::vector<uint8_t> page = PagePixels(font, 0);

    FreeTypeLibrary library;
    std::vector<uint8_t> expected(size_t(W) * H, 0);
    int x = kPadding, y = kPadding;
    for (const char32_t c : letters) {
        SCOPED_TRACE(std::to_string(c));
        const Coverage coverage = FreeTypeCoverage(library.get(), ShiftedOutline(file, c));
        ASSERT_GT(coverage.width, 0);
        if (x > W - kCellWidth) {
            x = kPadding;
            y += font.GlyphCellHeight();
        }
        const FTTextureGlyph& glyph = GlyphOf(font, c);
        const int w = glyph.Width();
        const int h = glyph.Height();
        EXPECT_EQ(glyph.GetPageIndex(), 0u);
        EXPECT_GE(w, coverage.width);
        EXPECT_LE(w, coverage.width + 2);
        EXPECT_GE(h, coverage.height);
        EXPECT_LE(h, coverage.height + 2);
        ASSERT_LE(y + h, H);
        const Crop crop = CropOfPage(page, W, x, y, w, h);
        EXPECT_LE(crop.dx, 1);
        EXPECT_LE(crop.dy, 1);
        EXPECT_EQ(crop.coverage.width, coverage.width);
        EXPECT_EQ(crop.coverage.height, coverage.height);
        EXPECT_TRUE(crop.coverage.rows == coverage.rows);
        for (int row = 0; row < coverage.height; ++row)
            std::copy_n(coverage.rows.begin() + row * coverage.width, coverage.width,
                        expected.begin() + (y + crop.dy + row) * W + x + crop.dx);

        EXPECT_FLOAT_EQ(glyph.LowerLeftTexCoord().X(), float(x) / W);
        EXPECT_FLOAT_EQ(glyph.LowerLeftTexCoord().Y(), float(y) / H);
        EXPECT_FLOAT_EQ(glyph.UpperRightTexCoord().X(), float(x + w) / W);
        EXPECT_FLOAT_EQ(glyph.UpperRightTexCoord().Y(), float(y + h + 1) / H);

        // The quad: the outline's exact box in scene units, each corner with its texture
        // corner (top of the box at the top of the glyph's place in the page).
        FT_BBox box{};
        ASSERT_EQ(FT_Outline_Get_BBox(ShiftedOutline(file, c), &box), 0);
        const KRT_Geometry* quad = glyph.GetGeometry().get();
        ASSERT_NE(quad, nullptr);
        ASSERT_EQ(quad->GetVertexCount(), 4);
        for (int i = 0; i < 4; ++i) {
            const float vx = quad->GetVertexPointer()[3 * i];
            const float vy = quad->GetVertexPointer()[3 * i + 1];
            const float tu = quad->GetTexCoordPointer()[2 * i];
            const float tv = quad->GetTexCoordPointer()[2 * i + 1];
            const bool left = vx == box.xMin / u;
            const bool top = vy == box.yMax / u;
            EXPECT_TRUE(left || vx == box.xMax / u) << vx;
            EXPECT_TRUE(top || vy == box.yMin / u) << vy;
            EXPECT_FLOAT_EQ(tu, left ? float(x) / W : float(x + w) / W);
            EXPECT_FLOAT_EQ(tv, top ? float(y) / H : float(y + h + 1) / H);
        }
        x += w + kPadding;
    }
    EXPECT_GT(y, kPadding) << "the letters should fill more than one row";
    EXPECT_EQ(font.XOffset(), x);
    // Nothing else was drawn into the page.
    EXPECT_TRUE(page == expected);
}

TEST(FTGLTextureFont, FirstGlyphLandsAtThreeThreeAndTheNextAfterItsWidth) {
    auto base = SquareGlyphFont(3, 20.0f);
    SetGlyph(*base, 2, 12.0f, {Square(0, 0, 7 * 64)});
    base->AddCharIndex('B', 2);
    auto area = std::make_unique<FTRasterWorkArea>();
    FTGLTextureFont font(base, *area);
    ASSERT_TRUE(font.CheckGlyph('A'));
    EXPECT_EQ(PlaceOf(font, GlyphOf(font, 'A')), std::make_pair(3, 3));
    EXPECT_EQ(GlyphOf(font, 'A').Width(), 10);
    EXPECT_EQ(font.XOffset(), 3 + 10 + 3);
    ASSERT_TRUE(font.CheckGlyph('B'));
    EXPECT_EQ(PlaceOf(font, GlyphOf(font, 'B')), std::make_pair(16, 3));
    EXPECT_EQ(font.XOffset(), 16 + 7 + 3);
    // A whole-pixel square is fully covered.
    const std::vector<uint8_t> page = PagePixels(font, 0);
    EXPECT_EQ(std::count(page.begin(), page.end(), 255), 10 * 10 + 7 * 7);
    EXPECT_EQ(size_t(std::count(page.begin(), page.end(), 0)), page.size() - 149);
}

TEST(FTGLTextureFont, PageSizeFollowsGlyphCountAndCell) {
    struct Case {
        uint32_t glyphs;
        float cellSize;
        int width;
        int height;
    };
    // Width: next power of two of glyphs x 128 + 6; height: next power of two of
    // (glyphs / glyphs a row + 1) x 2 x cell; both at most 1024.
    const Case cases[] = {
        {100, 20.0f, 1024, 1024}, {2, 20.0f, 512, 64},        {3, 0.5f, 512, 256},
        {5, 64.0f, 1024, 128},    {1000, 128.0f, 1024, 1024}, {8, 20.0f, 1024, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.glyphs) + " glyphs, cell " + std::to_string(c.cellSize));
        auto area = std::make_unique<FTRasterWorkArea>();
        FTGLTextureFont font(SquareGlyphFont(c.glyphs, c.cellSize), *area);
        ASSERT_TRUE(font.CheckGlyph('A'));
        EXPECT_EQ(font.TextureWidth(), c.width);
        EXPECT_EQ(font.TextureHeight(), c.height);
    }
}

TEST(FTGLTextureFont, CellSizeFromTheLineHeightIsBounded) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, int> cases[] = {
        {0.5f, 64},
        {1.0f, 64},
        {1.01f, 2},
        {19.2f, 20},
        {20.0f, 20},
        {128.0f, 128},
        {128.5f, 128},
        {1e30f, 128},
        {FLT_MAX, 128},
        {-5.0f, 64},
        {inf, 64},
        {-inf, 64},
        {std::numeric_limits<float>::quiet_NaN(), 64},
    };
    for (const auto& [lineHeight, cell] : cases) {
        SCOPED_TRACE(lineHeight);
        EXPECT_EQ(FTGLTextureFont::CellSizeOf(lineHeight), cell);
        auto area = std::make_unique<FTRasterWorkArea>();
        FTGLTextureFont font(SquareGlyphFont(2, lineHeight), *area);
        EXPECT_EQ(font.CellSize(), cell);
        ASSERT_TRUE(font.CheckGlyph('A'));
        EXPECT_EQ(font.GlyphCellWidth(), 128);
        EXPECT_EQ(font.GlyphCellHeight(), 2 * cell);
        EXPECT_LE(font.TextureHeight(), 1024);
    }
}

TEST(FTGLTextureFont, PagesAreAlphaImagesClampedAndMipmappedAndEmptyPastTheLast) {
    auto area = std::make_unique<FTRasterWorkArea>();
    FTGLTextureFont font(SquareGlyphFont(4, 20.0f), *area);
    EXPECT_EQ(font.GetFontTextureAt(0), nullptr);
    ASSERT_TRUE(font.CheckGlyph('A'));
    ASSERT_EQ(font.PageCount(), 1u);
    EXPECT_EQ(font.GetFontTextureAt(font.PageCount()), nullptr);
    std::shared_ptr<KRT_Texture> page = font.GetFontTextureAt(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetFilterMode(), 3);
    EXPECT_EQ(page->GetWrapMode(), 1);
    std::shared_ptr<KRT_Image> image = page->GetOwnImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetPixelFormat(), KRT_Image::PIXEL_ALPHA8);
    EXPECT_EQ(image->GetWidth(), font.TextureWidth());
    EXPECT_EQ(image->GetHeight(), font.TextureHeight());
    EXPECT_EQ(image->GetContentWidth(), font.TextureWidth());
    EXPECT_EQ(image->GetContentHeight(), font.TextureHeight());
    EXPECT_EQ(image->GetPixelDataSize(), uint32_t(font.TextureWidth()) * font.TextureHeight());
    EXPECT_EQ(image->GetPixelDataWord(), 1u);

    // Drawing a glyph into the page lets the device take the page up.
    image->SetUploadHeld(true);
    auto base = font.GetBaseFont();
    base->AddCharIndex('B', 1);
    ASSERT_TRUE(font.CheckGlyph('B'));
    EXPECT_FALSE(image->IsUploadHeld());
}

// An outline far larger than the work area: the raster is clipped to the 256 x 256
// bitmap, and the copy to both the bitmap (its first row lies above row 0) and the page,
// which the glyph overruns at the bottom and, the second time, to the right.
TEST(FTGLTextureFont, HugeGlyphIsClippedToTheWorkAreaAndThePage) {
    auto base = std::make_shared<KRT_BaseFont>();
    base->SetUnitDivisor(64.0f);
    base->SetGlyphCount(2);
    base->SetTextureCellSize(20.0f);
    SetGlyph(*base, 1, 12.0f, {Square(-2000 * 64, -2000 * 64, 4000 * 64)});
    base->AddCharIndex('A', 1);
    base->AddCharIndex('B', 1);
    auto area = std::make_unique<FTRasterWorkArea>();
    FTGLTextureFont font(base, *area);
    ASSERT_TRUE(font.CheckGlyph('A'));
    ASSERT_EQ(font.TextureWidth(), 512);
    ASSERT_EQ(font.TextureHeight(), 64);
    const FTTextureGlyph& glyph = GlyphOf(font, 'A');
    // Lines -54 to 191 and columns -64 to 191 of the outline reach the work area.
    EXPECT_EQ(glyph.Width(), 256);
    EXPECT_EQ(glyph.Height(), 246);
    EXPECT_EQ(area->firstRow, 192 - 246);
    EXPECT_EQ(area->firstColumn, 0);
    ASSERT_TRUE(font.CheckGlyph('B'));
    EXPECT_EQ(PlaceOf(font, GlyphOf(font, 'B')), std::make_pair(262, 3));
    // Bitmap row 0 lands on page row 3 + 54; the columns from page column 3 and 262.
    const std::vector<uint8_t> page = PagePixels(font, 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 512; ++x) {
            const bool inside = y >= 3 + 54 && ((x >= 3 && x < 3 + 256) || x >= 262);
            ASSERT_EQ(page[size_t(y) * 512 + x], inside ? 255 : 0) << x << "," << y;
        }
}

// Outlines whose coordinates exceed what FreeType rasterises give an empty or clipped
// raster, never a write outside the work area or the page. One whose edges run across the
// raster from that far is dropped before FreeType sees it; a small one far away keeps its
// quad, with nothing rasterised.
TEST(FTGLTextureFont, OutlineBeyondFreeTypesRangeIsMadeWithoutOverrun) {
    auto base = std::make_shared<KRT_BaseFont>();
    base->SetUnitDivisor(64.0f);
    base->SetGlyphCount(3);
    const FT_Pos far = FT_Pos{1} << 40;
    SetGlyph(*base, 1, 12.0f, {Square(-far, -far, 2 * far)});
    SetGlyph(*base, 2, 12.0f, {Square(far, far, 64)});
    base->AddCharIndex('A', 1);
    base->AddCharIndex('B', 2);
    auto area = std::make_unique<FTRasterWorkArea>();
    FTGLTextureFont font(base, *area);
    for (const uint32_t c : {'A', 'B'}) {
        ASSERT_TRUE(font.CheckGlyph(c));
        const FTTextureGlyph& glyph = GlyphOf(font, c);
        EXPECT_LE(glyph.Width(), 256);
        EXPECT_LE(glyph.Height(), 246);
    }
    EXPECT_NE(GlyphOf(font, 'A').DropReason(), nullptr);
    EXPECT_EQ(GlyphOf(font, 'A').GetGeometry(), nullptr);
    EXPECT_EQ(GlyphOf(font, 'B').DropReason(), nullptr);
    EXPECT_NE(GlyphOf(font, 'B').GetGeometry(), nullptr);
    EXPECT_EQ(GlyphOf(font, 'B').Width(), 0);
}

// Codes that share one glyph make more glyphs than the font has: every new page is still
// sized for at least one glyph a row, and every glyph stays inside its page.
TEST(FTGLTextureFont, MoreGlyphsThanTheFontCountsStillFitTheirPages) {
    auto base = SquareGlyphFont(2, 64.0f, 100);
    for (uint16_t code = 'B'; code < 'B' + 40; ++code)
        base->AddCharIndex(code, 1);
    auto area = std::make_unique<FTRasterWorkArea>();
    FTGLTextureFont font(base, *area);
    for (uint32_t code = 'A'; code < 'B' + 40; ++code) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(font.CheckGlyph(code));
        const FTTextureGlyph& glyph = GlyphOf(font, code);
        EXPECT_GE(font.TextureWidth(), 256);
        EXPECT_EQ(glyph.GetPageIndex(), font.PageCount() - 1);
        const auto [x, y] = PlaceOf(font, glyph);
        EXPECT_LE(x + glyph.Width(), font.TextureWidth());
        EXPECT_LE(y + glyph.Height(), font.TextureHeight());
    }
    EXPECT_GT(font.PageCount(), 1u);
    // Every glyph drew its whole square into its page.
    size_t covered = 0;
    for (size_t p = 0; p < font.PageCount(); ++p) {
        const std::vector<uint8_t> page = PagePixels(font, p);
        covered += size_t(std::count(page.begin(), page.end(), 255));
    }
    EXPECT_EQ(covered, 41u * 100 * 100);
}

TEST(FTGLTextureFont, SpaceGetsAnEmptyRasterAndStillAQuad) {
    auto base = glyph_test::SquareFont();
    auto area = std::make_unique<FTRasterWorkArea>();
    FTGLTextureFont font(base, *area);
    ASSERT_TRUE(font.CheckGlyph('B'));
    const FTTextureGlyph& glyph = GlyphOf(font, 'B');
    EXPECT_EQ(glyph.Width(), 0);
    EXPECT_EQ(glyph.Height(), 0);
    EXPECT_NE(glyph.GetGeometry(), nullptr);
    EXPECT_EQ(font.XOffset(), 3 + 0 + 3);
    const std::vector<uint8_t> page = PagePixels(font, 0);
    EXPECT_EQ(size_t(std::count(page.begin(), page.end(), 0)), page.size());
}

TEST(FTGLTextureFont, GlyphIndexWithoutOutlineMakesNoGlyph) {
    auto base = SquareGlyphFont(2, 20.0f);
    base->AddCharIndex('Z', 7); // beyond the glyph count
    auto area = std::make_unique<FTRasterWorkArea>();
    FTGLTextureFont font(base, *area);
    EXPECT_FALSE(font.CheckGlyph('Z'));
    EXPECT_EQ(font.Error(), FTFont::kGlyphNotMade);
    EXPECT_EQ(font.PageCount(), 0u);
    EXPECT_TRUE(font.FaceSize(12));
}

// Fonts share one work area: a glyph drawn after a large one of another font carries
// nothing of it into its page.
TEST(FTGLTextureFont, SharedWorkAreaCarriesNothingFromTheLastGlyph) {
    auto area = std::make_unique<FTRasterWorkArea>();
    auto large = SquareGlyphFont(2, 20.0f, 300);
    FTGLTextureFont first(large, *area);
    ASSERT_TRUE(first.CheckGlyph('A'));
    FTGLTextureFont second(SquareGlyphFont(2, 20.0f, 10), *area);
    ASSERT_TRUE(second.CheckGlyph('A'));
    const std::vector<uint8_t> page = PagePixels(second, 0);
    EXPECT_EQ(std::count(page.begin(), page.end(), 255), 10 * 10);
    EXPECT_EQ(size_t(std::count(page.begin(), page.end(), 0)), page.size() - 100);
    EXPECT_EQ(std::count(area->bitmap.begin(), area->bitmap.end(), 255), 10 * 10);
}

} // namespace FTGLTextureFont_test
