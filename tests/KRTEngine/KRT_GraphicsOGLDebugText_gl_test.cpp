// Debug text, frame-time meter and viewport outline, checked as pixels Mesa rendered.
// Hand-made fonts make every glyph cell recognisable; the generated font is checked too.
#include <epoxy/gl.h>

#include "EglTestContext.h"
#include "TempDir.h"

#include "KRTError.h"
#include "output/KRT_RenderViewport.h"
#include "render/KRT_GraphicsOGL.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace KRT_GraphicsOGLDebugText_gl_test {

namespace {

using Pixel = std::array<int, 4>;
using Font = std::vector<uint8_t>;

// Width and height in texels at one byte each, so a whole font takes 256 * 256 = 65536 bytes.
constexpr int kFontSize = 256;

// The 7 x 15 glyph texels of the character code set to 255.
void FillGlyph(Font& font, int code) {
    // Cells start at code 32, with 17 to a row, 15 texels apart across and 17 down. For 'A', 65 -
    // 32 = 33 gives column 16 and row 1, so the glyph starts at x 240, y 17. Codes below 32 would
    // index outside the font.
    const int index = code - 32;
    const int cellX = (index % 17) * 15;
    const int cellY = (index / 17) * 17;
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 7; ++x)
            font[static_cast<size_t>(cellY + y) * kFontSize + static_cast<size_t>(cellX + x)] = 255;
}

Font FontWith(std::initializer_list<int> codes) {
    Font font(kFontSize * kFontSize, 0);
    for (int code : codes)
        FillGlyph(font, code);
    return font;
}

// With every texel lit, the counts measure where quads land, whatever character is drawn.
Font SolidFont() {
    return Font(kFontSize * kFontSize, 255);
}

// Points the bundle folder somewhere else while it lives.
class ScopedBundleDir {
public:
    explicit ScopedBundleDir(const std::string& folder) {
        // The value is copied into a string because the pointer from getenv may no longer be valid
        // after setenv.
        if (const char* previous = std::getenv("QUELM_BUNDLE_DIR"))
            m_previous = previous;
        setenv("QUELM_BUNDLE_DIR", folder.c_str(), 1);
    }
    ~ScopedBundleDir() {
        if (m_previous)
            setenv("QUELM_BUNDLE_DIR", m_previous->c_str(), 1);
        else
            unsetenv("QUELM_BUNDLE_DIR");
    }

private:
    // Empty when the variable was not set at all, so the destructor can tell that apart from a
    // variable set to an empty string.
    std::optional<std::string> m_previous;
};

class DebugTextGL : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    void WriteFont(const std::vector<uint8_t>& bytes) {
        const std::filesystem::path folder = m_bundle.path() / "Contents" / "Resources";
        std::filesystem::create_directories(folder);
        // The stream closes when the function returns, so the bytes are on disk before a device
        // loads the font. Truncation lets a test replace an earlier font.
        std::ofstream out(folder / "bitmapfont.raw", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    static void ClearTo(float red, float green, float blue) {
        glClearColor(red, green, blue, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    static Pixel At(int x, int y) {
        uint8_t rgba[4] = {};
        // Window coordinates start at the bottom left, so a larger y is higher up in these tests.
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2], rgba[3]};
    }
    // Only red is looked at, which suits white text on a black clear but would miss blue or green
    // pixels.
    static bool Lit(int x, int y) { return At(x, y)[0] > 200; }

    // Lit pixels in a rectangle of the window.
    static int CountLit(int x0, int y0, int x1, int y1) {
        // The upper bounds are exclusive, so 10, 20, 17, 37 covers 7 by 17 pixels.
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += Lit(x, y) ? 1 : 0;
        return count;
    }

    static void ExpectColor(int x, int y, Pixel expected) {
        const Pixel got = At(x, y);
        // Alpha is left out, and a difference of 1 is allowed for rounding to eight bits.
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], expected[c], 1) << "pixel (" << x << ", " << y << ") channel " << c;
    }

    KRTError m_log;
    quelm::test::ScopedCacheDir m_cache;
    quelm::test::TempDir m_bundle;
    // Has to follow m_bundle, whose path it takes. Destruction runs in reverse, so the variable is
    // restored before the folder object goes away.
    ScopedBundleDir m_bundleDir{m_bundle.str()};
};

