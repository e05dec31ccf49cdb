// Packages from the package writer (tools/krtpack) whose scene costs far more to draw each
// frame than it stores: a red square first, then many containers that each draw one shared
// mesh (or many characters that each draw one shared polygon glyph, or one small mesh of
// layers stacked over the whole view), then a half-transparent blue square in front.
// Taken on air in an engine and drawn on Mesa, which counts the triangles it is handed (an
// OpenGL query): each frame's drawing of the scene keeps within its budget, the blue square
// in front and the red one stay, the heavy part behind goes (as much of it as does not
// fit), what is left out is not picked, and one log line says so however many frames are
// drawn. A heavy scene a show legitimately plays (a dozen detailed models with a text and a
// band in front) is drawn whole.
#include <epoxy/gl.h>

#include "EngineTest.h"
#include "FrameClock.h"
#include "ImportTestSupport.h"

#include "KRTError.h"
#include "scene/KRT_FrameTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace DrawBudget_gl_test {

namespace {

using quelm::test::EngineTest;
using quelm::test::FrameClock;
using quelm::test::StillClock;

constexpr uint32_t kScene = 320;
constexpr uint32_t kChannel = 4;
constexpr uint32_t kObject = 0x53;
constexpr int kWidth = 160;
constexpr int kHeight = 90;
// A drawing of a scene submits at most this many vertices (docs/limits.md).
constexpr uint64_t kFrameVertices = uint64_t{1} << 24;
const std::string kLogged = "Part of the scene's drawing is left out";

// The heavy part of a case: records (after the font, if any) and the entries of the
// containers between the two squares, as Python expressions.
struct DrawCase {
    std::string name;
    std::string records;
    std::string middle;
    // The triangles of one draw of the heavy part, and whether some of it fits.
    uint64_t drawTriangles;
    bool partlyDrawn;
};

// A triangle in the middle of the view, its three indices repeated to 300,000: each draw
// fills its 100,000 triangles over the same few hundred pixels.
const std::string kSharedMesh = R"(
    {"kind": "GEOMETRY_FGL", "id": 130, "indices": [0, 1, 2] * 100000,
     "vertices": [[-1, -1, 0], [1, -1, 0], [0, 1, 0]], "normals": [[0, 0, 1]] * 3},)";

// A half-transparent green quad far wider than the view, its six indices repeated to
// 150,000: 25,000 layers over the whole view in a package of a few kilobytes.
const std::string kStackedQuads = R"(
    {"kind": "COLOR_F", "id": 108, "diffuse": [0, 1, 0], "alpha": 0.5},
    {"kind": "GEOMETRY_FGL", "id": 131, "indices": [0, 1, 2, 0, 2, 3] * 25000,
     "transparent": True, "vertices": [[-40, -40, 0], [40, -40, 0], [40, 40, 0], [-40, 40, 0]],
     "normals": [[0, 0, 1]] * 4},)";

// A circle of 4,000 points (within the bound of a polygon glyph's outline) for "B", whose
// tessellation draws at most about 12,000 vertices; a text of 1,000 of them, all in one place (they
// do not advance) round the text's start in the middle of the view.
const std::string kCircleFont = R"(
    {"kind": "BASEFONT", "id": 40, "ascender": 800, "descender": -200, "unit_divisor": 400,
     "char_map": [[66, 1]],
     "glyphs": [{"advance": [0, 0]},
                {"advance": [0, 0], "contours": [3999],
                 "points": [[int(400 * math.cos(2 * math.pi * i / 4000)),
                             int(400 * math.sin(2 * math.pi * i / 4000))]
                            for i in range(4000)]}]},
    {"kind": "KRTTOKEN_TEXT2", "id": 50, "text": "B" * 4000, "line_height": 32,
     "styles": [[40, 0]], "effects": []},)";

const DrawCase kCases[] = {
    {"ContainersSharingOneMesh", kSharedMesh,
     R"([[["GEOMETRY_FGL", 130], ["COLOR_F", 106], ["INTERACTIVE_FUNCTION", 192]]
         for i in range(20)])",
     100000, true},
    {"CharactersSharingOnePolygonGlyph", kCircleFont,
     R"([[["DRAWABLE", 50], ["COLOR_F", 106], ["INTERACTIVE_FUNCTION", 192]]])", 1500, true},
    {"OneMeshOfLayersOverTheView", kStackedQuads,
     R"([[["GEOMETRY_FGL", 131], ["COLOR_F", 108], ["INTERACTIVE_FUNCTION", 192]]])", 50000, false},
};

