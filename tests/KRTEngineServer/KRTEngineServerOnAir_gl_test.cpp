// From the page's calls to pixels: a window registered through the engine server, its
// viewport given a station and channel, the commit that builds the engine's registry, and a
// take-in queued on the controller that puts a package's square on air, read back from Mesa.
#include <epoxy/gl.h>

#include "../KRTEngine/ImportTestSupport.h"

#include "KRTEngineServer.h"
#include "import/KrtObjectManager.h"
#include "playback/KRT_ISceneInstance.h"
#include "runtime/KRT_Engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace KRTEngineServerOnAir_gl_test {

namespace {

constexpr int kWindow = 0x41;
constexpr int kWidth = 160;
constexpr int kHeight = 90;
constexpr uint32_t kStation = 5; // the page's own station id
constexpr uint32_t kChannel = 2;
constexpr uint32_t kScene = 300;
constexpr uint32_t kObject = 0x51;

// A square half a unit wide in the middle of the view, red on its left half and blue on its
// right, seen from 10 units away.
const char* kSquare = R"({"records": [
    {"kind": "SCENE", "id": 1, "items": [
        ["CAMERA_FGL", 100], ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
    {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10]},
    {"kind": "COLOR_F", "id": 105, "diffuse": [1, 1, 1], "alpha": 1.0},
    {"kind": "IMAGE", "id": 110, "png": {"width": 4, "height": 1, "mode": "rgb",
        "rows": [[[255, 0, 0], [255, 0, 0], [0, 0, 255], [0, 0, 255]]]}},
    {"kind": "TEXTURE_F", "id": 113, "image": 110, "filter": 1, "wrap": 1, "env_mode": 2},
    {"kind": "GEOMETRY_FGL", "id": 120, "indices": [0, 1, 2, 0, 2, 3],
     "vertices": [[-0.25, -0.25, 0], [0.25, -0.25, 0], [0.25, 0.25, 0], [-0.25, 0.25, 0]],
     "texcoords": [[0, 0], [1, 0], [1, 1], [0, 1]],
     "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1], [0, 0, 1]]},
    {"kind": "DIRECTOR_F3", "id": 180, "name": "Main", "channels": []},
    {"kind": "SCENETREE_START", "containers": [{"id": 10, "entries": [
        ["GEOMETRY_FGL", 120], ["COLOR_F", 105], ["TEXTURE_F", 113]]}]}
]})";

class KRTEngineServerOnAirGL : public ::testing::Test {
protected:
    void SetUp() override {
        m_server.FinalConstruct();
        m_server.StartEngine();
        m_engine = m_server.GetEngine();
        m_engine->SetFrameClock([this] { return m_now; });
        ASSERT_EQ(m_server.RegisterWindow(kWindow, kWidth, kHeight, 0), 0);
        ASSERT_EQ(m_server.CreateViewport(kWindow, 1), 0);
        ASSERT_EQ(m_server.SetViewportStationAndChannel(kWindow, 0, kStation, kChannel), 0);
        m_station = m_server.ToEngineStation(kWindow, kStation);
    }
    void TearDown() override { m_server.FinalRelease(); }

    // The scene loaded as a playable object of the window's station (the import commands
    // come with their own code; the engine's loader is asked directly here).
    void LoadSquare() {
        const std::wstring path = quelm::test::import::WriteFile(
            m_cache.path() / "square.krt", quelm::test::import::KrtPack(kSquare));
        ASSERT_EQ(m_engine->GetLoader()->ImportKRTFile(path, m_station, kScene),
                  KrtObjectManager::IMPORT_DONE);
        const auto instance = m_engine->LoadSceneInstance(m_station, kScene, kObject, 1000,
                                                          m_engine->GetPlayableObjectContainer());
        ASSERT_NE(instance, nullptr);
        instance->SetStationId(m_station);
        ASSERT_EQ(m_engine->AddPlayableObject(instance, false), 1);
    }

    // Draws a frame and counts the coloured pixels of the middle row.
    int ColouredPixels() {
        m_now += 0.04;
        EXPECT_EQ(m_engine->Run(kWindow, 0), 1);
        std::vector<uint8_t> row(kWidth * 4);
        glReadPixels(0, kHeight / 2, kWidth, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
        int coloured = 0;
        for (int x = 0; x < kWidth; ++x)
            coloured += row[x * 4] + row[x * 4 + 1] + row[x * 4 + 2] > 60;
        return coloured;
    }

    // Frames until the middle row has as many coloured pixels as wanted (more: wanted > 0;
    // none: wanted == 0), for at most five seconds while the controller's worker runs.
    bool FramesUntil(bool shown) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            if ((ColouredPixels() > 0) == shown)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    quelm::test::ScopedCacheDir m_cache;
    KRTEngineServer m_server;
    KRT_Engine* m_engine = nullptr;
    uint32_t m_station = 0;
    double m_now = 1000.0;
};

TEST_F(KRTEngineServerOnAirGL, TheCommitPutsTheChannelInTheRegistrySoATakeInGoesOnAir) {
    LoadSquare();
    EXPECT_EQ(m_engine->TakeIn(m_station, kChannel, 0u, kObject), 0)
        << "before the commit the engine knows no such channel";
    EXPECT_EQ(ColouredPixels(), 0);

    ASSERT_EQ(m_server.CommitViewportChanges(kWindow, 0), 0);
    ASSERT_EQ(m_server.SceneTakeIn(kWindow, 0, kStation, kChannel, 0, kObject), 0);
    ASSERT_TRUE(FramesUntil(true)) << "the queued take-in put the square on air";
    const int coloured = ColouredPixels();
    EXPECT_GT(coloured, 10);
    EXPECT_LT(coloured, kWidth / 2) << "a square, not the whole row";

    uint32_t onAir = 0;
    ASSERT_EQ(m_server.GetInstanceIDByStationAndChannel(kWindow, kStation, kChannel, 0, &onAir), 0);
    EXPECT_EQ(onAir, kObject);
    ASSERT_EQ(m_server.GetInstanceIDByViewport(kWindow, 0, 0, &onAir), 0);
    EXPECT_EQ(onAir, kObject);

    ASSERT_EQ(m_server.SceneTakeOut(kWindow, 0, kStation, kChannel, 0), 0);
    ASSERT_TRUE(FramesUntil(false)) << "taken out again";
}

} // namespace

} // namespace KRTEngineServerOnAir_gl_test