TEST_F(DebugTextGL, GlyphQuadCoversItsPixelsAndReadsItsOwnCell) {
    quelm::test::EglTestContext context(640, 480);
    ASSERT_TRUE(context.IsCurrent()) << context.Error();
    // The font must exist before InitSimpleTextRenderer, which loads it from the bundle folder.
    WriteFont(FontWith({'A'}));
    KRT_GraphicsOGL device;
    ASSERT_EQ(device.InitSimpleTextRenderer(), 1);
    ASSERT_NE(device.GetFontTexture(), 0u);

    ClearTo(0, 0, 0);
    device.AddRenderText(L"A", 10, 20, -1);
    EXPECT_EQ(device.RenderTexts(640, 480), 1);
    // The quad spans x 10 to 16 and y 20 to 36: the position is its lower left corner.
    EXPECT_EQ(CountLit(10, 20, 17, 37), 7 * 17);
    EXPECT_EQ(CountLit(0, 0, 640, 480), 7 * 17) << "nothing outside the quad";
    EXPECT_FALSE(Lit(17, 28));
    EXPECT_FALSE(Lit(13, 37));

    // Another cell, low bytes that are no glyph, and a code beyond 255 drawn by its low byte.
    const struct {
        std::wstring text;
        // "BA" starts at 17 because the unlit B still advances the pen by 7 pixels from 10,
        // whereas the skipped codes leave the A at 10.
        int litFrom; // first lit column, or -1 for nothing lit
    } cases[] = {
        {L"B", -1},
        {std::wstring(1, wchar_t(0x100 + 'A')), 10},
        {std::wstring{wchar_t(0xA0), wchar_t(31), wchar_t(0xFF), L'A'}, 10}, // skipped, no advance
        {L"BA", 17},
    };
    for (const auto& c : cases) {
        // Texts stay in their slots after being drawn, so without this the previous case would
        // appear again.
        device.ClearAllRenderTexts();
        ClearTo(0, 0, 0);
        device.AddRenderText(c.text, 10, 20, 7);
        device.RenderTexts(640, 480);
        if (c.litFrom < 0) {
            EXPECT_EQ(CountLit(0, 0, 640, 480), 0);
        } else {
            EXPECT_EQ(CountLit(c.litFrom, 20, c.litFrom + 7, 37), 7 * 17) << c.litFrom;
            EXPECT_EQ(CountLit(0, 0, 640, 480), 7 * 17) << c.litFrom;
        }
    }
    // Done while the context is still current; the context object is destroyed only at the end of
    // the test.
    device.Release();
}

TEST_F(DebugTextGL, LineFeedBreaksWithoutSpaceAndNarrowWindowsWrap) {
    quelm::test::EglTestContext context(100, 100);
    ASSERT_TRUE(context.IsCurrent()) << context.Error();
    WriteFont(SolidFont());
    KRT_GraphicsOGL device;
    ASSERT_EQ(device.InitSimpleTextRenderer(), 1);

    ClearTo(0, 0, 0);
    device.AddRenderText(L"A\nB", 10, 60, -1);
    device.RenderTexts(100, 100);
    EXPECT_EQ(CountLit(10, 60, 17, 77), 7 * 17);
    // The line feed returns to the starting x of 10 and lowers y from 60 to 43, so the two glyph
    // boxes touch without overlapping.
    EXPECT_EQ(CountLit(10, 43, 17, 60), 7 * 17) << "B on the line 17 pixels lower, at pen 0";
    EXPECT_EQ(CountLit(0, 0, 100, 100), 2 * 7 * 17);

    // pen 77 + 30 > 100: the twelfth character starts the next line.
    device.ClearAllRenderTexts();
    ClearTo(0, 0, 0);
    device.AddRenderText(std::wstring(12, L'A'), 0, 60, -1);
    device.RenderTexts(100, 100);
    // Eleven glyphs fit: the eleventh starts at pen 70, and 70 + 30 = 100 does not exceed the
    // width.
    EXPECT_EQ(CountLit(0, 60, 77, 77), 77 * 17);
    EXPECT_FALSE(Lit(77, 65));
    EXPECT_EQ(CountLit(0, 43, 7, 60), 7 * 17);
    EXPECT_EQ(CountLit(0, 0, 100, 100), 12 * 7 * 17);
    device.Release();
}

