// Packages from the package writer (tools/krtpack) with a text "AB" whose font has a square
// for "A" and, for "B", an outline that would hand the GLU tessellator or FreeType's
// rasteriser work without end (a self-crossing star, a glyph of thousands of points, zig-zags
// far outside or dense inside the raster cell). Taken on air in an engine and drawn on Mesa:
// the "B" is dropped with a log line naming it, and the "A" is still drawn in its place.
#include <epoxy/gl.h>

#include "EngineTest.h"
#include "ImportTestSupport.h"

#include "KRTError.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace GlyphOutlineBounds_gl_test {

namespace {

using quelm::test::EngineTest;

constexpr uint32_t kScene = 310;
constexpr uint32_t kChannel = 4;
constexpr uint32_t kObject = 0x53;
constexpr int kWidth = 160;
constexpr int kHeight = 90;

// One case: the render kind, the unit divisor, and a Python expression of the "B" glyph's
// points and tags (None: all on the curve) in font units. "A" is a square of 100 scene
// units, advancing 125: on screen (5 units a pixel, the text starting in the middle of the
// view on its base line) pixels 80 to 100 across and 45 to 65 up.
struct OutlineCase {
    std::string name;
    int renderKind;
    int unitDivisor;
    std::string outline;
    std::string logged;
};

// A star of n points (n odd) whose every edge crosses most others, of radius 50 scene units
// right of "A", at the unit divisor 400.
std::string Star(int n) {
    const std::string angle = "2 * math.pi * (i * " + std::to_string(n / 2) + " % " +
                              std::to_string(n) + ") / " + std::to_string(n);
    return "[[int(70000 + 20000 * math.cos(" + angle + ")), int(20000 + 20000 * math.sin(" +
           angle + "))] for i in range(" + std::to_string(n) + ")], None";
}

const std::string kCrossings = "its edges cross more than 1024 times";
const std::string kRaster = "its edges run too far, or cross its rows too often, to be rasterised";

const OutlineCase kCases[] = {
    {"PolygonStarOf3201Points", 0, 400, Star(3201), kCrossings},
    {"PolygonStarOf129Points", 0, 400, Star(129), kCrossings},
    // A circle of 2,600 points, every other a conic control: nothing crosses, but each arc
    // flattens into five more points.
    {"PolygonCircleOfFlattenedCurves", 0, 400,
     "[[int(70000 + 20000 * math.cos(2 * math.pi * i / 2600)), "
     "int(20000 + 20000 * math.sin(2 * math.pi * i / 2600))] for i in range(2600)], "
     "[1 - i % 2 for i in range(2600)]",
     "more than 4096 points once its curves are flattened"},
    {"TextureZigZagFarOutsideItsCell", 1, 4,
     "[[700 + 8 * i, 8388607 if i % 2 else -8388607] for i in range(1001)], None", kRaster},
    {"TextureZigZagDenseInsideItsCell", 1, 4,
     "[[700 + 8 * i, 8192 if i % 2 else -8192] for i in range(1001)], None", kRaster},
};

std::string Description(const OutlineCase& c) {
    const int u = c.unitDivisor;
    const std::string side = std::to_string(100 * u);
    return std::string(R"(
(lambda math: (lambda outline: {"records": [
    {"kind": "SCENE", "id": 1, "items": [
        ["CAMERA_FGL", 100], ["BGCOLOR", 102], ["ACTIVE_CAMERA_INDEX_FUNC", 103],
        ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
    {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 100], "type": 0, "near": 0.1,
     "far": 1000.0},
    {"kind": "COLOR_F", "id": 102, "diffuse": [0, 0, 0], "alpha": 1.0},
    {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 103, "index": 0},
    {"kind": "BASEFONT", "id": 40, "ascender": 800, "descender": -200, "unit_divisor": )") +
           std::to_string(u) + R"(,
     "char_map": [[65, 1], [66, 2]],
     "glyphs": [{"advance": [0, 0]},
                {"advance": [125, 0], "points": [[0, 0], [0, )" + side + "], [" + side +
           ", " + side + "], [" + side + R"(, 0]], "contours": [3]},
                dict({"advance": [125, 0], "points": outline[0], "contours": [len(outline[0]) - 1]},
                     **({"tags": outline[1]} if outline[1] else {}))]},
    {"kind": "KRTTOKEN_TEXT2", "id": 50, "text": "AB", "line_height": 32,
     "styles": [[40, )" + std::to_string(c.renderKind) + R"(]], "effects": []},
    {"kind": "COLOR_F", "id": 105, "diffuse": [1, 1, 1], "alpha": 1.0},
    {"kind": "DIRECTOR_F3", "id": 180, "name": "Main"},
    {"kind": "SCENETREE_START", "containers": [{"id": 10, "entries": [
        ["DRAWABLE", 50], ["COLOR_F", 105]]}]}
]})(()" + c.outline + R"()))(__import__("math"))
)";
}

class GlyphOutlineBoundsGL : public EngineTest, public ::testing::WithParamInterface<OutlineCase> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        KRTError::getSingletonPtr()->SetConsoleOutput(true);
        m_station = m_engine->GenerateStationIDbyStationName(L"Titles");
        AddWindow(1, kWidth, kHeight, 1);
        Show(1, 0, m_station, kChannel);
        Commit();
    }

    uint32_t m_station = 0;
};

TEST_P(GlyphOutlineBoundsGL, TheGlyphIsDroppedWithALogLineAndTheRestIsDrawn) {
    const OutlineCase& c = GetParam();
    const std::wstring path = quelm::test::import::WriteFile(
        m_cache.path() / "outline.krt",
        quelm::test::import::KrtPack(Description(c), false, true));
    ImportAndTakeIn(path, m_station, kScene, kObject, kChannel);
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 2; ++i) {
        Advance(0.25);
        ASSERT_EQ(m_engine->Run(1, 0), 1);
    }
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const auto lit = [&](int x, int y) {
        const uint8_t* p = &rgba[(static_cast<size_t>(y) * kWidth + x) * 4];
        return p[0] + p[1] + p[2] > 90;
    };
    // "A" fills its square, above the base line in the middle of the view.
    EXPECT_TRUE(lit(90, 54)) << "the square of A";
    int litOutsideA = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            litOutsideA += lit(x, y) && !(x >= 79 && x <= 101 && y >= 44 && y <= 66);
    EXPECT_EQ(litOutsideA, 0) << "nothing of B is drawn";
    const std::string log = ConsoleLog();
    EXPECT_NE(log.find("Glyph 2 of character code 0x42 dropped: " + c.logged),
              std::string::npos)
        << log.substr(0, 2000);
}

INSTANTIATE_TEST_SUITE_P(Cases, GlyphOutlineBoundsGL, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

} // namespace

} // namespace GlyphOutlineBounds_gl_test
