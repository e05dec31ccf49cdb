// A package played by the engine on the host's virtual clock, with no frame clock of the
// engine's own: each frame's time and the director's time advance by exactly what the clock
// was moved, so a headless run is the same on every machine.
#include "../KRTEngine/ImportTestSupport.h"
#include "EngineTest.h"

#include "RunLoopClock.h"
#include "anim/KRT_Director.h"
#include "playback/KRT_ISceneInstance.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace VirtualClockPlayback_test {

namespace {

using quelm::test::import::KrtPack;

constexpr uint32_t kScene = 300;
constexpr uint32_t kChannel = 4;
constexpr uint32_t kObject = 0x51;

// A triangle that its director moves across the view over two seconds.
constexpr const char* kMovingTriangle = R"({"records": [
    {"kind": "SCENE", "id": 1, "items": [
        ["CAMERA_FGL", 100], ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
    {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10]},
    {"kind": "COLOR_F", "id": 105, "diffuse": [1, 0, 0], "alpha": 1.0},
    {"kind": "GEOMETRY_FGL", "id": 120, "indices": [0, 1, 2],
     "vertices": [[-0.2, -0.2, 0], [0.2, -0.2, 0], [0, 0.2, 0]]},
    {"kind": "TRANSFORMATION_FGL", "id": 106, "position": [0, 0, 0]},
    {"kind": "FLOATCHANNEL", "id": 130, "target": [106, 1],
     "values": [[-0.6, 0, 0], [0.6, 0, 0]], "step": 2.0},
    {"kind": "DIRECTOR_F3", "id": 180, "name": "Main", "channels": [130]},
    {"kind": "SCENETREE_START", "containers": [{"id": 10, "entries": [
        ["GEOMETRY_FGL", 120], ["COLOR_F", 105], ["TRANSFORMATION_FGL", 106]]}]}
]})";

class VirtualClockPlayback : public quelm::test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The engine reads the process's time source, which the virtual clock now is.
        m_engine->SetFrameClock(nullptr);
        const uint32_t station = m_engine->GenerateStationIDbyStationName(L"Weather");
        AddWindow(1, 64, 36, 1);
        Show(1, 0, station, kChannel);
        Commit();
        const std::wstring path = quelm::test::import::WriteFile(m_cache.path() / "scene.krt",
                                                                 KrtPack(kMovingTriangle));
        ASSERT_EQ(m_engine->GetLoader()->ImportKRTFile(path, station, kScene),
                  KrtObjectManager::IMPORT_DONE);
        m_instance = m_engine->LoadSceneInstance(station, kScene, kObject, 1000,
                                                 m_engine->GetPlayableObjectContainer());
        ASSERT_NE(m_instance, nullptr);
        m_instance->SetStationId(station);
        ASSERT_EQ(m_engine->AddPlayableObject(m_instance, false), 1);
        ASSERT_EQ(m_engine->TakeIn(station, kChannel, 0u, kObject), 1);
        std::vector<std::shared_ptr<KRT_Scene>> scenes;
        m_instance->GetSceneList(scenes);
        ASSERT_EQ(scenes.size(), 1u);
        m_director = scenes[0]->GetDefaultDirector();
        ASSERT_NE(m_director, nullptr);
    }

    // A full frame that draws no window (the update alone).
    void Frame() { ASSERT_EQ(m_engine->Run(-1, 0), 1); }

    hostkit::VirtualClock m_clock;
    std::shared_ptr<KRT_ISceneInstance> m_instance;
    std::shared_ptr<KRT_Director> m_director;
};

TEST_F(VirtualClockPlayback, FrameAndDirectorTimesAreTheClocksSteps) {
    using std::chrono::milliseconds;
    // Frame lengths in milliseconds, each the clock's move before the frame's end.
    const int steps[] = {40, 40, 20, 100, 0, 250};
    Frame(); // starts the frame clock; updates by 0
    const float start = m_director->GetDirectorCurrentTime();
    int total = 0;
    for (const int step : steps) {
        m_clock.Advance(milliseconds(step));
        Frame();
        EXPECT_FLOAT_EQ(m_engine->GetFrameTime(), step / 1000.0f) << "step " << step << " ms";
        total += step;
    }
    // The update of a frame steps by the length of the frame before it: the director has
    // stepped by every frame but the last, and catches up with the next.
    EXPECT_NEAR(m_director->GetDirectorCurrentTime() - start, (total - 250) / 1000.0f, 1e-5);
    Frame();
    EXPECT_NEAR(m_director->GetDirectorCurrentTime() - start, total / 1000.0f, 1e-5);
    EXPECT_EQ(m_engine->GetFrameTime(), 0.0f) << "the clock did not move";
}

} // namespace

} // namespace VirtualClockPlayback_test