TEST_F(DebugTextGL, SlotsFillInOrderDropTheThirtyThirdAndClearOnlyTheirTexts) {
    KRT_GraphicsOGL device;
    // One add more than there are slots. The extra one also returns 1, so the result does not
    // reveal a dropped text.
    for (int i = 0; i < KRT_GraphicsOGL::MAX_RENDER_TEXT + 1; ++i)
        EXPECT_EQ(device.AddRenderText(L"t" + std::to_wstring(i), float(i), 2.0f * i, i), 1);
    EXPECT_EQ(device.GetRenderText(31).m_text, L"t31");
    for (int i = 0; i < KRT_GraphicsOGL::MAX_RENDER_TEXT; ++i)
        EXPECT_NE(device.GetRenderText(i).m_text, L"t32");

    EXPECT_EQ(device.ClearAllRenderTexts(), 1);
    // Clearing empties the string only; position and tag keep their old values until the slot is
    // filled again.
    EXPECT_TRUE(device.GetRenderText(5).m_text.empty());
    EXPECT_EQ(device.GetRenderText(5).m_fY, 10.0f);
    EXPECT_EQ(device.GetRenderText(5).m_iTag, 5);
    device.AddRenderText(L"again", 1, 1, 9);
    EXPECT_EQ(device.GetRenderText(0).m_text, L"again");
    // Without a font nothing is drawn.
    EXPECT_EQ(device.RenderTexts(640, 480), 0);
}

TEST_F(DebugTextGL, MissingOrShortFontLeavesNoTexture) {
    quelm::test::EglTestContext context(64, 64);
    ASSERT_TRUE(context.IsCurrent()) << context.Error();
    {
        KRT_GraphicsOGL device;
        // No font has been written at this point, so this is the missing file case; the 1000-byte
        // file below is the short one.
        EXPECT_EQ(device.InitSimpleTextRenderer(), 0);
        device.AddRenderText(L"A", 0, 0, -1);
        EXPECT_EQ(device.RenderTexts(64, 64), 0);
    }
    WriteFont(std::vector<uint8_t>(1000, 255));
    // Drops what the first device may have logged, so that 605 is known to come from the short
    // font.
    m_log.GetLastErrorID();
    KRT_GraphicsOGL device;
    EXPECT_EQ(device.InitSimpleTextRenderer(), 0);
    EXPECT_EQ(device.GetFontTexture(), 0u);
    EXPECT_EQ(m_log.GetLastErrorID(), 605u);
    device.AddRenderText(L"A", 0, 0, -1);
    EXPECT_EQ(device.RenderTexts(64, 64), 0);
}

TEST_F(DebugTextGL, GeneratedFontFromTheBuildDrawsInsideTheGlyphBox) {
    const std::filesystem::path font =
        std::filesystem::path(QUELM_BUNDLE_BUILD_DIR) / "Contents" / "Resources" / "bitmapfont.raw";
    ASSERT_EQ(std::filesystem::file_size(font), 65536u);
    // Replaces the temporary folder of the fixture for this test and puts it back on leaving.
    ScopedBundleDir built(QUELM_BUNDLE_BUILD_DIR);
    quelm::test::EglTestContext context(64, 64);
    ASSERT_TRUE(context.IsCurrent()) << context.Error();
    KRT_GraphicsOGL device;
    ASSERT_EQ(device.InitSimpleTextRenderer(), 1);

    ClearTo(0, 0, 0);
    device.AddRenderText(L"A", 10, 20, -1);
    device.RenderTexts(64, 64);
    const int inside = CountLit(10, 20, 17, 37);
    // The exact glyph shape is left open: more than 10 of the 119 pixels must be lit, and none
    // outside the box.
    EXPECT_GT(inside, 10);
    EXPECT_EQ(CountLit(0, 0, 64, 64), inside);

    device.ClearAllRenderTexts();
    ClearTo(0, 0, 0);
    device.AddRenderText(L" ", 10, 20, -1);
    device.RenderTexts(64, 64);
    EXPECT_EQ(CountLit(0, 0, 64, 64), 0);
    device.Release();
}

