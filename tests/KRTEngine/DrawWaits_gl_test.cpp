// A heavy scene within its budgets is drawn whole and waits for the rasteriser a few times a
// frame, not once a slice: its draws go to the rasteriser in batches as large as their prices
// allow. Packages from the package writer (tools/krtpack), taken on air in an engine and drawn
// on Mesa in a 640 x 360 view, on a frame clock that stands still (so what is left of the
// scene's time is the same at every look, whatever the machine's speed): a hundred emitters of
// specks drawn one by one or from their arrays, a dozen detailed models. Each wait is a fence,
// counted where the device makes it. A drawing waits once each time its priced work passes
// what is left of the scene's time (a second), and once at its end: each scene here is
// priced below two seconds a frame.
#include <epoxy/gl.h>

#include "EngineTest.h"
#include "FenceCounter.h"
#include "FrameClock.h"
#include "ImportTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace DrawWaits_gl_test {

namespace {

using quelm::test::EngineTest;
using quelm::test::FrameClock;
using quelm::test::StillClock;

constexpr uint32_t kScene = 320;
constexpr uint32_t kChannel = 4;
constexpr uint32_t kObject = 0x53;
constexpr int kWidth = 640;
constexpr int kHeight = 360;
// Waits a frame: twice the scene's priced work over its time left, and the drawing's end.
constexpr int kMostWaits = 3;

struct HeavyScene {
    std::string name;
    // Records before the tree, and the entries of the containers drawn, as Python expressions.
    std::string records;
    std::string containers;
    // The triangles of a frame drawn whole.
    uint64_t triangles;
};

void PrintTo(const HeavyScene& s, std::ostream* out) {
    *out << s.name;
}

// A hundred emitters of 500 specks each, spread over the view, all born at once and still.
std::string Emitters(bool fromArrays) {
    return R"(
    *[{"kind": "PARTICLE", "id": 1000 + i, "particles": 500, "birth_rate": 1e6,
       "life_time": 1000.0, "initial_speed": 0.0, "size_birth_x": 0.02, "size_birth_y": 0.02,
       "size_death_x": 0.02, "size_death_y": 0.02, "spawn_range_x": 8.0, "spawn_range_y": 4.0,
       "alpha_curve": [1.0] * 513, "color_band": [[255, 200, 60]] * 1025, "use_array": )" +
           std::string(fromArrays ? "1" : "0") + R"(} for i in range(100)],)";
}
const std::string kEmitterEntries = R"([[["PARTICLE", 1000 + i]] for i in range(100)])";

// A grid of 256 x 256 vertices (390,150 indices), a wavy surface, drawn by twelve containers.
const std::string kGrid = R"(
    {"kind": "COLOR_F", "id": 106, "diffuse": [0.2, 0.8, 0.3], "alpha": 1.0},
    {"kind": "GEOMETRY_FGL", "id": 132,
     "indices": [k for y in range(255) for x in range(255)
                 for k in (256 * y + x, 256 * y + x + 1, 256 * y + x + 257,
                           256 * y + x, 256 * y + x + 257, 256 * y + x + 256)],
     "vertices": [[-2 + x / 64, -2 + y / 64, math.sin(x / 9) * math.cos(y / 7) / 4]
                  for y in range(256) for x in range(256)],
     "normals": [[0, 0, 1]] * 65536},)";
const std::string kGridEntries = R"([[["GEOMETRY_FGL", 132], ["COLOR_F", 106]] for i in range(12)])";

const HeavyScene kScenes[] = {
    {"HundredEmittersOneByOne", Emitters(false), kEmitterEntries, 100 * 500 * 2},
    {"HundredEmittersFromArrays", Emitters(true), kEmitterEntries, 100 * 500 * 2},
    {"TwelveDetailedModels", kGrid, kGridEntries, 12 * 390150 / 3},
};

// The scene's records with a camera ten units away, the containers a sibling chain under the
// root.
std::string Description(const HeavyScene& s) {
    return R"(
(lambda math: (lambda entries: {"records": [
    {"kind": "SCENE", "id": 1, "items": [
        ["CAMERA_FGL", 100], ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
    {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10], "zoom": 45.0},
    {"kind": "DIRECTOR_F3", "id": 180, "name": "Main"},)" +
           s.records + R"(
    {"kind": "SCENETREE_START", "containers": [
        {"id": 5000 + i, "entries": e + ([["NEXT_CONTAINER", 5001 + i]]
                                        if i + 1 < len(entries) else [])}
        for i, e in reversed(list(enumerate(entries)))] + [
        {"id": 10, "entries": [["CHILD_CONTAINER", 5000]]}]}
]})()" + s.containers +
           R"())(__import__("math"))
)";
}

class DrawWaitsGL : public EngineTest, public ::testing::WithParamInterface<HeavyScene> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        const uint32_t station = m_engine->GenerateStationIDbyStationName(L"Waits");
        AddWindow(1, kWidth, kHeight, 1);
        m_engine->SetViewportPositionAndSize(1, 0, 0, 0, kWidth, kHeight);
        Show(1, 0, station, kChannel);
        Commit();
        const std::wstring path = quelm::test::import::WriteFile(
            m_cache.path() / "heavy.krt",
            quelm::test::import::KrtPack(Description(GetParam()), true, true));
        ImportAndTakeIn(path, station, kScene, kObject, kChannel);
    }
};

TEST_P(DrawWaitsGL, AHeavySceneWithinItsBudgetsWaitsAFewTimesAFrame) {
    ASSERT_FALSE(HasFatalFailure());
    const FrameClock still(&StillClock);
    // The first frames build the show (and make the window's context current): the emitters'
    // particles are born in the second.
    for (int frame = 0; frame < 2; ++frame) {
        Advance(0.04);
        ASSERT_EQ(m_engine->Run(1, 0), 1);
    }
    for (int frame = 2; frame < 5; ++frame) {
        const quelm::test::FenceCounter fences;
        const uint64_t triangles = TrianglesOfAFrame(1);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_GE(triangles, GetParam().triangles) << "drawn whole: frame " << frame;
        EXPECT_LE(fences.Fences(), kMostWaits) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawWaitsGL, ::testing::ValuesIn(kScenes),
                         [](const auto& info) { return info.param.name; });

} // namespace

} // namespace DrawWaits_gl_test
