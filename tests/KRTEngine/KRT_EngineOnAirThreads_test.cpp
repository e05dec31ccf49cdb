// Take-in, take-out, unload and registry reads from several worker threads while the main
// thread runs frames (with the object limit evicting), rebuilds the registry and moves
// viewports between channels. Run under ThreadSanitizer too; the test asserts invariants,
// never an interleaving: nothing stays on air after it has left the container.
#include "EngineTest.h"
#include "ImportTestSupport.h"
#include "StubPlayableObject.h"

#include "import/KrtObjectManager.h"
#include "output/KRT_RenderViewport.h"
#include "playback/KRT_ISceneInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>
#include <vector>

namespace KRT_EngineOnAirThreads_test {

using quelm::test::EngineTest;

namespace {

constexpr uint32_t kStation = 3;

class CountingObject : public quelm::test::StubPlayableObject {
public:
    CountingObject(uint32_t id, uint32_t stamp) {
        Id(id);
        StampTime(stamp);
    }
    int Update(float) override { return ++m_iUpdates % 5 == 0 ? 501 : 1; }
    int Reset() override { return ++m_iResets; }

    // Only the main thread updates; any worker may take the object out.
    int m_iUpdates = 0;
    std::atomic<int> m_iResets{0};
};

class KRT_EngineOnAirThreads : public EngineTest {};

TEST_F(KRT_EngineOnAirThreads, TakeInTakeOutAndUnloadAgainstTheFrameLoop) {
    AddWindow(1, 64, 64, 3);
    AddWindow(2, 64, 64, 1);
    Show(1, 0, kStation, 1);
    Show(1, 1, kStation, 2);
    Show(1, 2, kStation, 3);
    Show(2, 0, kStation, 1);
    Commit();
    m_engine->SetMaximumPlayableObjectNumber(6);

    KRT_Engine& engine = *m_engine;
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> nextId{1};
    std::atomic<long> takeIns{0};
    std::atomic<int> wrongPlaces{0};
    std::atomic<long> rounds{0};

    // Loads and shows objects, with load stamps that wrap in the middle of the run.
    auto player = [&](int index) {
        uint32_t round = 0;
        while (!stop.load()) {
            const uint32_t id = nextId.fetch_add(1);
            auto object = std::make_shared<CountingObject>(id, 0xFFFFFF00u + id * 7u);
            engine.AddPlayableObject(object, false);
            const uint32_t channel = 1 + (round + index) % 3;
            const unsigned layer = round % 3;
            takeIns += engine.TakeIn(kStation, channel, layer, id);
            if (round % 4 == 1)
                engine.TakeOut(kStation, channel, layer);
            if (round % 5 == 2)
                engine.UnloadPlayableObject(id - 3);
            if (round % 7 == 3)
                engine.TakeIn(kStation, channel, (layer + 1) % 3, 0u);
            ++round;
            ++rounds;
        }
    };
    // Reads what is on air by place and by id.
    auto reader = [&] {
        while (!stop.load()) {
            for (uint32_t channel = 1; channel <= 3; ++channel) {
                for (unsigned layer = 0; layer < 3; ++layer) {
                    const auto object = engine.GetPlayableObject(kStation, channel, layer);
                    if (object && object->Id() == 0)
                        ++wrongPlaces;
                    engine.GetSceneInstance(kStation, channel, layer);
                    if (object) {
                        engine.IsPlayableObjectInUse(object);
                        engine.GetControlChannelData(object->Id(), L"title");
                    }
                }
            }
            engine.GetRenderWindowListByStation(kStation);
        }
    };

    std::vector<std::thread> workers;
    workers.emplace_back(player, 0);
    workers.emplace_back(player, 1);
    workers.emplace_back(reader);
    // At least 300 frames and enough work from the players, within a bound.
    for (int frame = 0; frame < 300 || (rounds.load() < 2000 && frame < 200000); ++frame) {
        Advance(0.016);
        m_engine->Run(-1, 0);
        if (frame % 3 == 0) {
            // Channel 3's viewport moves to channel 2 and back.
            m_engine->SetViewportStationAndChannel(1, 2, kStation, frame % 2 == 0 ? 2 : 3);
            m_engine->CommitViewportChanges(0, nullptr, 0);
        }
    }
    stop.store(true);
    for (auto& thread : workers)
        thread.join();
    Advance(0.016);
    m_engine->UpdateActiveObject();
    m_engine->Run(-1, 0);

    EXPECT_GT(takeIns.load(), 0);
    EXPECT_EQ(wrongPlaces.load(), 0);
    // Whatever a layer shows is in the container and not marked for removal.
    for (int window : {1, 2}) {
        for (uint32_t viewport = 0; viewport < (window == 1 ? 3u : 1u); ++viewport) {
            for (unsigned layer = 0; layer < 3; ++layer) {
                const auto object = m_engine->GetViewport(window, viewport)->GetPlayableObject(layer);
                if (!object)
                    continue;
                EXPECT_EQ(m_engine->GetPlayableObject(object->Id()), object) << object->Id();
                EXPECT_EQ(object->Status(), KRT_PLAYABLE_ACTIVE) << object->Id();
            }
        }
    }
}

// An object unloaded on one thread while another takes it in ends either refused or taken
// off the layer again: never shown while it is marked for removal (the clean-up would then
// free it under the layer that still shows it).
TEST_F(KRT_EngineOnAirThreads, AnObjectUnloadedWhileTakenInIsNeverLeftOnALayer) {
    AddWindow(1, 64, 64, 1);
    Show(1, 0, kStation, 1);
    Commit();
    KRT_Engine& engine = *m_engine;
    constexpr int kRounds = 20000;
    // Each round both threads start together; the main thread checks once both are done.
    std::barrier step(2);
    std::thread unloader([&] {
        for (int r = 0; r < kRounds; ++r) {
            step.arrive_and_wait();
            engine.UnloadPlayableObject(static_cast<uint32_t>(r + 1));
            step.arrive_and_wait();
        }
    });
    int leftMarked = 0;
    for (int r = 0; r < kRounds; ++r) {
        const auto object = std::make_shared<CountingObject>(r + 1, r);
        engine.AddPlayableObject(object, false);
        step.arrive_and_wait();
        engine.TakeIn(kStation, 1u, 0u, object->Id());
        step.arrive_and_wait();
        const auto shown = engine.GetPlayableObject(kStation, 1u, 0u);
        if (shown && shown->Status() == KRT_PLAYABLE_TO_REMOVE)
            ++leftMarked;
    }
    unloader.join();
    EXPECT_EQ(leftMarked, 0);
}

// A scene instance on air is reloaded from the cache again and again on a worker thread
// (the import thread's loads) while the main thread's frames update it: the new scene
// changes hands under the instance's playback lock, never under an engine lock.
TEST_F(KRT_EngineOnAirThreads, ReloadsOfAnInstanceOnAirAgainstTheFrameLoop) {
    constexpr uint32_t kScene = 40;
    constexpr uint32_t kId = 0x77;
    AddWindow(1, 64, 64, 1);
    Show(1, 0, kStation, 1);
    Commit();
    const std::wstring path = quelm::test::import::WriteFile(
        m_cache.path() / "scene.krt",
        quelm::test::import::KrtPack("samples.minimal_scene()", false, true));
    KrtObjectManager& loader = *m_engine->GetLoader();
    ASSERT_EQ(loader.ImportKRTFile(path, kStation, kScene), KrtObjectManager::IMPORT_DONE);
    const auto instance = m_engine->LoadSceneInstance(kStation, kScene, kId, 0,
                                                      m_engine->GetPlayableObjectContainer());
    ASSERT_NE(instance, nullptr);
    ASSERT_EQ(m_engine->AddPlayableObject(instance, false), 1);
    ASSERT_EQ(m_engine->TakeIn(kStation, 1u, 0u, kId), 1);

    KRT_Engine& engine = *m_engine;
    std::atomic<bool> stop{false};
    std::atomic<int> reloads{0};
    std::atomic<int> otherObjects{0};
    std::thread importer([&] {
        while (!stop.load() && reloads.load() < 40) {
            if (loader.ImportKRTFile(path, kStation, kScene) != KrtObjectManager::IMPORT_DONE)
                continue;
            const auto reloaded = engine.LoadSceneInstance(kStation, kScene, kId, 0,
                                                           engine.GetPlayableObjectContainer());
            if (reloaded && reloaded != instance)
                ++otherObjects;
            ++reloads;
        }
    });
    for (int frame = 0; frame < 200 || (reloads.load() < 40 && frame < 200000); ++frame) {
        Advance(0.016);
        m_engine->Run(-1, 0);
    }
    stop.store(true);
    importer.join();

    EXPECT_GT(reloads.load(), 0);
    EXPECT_EQ(otherObjects.load(), 0) << "a reload keeps the instance";
    EXPECT_EQ(m_engine->GetPlayableObject(kStation, 1u, 0u), instance);
    EXPECT_NE(instance->GetScene(0), nullptr);
}

} // namespace

} // namespace KRT_EngineOnAirThreads_test
