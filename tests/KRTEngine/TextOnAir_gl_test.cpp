// Packages from the package writer (tools/krtpack) with a text in a font made from DejaVu
// outlines (as texture or as polygon glyphs) and an effect whose progress a channel
// animates, taken on air in an engine and drawn by the frame loop on Mesa. FreeType,
// rendering the same string from the font file, says how large the glyphs are and what they
// cover; the effect shows between the first frame and the one a second later.
#include <epoxy/gl.h>

#include "EngineTest.h"
#include "ImportTestSupport.h"


#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace TextOnAir_gl_test {

namespace {

using quelm::test::EngineTest;

constexpr uint32_t kScene = 300;
constexpr uint32_t kChannel = 4;
constexpr uint32_t kObject = 0x52;
constexpr int kWidth = 160;
constexpr int kHeight = 90;
// The orthographic camera shows 800 x 450 units; the text's container scales it by 4.
constexpr double kUnitsPerPixel = 800.0 / kWidth;
constexpr double kScale = 4.0;
constexpr int kFontSize = 48;
const char* const kString = "HI";
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Font glyphs at kFontSize units from the writer's TrueType reader, in the render kind and
// with the effect (record 60) a case gives; the effect's progress runs from 0 to 100 in the
// director's first second.
std::string Description(int renderKind, const std::string& effect) {
    return R"(
(lambda tt: {"records": [
    {"kind": "SCENE", "id": 1, "items": [
        ["CAMERA_FGL", 100], ["LIGHT", 101], ["BGCOLOR", 102],
        ["ACTIVE_CAMERA_INDEX_FUNC", 103], ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
    {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 100], "orientation": [0, 0, 0],
     "type": 0, "aspect": 1.7777778, "near": 0.1, "far": 1000.0, "zoom": 1.0},
    {"kind": "INFINITELIGHT_F", "id": 101, "color": [1, 1, 1], "direction": [0, 0, -1]},
    {"kind": "COLOR_F", "id": 102, "diffuse": [0, 0, 0], "alpha": 1.0},
    {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 103, "index": 0},
    dict(tt.base_font_from_truetype(tt.DEJAVU_SANS, "HI", 48), kind="BASEFONT", id=40),
    )" + effect + R"(,
    {"kind": "KRTTOKEN_TEXT2", "id": 50, "text": "HI", "line_height": 64,
     "styles": [[40, )" + std::to_string(renderKind) + R"(]], "effects": [60]},
    {"kind": "COLOR_F", "id": 105, "diffuse": [1, 1, 1], "alpha": 1.0},
    {"kind": "TRANSFORMATION_FGL", "id": 106, "scaling": [4, 4, 1]},
    {"kind": "FLOATCHANNEL", "id": 130, "target": [60, 64], "values": [0, 100], "step": 1.0},
    {"kind": "DIRECTOR_F3", "id": 180, "name": "Main", "channels": [130]},
    {"kind": "SCENETREE_START", "containers": [{"id": 10, "entries": [
        ["DRAWABLE", 50], ["COLOR_F", 105], ["TRANSFORMATION_FGL", 106]]}]}
]})(__import__("kpack.truetype", fromlist=["truetype"]))
)";
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    void Add(int x, int y) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    bool Empty() const { return right < 0; }
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

// FreeType's coverage of the string at the size it appears on screen: rows from the top, a
// pixel covered at half coverage or more, pens advancing by the unhinted advances. left and
// top place the covered box against the first pen on the base line.
struct Coverage {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<bool> covered;
    bool At(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height && covered[y * width + x];
    }
};

Coverage FreeTypeCoverage() {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    Coverage out;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kDejaVu, 0, &face) != 0)
        return out;
    const double pixels = kFontSize * kScale / kUnitsPerPixel;
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(pixels * 64)), 72, 72);
    struct Piece {
        int x, y;
        std::vector<unsigned char> alpha;
        int w, h;
    };
    std::vector<Piece> pieces;
    double pen = 0;
    Box box;
    for (const char* c = kString; *c; ++c) {
        FT_Load_Char(face, static_cast<FT_ULong>(*c), FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
        const FT_GlyphSlot g = face->glyph;
        Piece p{static_cast<int>(std::lround(pen)) + g->bitmap_left, -g->bitmap_top, {},
                static_cast<int>(g->bitmap.width), static_cast<int>(g->bitmap.rows)};
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                p.alpha.push_back(g->bitmap.buffer[y * g->bitmap.pitch + x]);
                if (p.alpha.back() >= 128)
                    box.Add(p.x + x, p.y + y);
            }
        pieces.push_back(std::move(p));
        pen += g->advance.x / 64.0;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (box.Empty())
        return out;
    out.left = box.left;
    out.top = box.top;
    out.width = box.Width();
    out.height = box.Height();
    out.covered.assign(static_cast<size_t>(out.width * out.height), false);
    for (const Piece& p : pieces)
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                if (p.alpha[y * p.w + x] >= 128)
                    out.covered[(p.y + y - box.top) * out.width + (p.x + x - box.left)] = true;
    return out;
}