// Squares of side 2 round the heavy part: red and opaque at x -5 ("first"), blue, half
// transparent and nearer the camera at x +3 ("last"), which makes it the last thing drawn
// (transparent things are drawn after opaque ones, the farthest first; characters count as
// transparent). Seen from 10 units away: about 11 pixels a unit.
std::string Description(const DrawCase& c) {
    return R"(
(lambda math: (lambda middle: {"records": [
    {"kind": "SCENE", "id": 1, "items": [
        ["CAMERA_FGL", 100], ["BGCOLOR", 102], ["ACTIVE_CAMERA_INDEX_FUNC", 103],
        ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
    {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10], "zoom": 45.0},
    {"kind": "COLOR_F", "id": 102, "diffuse": [0, 0, 0], "alpha": 1.0},
    {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 103, "index": 0},
    {"kind": "COLOR_F", "id": 105, "diffuse": [1, 0, 0], "alpha": 1.0},
    {"kind": "COLOR_F", "id": 106, "diffuse": [0, 1, 0], "alpha": 1.0},
    {"kind": "COLOR_F", "id": 107, "diffuse": [0, 0, 1], "alpha": 0.5},
    {"kind": "GEOMETRY_FGL", "id": 120, "indices": [0, 1, 2, 0, 2, 3],
     "vertices": [[-5, -1, 0], [-3, -1, 0], [-3, 1, 0], [-5, 1, 0]], "normals": [[0, 0, 1]] * 4},
    {"kind": "GEOMETRY_FGL", "id": 121, "indices": [0, 1, 2, 0, 2, 3], "transparent": True,
     "vertices": [[3, -1, 1], [5, -1, 1], [5, 1, 1], [3, 1, 1]], "normals": [[0, 0, 1]] * 4},
    {"kind": "INTERACTIVE_FUNCTION", "id": 190, "name": "first",
     "script": "function OnMouseEnter() end"},
    {"kind": "INTERACTIVE_FUNCTION", "id": 191, "name": "last",
     "script": "function OnMouseEnter() end"},
    {"kind": "INTERACTIVE_FUNCTION", "id": 192, "name": "middle",
     "script": "function OnMouseEnter() end"},)" +
           c.records + R"(
    {"kind": "DIRECTOR_F3", "id": 180, "name": "Main"},
    {"kind": "SCENETREE_START", "containers": [
        {"id": 5000 + len(middle) + 1, "entries": [
            ["GEOMETRY_FGL", 121], ["COLOR_F", 107], ["INTERACTIVE_FUNCTION", 191]]}] + [
        {"id": 5000 + i, "entries": entries + [["NEXT_CONTAINER", 5001 + i]]}
        for i, entries in reversed(list(enumerate(
            [[["GEOMETRY_FGL", 120], ["COLOR_F", 105], ["INTERACTIVE_FUNCTION", 190]]] +
            middle)))] + [
        {"id": 10, "entries": [["CHILD_CONTAINER", 5000]]}]}
]})()" + c.middle +
           R"())(__import__("math"))
)";
}

void PrintTo(const DrawCase& c, std::ostream* out) {
    *out << c.name;
}

class DrawCostGL : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        KRTError::getSingletonPtr()->SetConsoleOutput(true);
        m_station = m_engine->GenerateStationIDbyStationName(L"Budget");
        AddWindow(1, kWidth, kHeight, 1);
        m_engine->SetViewportPositionAndSize(1, 0, 0, 0, kWidth, kHeight);
        Show(1, 0, m_station, kChannel);
        Commit();
    }

    // From the window's top left, as the mouse counts.
    bool Lit(int x, int y, int channel) {
        uint8_t rgba[4] = {};
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return rgba[channel] > 60;
    }

    std::wstring PickAt(int x, int y) {
        m_engine->SetInteractivityPosition(1, x, y, 0);
        return m_engine->GetInteractivityObject(1);
    }

    // Imports the package of the case and takes its scene on air.
    void TakeIn(const DrawCase& c) {
        const std::wstring path = quelm::test::import::WriteFile(
            m_cache.path() / "draw.krt", quelm::test::import::KrtPack(Description(c), true, true));
        ImportAndTakeIn(path, m_station, kScene, kObject, kChannel);
        ASSERT_FALSE(HasFatalFailure());
        // The window's context is current from its first frame on.
        Advance(0.04);
        ASSERT_EQ(m_engine->Run(1, 0), 1);
    }

    uint32_t m_station = 0;
};

// A wall clock that moves on by a step each time it is read: the scene's share of the frame
// is spent after a number of looks at the clock, somewhere in its drawing for some step.
int64_t g_clockNow = 0;
int64_t g_clockStep = 0;
int64_t SteppingClock() {
    return g_clockNow += g_clockStep;
}
// The thread's processor clock beside it: where the wall clock is, so the thread ran all the
// time that passed and each look steps once, whether it reads both clocks or, far below the
// caps, the wall clock alone.
int64_t SteppedSoFar() {
    return g_clockNow;
}