TEST_F(DebugTextGL, MeterBarsEndWhereTheTimesSay) {
    quelm::test::EglTestContext context(410, 20);
    ASSERT_TRUE(context.IsCurrent()) << context.Error();
    KRT_GraphicsOGL device;
    const Pixel magenta{255, 51, 255}, blue{51, 51, 255}, yellow{255, 255, 51}, green{51, 255, 51},
        red{255, 51, 51}, black{0, 0, 0};

    ClearTo(0, 0, 0);
    // The bar area is 400 pixels wide, from x 5 to 404. The phases take 0.5, 0.25 and 0.1 of it,
    // that is 200, 100 and 40 pixels, and green fills the remaining 60.
    EXPECT_EQ(device.RenderPerformanceMeter(410, 20, 0.5f, 0.25f, 0.1f), 1);
    // Each colour is sampled at its first and last column, so a boundary that is off by one pixel
    // fails.
    const struct {
        int x;
        Pixel color;
    } row[] = {{4, black},    {5, magenta},  {204, magenta}, {205, blue},  {304, blue},
               {305, yellow}, {344, yellow}, {345, green},   {404, green}, {405, black}};
    for (const auto& p : row)
        ExpectColor(p.x, 10, p.color);
    ExpectColor(100, 4, black);
    ExpectColor(100, 5, magenta);
    ExpectColor(100, 14, magenta);
    ExpectColor(100, 15, black);
    // The depth test has to be on after the meter was drawn, so that later drawing finds it
    // enabled.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));

    // Two phases longer than a frame: scale 2 and a red last bar.
    ClearTo(0, 0, 0);
    // The times add up to 1.5 frames, so a frame now takes 200 pixels: 1.2 ends after 240 at x
    // 244, 0.3 after 60 more at x 304, and the rest is red.
    device.RenderPerformanceMeter(410, 20, 1.2f, 0.3f, 0.0f);
    ExpectColor(244, 10, magenta);
    ExpectColor(245, 10, blue);
    ExpectColor(350, 10, red);
    // Nonsense times draw a plain frame.
    ClearTo(0, 0, 0);
    device.RenderPerformanceMeter(410, 20, NAN, -3.0f, INFINITY);
    // NaN, negative and infinite times all count as no time, so the green remainder reaches even x
    // 100, where the first phase was drawn before.
    ExpectColor(100, 10, green);
    // A width of 8 is less than the two 5-pixel margins together; the call must still return 1.
    EXPECT_EQ(device.RenderPerformanceMeter(8, 20, 0.5f, 0.1f, 0.1f), 1);
}

TEST_F(DebugTextGL, BorderOutlinesTheViewportOnePixelIn) {
    quelm::test::EglTestContext context(200, 100);
    ASSERT_TRUE(context.IsCurrent()) << context.Error();
    KRT_GraphicsOGL device;
    KRT_RenderViewport viewport;
    // The negative x is cut to 0 in the projection, while the y of 10 is kept.
    viewport.SetPosition(-5, 10);
    viewport.SetSize(200, 100);
    viewport.SetRed(1.0f);
    viewport.SetGreen(0.0f);
    viewport.SetBlue(0.0f);
    glViewport(0, 0, 200, 100);

    ClearTo(0, 0, 0);
    EXPECT_EQ(device.RenderViewportBorder(viewport), 1);
    // Unlike CountLit, both bounds are inclusive, so equal bounds select a single row or column.
    auto litIn = [](int x0, int x1, int y0, int y1) {
        int count = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x)
                count += At(x, y)[0] > 200 ? 1 : 0;
        return count;
    };
    // The projection is x 0..200, y 10..110: the loop runs one pixel inside the window.
    EXPECT_GT(litIn(0, 2, 50, 50), 0) << "left edge";
    EXPECT_GT(litIn(197, 199, 50, 50), 0) << "right edge";
    EXPECT_GT(litIn(100, 100, 0, 2), 0) << "bottom edge";
    EXPECT_GT(litIn(100, 100, 97, 99), 0) << "top edge";
    // Leaves out the three-pixel band at each side in which the edge checks look for the lines.
    EXPECT_EQ(litIn(3, 196, 3, 96), 0) << "inside stays untouched";
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

} // namespace

} // namespace KRT_GraphicsOGLDebugText_gl_test