struct Frame {
    std::vector<uint8_t> rgba; // rows from the top
    Box box;
    double red = 0, blue = 0; // mean over the lit pixels
    bool Lit(int x, int y) const {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
        return p[0] + p[1] + p[2] > 90;
    }
};

Frame ReadFrame() {
    Frame f;
    std::vector<uint8_t> bottomUp(static_cast<size_t>(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    for (int y = 0; y < kHeight; ++y)
        f.rgba.insert(f.rgba.end(), bottomUp.begin() + (kHeight - 1 - y) * kWidth * 4,
                      bottomUp.begin() + (kHeight - y) * kWidth * 4);
    int lit = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            if (f.Lit(x, y)) {
                f.box.Add(x, y);
                const uint8_t* p = &f.rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
                f.red += p[0];
                f.blue += p[2];
                ++lit;
            }
    if (lit) {
        f.red /= lit;
        f.blue /= lit;
    }
    return f;
}

// A font kind with an effect, and what the effect does between the first frame and the one
// a second later: the glyphs' mean red and blue, and how far they move right in pixels by
// then.
struct OnAirCase {
    const char* name;
    int renderKind;
    const char* effect;
    double startRed, startBlue, endRed, endBlue;
    int shift;
};

const OnAirCase kCases[] = {
    {"TextureFontColour", 1,
     R"({"kind": "TEXT_EFFECT_COLOR", "id": 60, "from_color": [255, 0, 0, 255],
         "to_color": [0, 0, 255, 255]})",
     255, 0, 0, 255, 0},
    // 25 text units right, four times that on screen at 5 units a pixel.
    {"PolygonFontSlide", 0,
     R"({"kind": "TEXT_EFFECT_SLIDE", "id": 60, "slide_x": 25})", 255, 255, 255, 255, 20},
};

class TextOnAirGL : public EngineTest, public ::testing::WithParamInterface<OnAirCase> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_station = m_engine->GenerateStationIDbyStationName(L"Titles");
        AddWindow(1, kWidth, kHeight, 1);
        Show(1, 0, m_station, kChannel);
        Commit();
    }
    uint32_t m_station = 0;
};

TEST_P(TextOnAirGL, GlyphsCoverWhereFreeTypeDrawsAndTheEffectRuns) {
    const OnAirCase& c = GetParam();
    const std::wstring path = quelm::test::import::WriteFile(
        m_cache.path() / "title.krt",
        quelm::test::import::KrtPack(Description(c.renderKind, c.effect), false, true));
    ImportAndTakeIn(path, m_station, kScene, kObject, kChannel);
    ASSERT_FALSE(HasFatalFailure());

    // The first two frames show the director's start; each later one a quarter second more.
    std::vector<Frame> frames;
    for (int i = 0; i < 6; ++i) {
        Advance(0.25);
        ASSERT_EQ(m_engine->Run(1, 0), 1);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        frames.push_back(ReadFrame());
    }
    const Frame& start = frames[1];
    const Frame& end = frames[5];

    // The text starts on the container's origin, the middle of the view, on its base line.
    const Coverage expected = FreeTypeCoverage();
    ASSERT_GT(expected.width, 0) << "FreeType renders the string";
    for (const Frame* f : {&start, &end}) {
        ASSERT_FALSE(f->box.Empty()) << "the glyphs are drawn";
        const int left = kWidth / 2 + expected.left + (f == &end ? c.shift : 0);
        const int top = kHeight / 2 + expected.top;
        SCOPED_TRACE("drawn box " + std::to_string(f->box.left) + "," + std::to_string(f->box.top) +
                     " " + std::to_string(f->box.Width()) + " x " + std::to_string(f->box.Height()) +
                     ", FreeType " + std::to_string(expected.width) + " x " +
                     std::to_string(expected.height));
        EXPECT_NEAR(f->box.Width(), expected.width, 3);
        EXPECT_NEAR(f->box.Height(), expected.height, 3);
        EXPECT_NEAR(f->box.left, left, 2);
        EXPECT_NEAR(f->box.top, top, 2);
        // FreeType's pixels and ours mostly coincide.
        int both = 0, either = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const bool ours = f->Lit(x, y);
                const bool theirs = expected.At(x - left, y - top);
                both += ours && theirs;
                either += ours || theirs;
            }
        EXPECT_GE(static_cast<double>(both) / either, 0.8) << both << " of " << either;
    }
    // Edge pixels blend with the black background, so means sit below full colour.
    EXPECT_NEAR(start.red, c.startRed, 80);
    EXPECT_NEAR(start.blue, c.startBlue, 80);
    EXPECT_NEAR(end.red, c.endRed, 80);
    EXPECT_NEAR(end.blue, c.endBlue, 80);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextOnAirGL, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace TextOnAir_gl_test