class DrawBudgetGL : public DrawCostGL, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(DrawBudgetGL, EachFrameDrawsWithinTheBudgetAndLeavesTheRestOutOnceLogged) {
    const DrawCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(TakeIn(c));
    const FrameClock still(&StillClock);
    for (int frame = 0; frame < 2; ++frame) {
        const uint64_t triangles = TrianglesOfAFrame(1);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_LE(3 * triangles, kFrameVertices) << "frame " << frame;
        // The two squares and, when some of it fits, whole draws of the heavy part.
        if (c.partlyDrawn)
            EXPECT_GE(triangles, 4 + c.drawTriangles) << "frame " << frame;
        else
            EXPECT_EQ(triangles, 4u) << "frame " << frame;
    }

    // Drawn: the red square and the blue one in front; the heavy part as far as it fits.
    EXPECT_TRUE(Lit(80 - 44, 45, 0)) << "the red square";
    EXPECT_EQ(Lit(80, 45, 1), c.partlyDrawn) << "the middle";
    EXPECT_TRUE(Lit(80 + 44, 45, 2)) << "the blue square in front";
    EXPECT_EQ(PickAt(80 - 44, 45), L"first");
    EXPECT_EQ(PickAt(80 + 44, 45), L"last");
    EXPECT_EQ(PickAt(80, 45), c.partlyDrawn ? L"middle" : L"") << "what is not drawn is not picked";

    const std::string log = ConsoleLog();
    const size_t first = log.find(kLogged);
    EXPECT_NE(first, std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find(kLogged, first + 1), std::string::npos) << "logged once for the scene";
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawBudgetGL, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// A heavy scene of a show: four detailed models of 390,150 indices each (grids of
// 256 x 256 vertices, 1.56 million indices in all) with a text and a half-transparent band
// in front. Nothing of it is left out: on the real clock, its drawing's time measured, in the
// build without the sanitizers; on a clock that stands still, its budget alone, in theirs.
TEST_F(DrawCostGL, AHeavyShowSceneIsDrawnWhole) {
    const DrawCase heavy{"HeavyShow", kCircleFont + R"(
    {"kind": "GEOMETRY_FGL", "id": 132,
     "indices": [k for y in range(255) for x in range(255)
                 for k in (256 * y + x, 256 * y + x + 1, 256 * y + x + 257,
                           256 * y + x, 256 * y + x + 257, 256 * y + x + 256)],
     "vertices": [[-2 + x / 64, -2 + y / 64, math.sin(x / 9) * math.cos(y / 7) / 4]
                  for y in range(256) for x in range(256)],
     "normals": [[0, 0, 1]] * 65536},
    {"kind": "GEOMETRY_FGL", "id": 133, "indices": [0, 1, 2, 0, 2, 3], "transparent": True,
     "vertices": [[-7, -3.5, 2], [7, -3.5, 2], [7, -2.5, 2], [-7, -2.5, 2]],
     "normals": [[0, 0, 1]] * 4},
    {"kind": "KRTTOKEN_TEXT2", "id": 51, "text": "BB", "line_height": 32,
     "styles": [[40, 0]], "effects": []},)",
                         R"([[["GEOMETRY_FGL", 132], ["COLOR_F", 106]] for i in range(4)] +
        [[["DRAWABLE", 51], ["COLOR_F", 106]], [["GEOMETRY_FGL", 133], ["COLOR_F", 107]]])",
                         0, true};
    std::optional<FrameClock> still;
    if (quelm::test::kSanitized)
        still.emplace(&StillClock);
    ASSERT_NO_FATAL_FAILURE(TakeIn(heavy));
    constexpr uint64_t kModels = 4 * 390150 / 3;
    for (int frame = 0; frame < 2; ++frame) {
        const uint64_t triangles = TrianglesOfAFrame(1);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // The models, the squares, the band and the two characters of the text.
        EXPECT_GT(triangles, kModels + 6) << "frame " << frame;
    }
    EXPECT_TRUE(Lit(80 - 44, 45, 0)) << "the red square";
    EXPECT_TRUE(Lit(80, 45, 1)) << "the models";
    EXPECT_TRUE(Lit(80, 45 + 40, 2)) << "the band in front";
    EXPECT_TRUE(Lit(80 + 44, 45, 2)) << "the blue square in front";
    EXPECT_EQ(ConsoleLog().find(kLogged), std::string::npos) << ConsoleLog().substr(0, 2000);
}


// One mesh of 15,000 half-transparent layers over the whole view: about 216 million pixels,
// within the drawing's budget, priced far past the scene's share of a frame. The draw is
// submitted in slices with the scene's time read between them: on a clock that moves a sixth
// of the share at each look, it stops at the share part drawn, logged once.
TEST_F(DrawCostGL, ADrawPastTheScenesShareStopsAtItInSlices) {
    const DrawCase layers{"LayersPastTheTimeShare", R"(
    {"kind": "COLOR_F", "id": 108, "diffuse": [0, 1, 0], "alpha": 0.5},
    {"kind": "GEOMETRY_FGL", "id": 131, "indices": [0, 1, 2, 0, 2, 3] * 15000,
     "transparent": True, "vertices": [[-40, -40, 0], [40, -40, 0], [40, 40, 0], [-40, 40, 0]],
     "normals": [[0, 0, 1]] * 4},)",
                          R"([[["GEOMETRY_FGL", 131], ["COLOR_F", 108], ["INTERACTIVE_FUNCTION", 192]]])",
                          0, false};
    const std::string timeLogged = "The rest of the scene's work in this frame is left out";
    ASSERT_NO_FATAL_FAILURE(TakeIn(layers));
    g_clockStep = std::chrono::nanoseconds(KRT_FrameTime::SCENE_CAP).count() / 6;
    const FrameClock stepping(&SteppedSoFar, &SteppingClock);
    for (int frame = 0; frame < 2; ++frame) {
        const uint64_t triangles = TrianglesOfAFrame(1);
        EXPECT_GT(triangles, 4u) << "frame " << frame;
        EXPECT_LT(triangles, 4u + 30000u) << "frame " << frame;
    }
    EXPECT_TRUE(Lit(80, 45, 1)) << "the layers, in part";
    const std::string log = ConsoleLog();
    const size_t first = log.find(timeLogged);
    EXPECT_NE(first, std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find(timeLogged, first + 1), std::string::npos) << "logged once for the scene";
    EXPECT_EQ(log.find(kLogged), std::string::npos) << "within the drawing's budget";
}

// Thirty interactive squares in three rows round the two squares, each its own mesh and
// name.
const std::string kSquareRows = R"(
    *[record for j in range(3) for i in range(10) for y in [(1.5, 2.8, -2.5)[j]]
      for record in (
        {"kind": "GEOMETRY_FGL", "id": 140 + 10 * j + i, "indices": [0, 1, 2, 0, 2, 3],
         "vertices": [[-6.5 + 1.3 * i, y, 0], [-5.5 + 1.3 * i, y, 0],
                      [-5.5 + 1.3 * i, y + 1, 0], [-6.5 + 1.3 * i, y + 1, 0]],
         "normals": [[0, 0, 1]] * 4},
        {"kind": "INTERACTIVE_FUNCTION", "id": 200 + 10 * j + i, "name": "square%d" % (10 * j + i),
         "script": "function OnMouseEnter() end"})],)";
constexpr int kSquares = 30;
constexpr float kRowMiddles[3] = {2.0f, 3.3f, -2.0f};

// When the scene's share of the frame runs out while it is drawn, the rest of its drawing
// is left out, and what is not drawn is not picked: for every square, it is lit exactly
// when picking finds it. The share runs out at a different place for each step of the clock;
// some of them cut the rows.
TEST_F(DrawCostGL, WhatTheScenesTimeLeavesOutIsNotPicked) {
    const DrawCase rows{"SquareRows", kSquareRows,
                        R"([[["GEOMETRY_FGL", 140 + i], ["COLOR_F", 106],
                             ["INTERACTIVE_FUNCTION", 200 + i]] for i in range(30)])",
                        0, true};
    ASSERT_NO_FATAL_FAILURE(TakeIn(rows));

    const FrameClock stepping(&SteppedSoFar, &SteppingClock);
    int cut = 0;
    for (const int looks : {2, 3, 4, 5, 6, 8, 10, 12, 16, 20, 30, 40}) {
        g_clockStep = std::chrono::nanoseconds(KRT_FrameTime::SCENE_CAP).count() / looks;
        TrianglesOfAFrame(1);
        int lit = 0;
        for (int i = 0; i < kSquares; ++i) {
            // About 10.9 pixels a unit from the middle of the view.
            const int x = 80 + static_cast<int>((-6.0f + 1.3f * (i % 10)) * 10.86f);
            const int y = 45 - static_cast<int>(kRowMiddles[i / 10] * 10.86f);
            KRT_FrameTime::SetClock(nullptr);
            const bool drawn = Lit(x, y, 1);
            const std::wstring picked = PickAt(x, y);
            KRT_FrameTime::SetClocks(&SteppedSoFar, &SteppingClock);
            EXPECT_EQ(picked, drawn ? L"square" + std::to_wstring(i) : L"")
                << "square " << i << " with the share spent after " << looks << " looks";
            lit += drawn ? 1 : 0;
        }
        cut += lit > 0 && lit < kSquares ? 1 : 0;
    }
    EXPECT_GT(cut, 0) << "some step of the clock cuts the rows";
}

} // namespace

} // namespace DrawBudget_gl_test
