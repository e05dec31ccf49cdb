// Registry reads and callback records from several worker threads while the main thread runs
// frames, rebuilds the registry and adds and removes windows. Run under ThreadSanitizer too;
// the tests assert invariants, never an interleaving.
#include "EngineTest.h"
#include "StubPlayableObject.h"

#include "output/KRT_RenderViewport.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace KRT_EngineThreads_test {

using quelm::test::EngineTest;

namespace {

// Gives the engine a playable object that owns a scene. The workers fire timeline triggers on that
// same scene while the main thread runs frames.
class SceneObject : public quelm::test::StubPlayableObject {
public:
    explicit SceneObject(std::shared_ptr<KRT_Scene> scene) : m_spScene(std::move(scene)) {}
    void GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>& scenes) override {
        scenes.push_back(m_spScene);
    }
    // The counter is raised before the test, so updates 7, 14, 21 and so on return 501 and the
    // others return 1.
    int Update(float) override { return ++m_iUpdates % 7 == 0 ? 501 : 1; }

    std::shared_ptr<KRT_Scene> m_spScene;
    int m_iUpdates = 0;
};

class KRT_EngineThreads : public EngineTest {};

TEST_F(KRT_EngineThreads, WorkersReadTheRegistryWhileTheMainThreadRunsFrames) {
    AddWindow(1, 64, 64, 2);
    Show(1, 0, 7, 1);
    Show(1, 1, 7, 2);
    Commit();
    auto scene = std::make_shared<KRT_Scene>();
    auto object = std::make_shared<SceneObject>(scene);
    object->Id(1);
    object->Status(KRT_PLAYABLE_ACTIVE);
    m_engine->AddPlayableObject(object, false);
    m_engine->GetViewport(1, 0)->SetPlayableObject(1, object);

    std::atomic<bool> stop{false};
    // Workers only count mismatches here; the main thread checks the totals after it has joined
    // them.
    std::atomic<int> wrongValues{0};
    std::atomic<int> wrongWindows{0};
    std::atomic<long> reads{0};
    std::atomic<int> started{0};
    KRT_Engine& engine = *m_engine;
    auto worker = [&](int index) {
        const std::wstring mine = L"value" + std::to_wstring(index);
        ++started;
        while (!stop.load()) {
            engine.SetVariableValue(7, 1, L"v", mine);
            const std::wstring value = engine.GetVariableValue(7, 1, L"v");
            // Another worker may overwrite the variable between the set and the get, so any text
            // that starts with "value" is accepted, not just this worker's own. The search from
            // position 0 can only match at the start, so a nonzero result means a damaged string.
            if (!value.empty() && value.rfind(L"value", 0) != 0)
                ++wrongValues;
            // Channel 2 comes and goes as the main thread moves the second viewport, so this call
            // meets it both registered and absent.
            engine.SetServerCommand(7, 2, L"cmd");
            for (const auto& window : engine.GetRenderWindowListByStation(7))
                if (window->GetParentHWND() != 1 && window->GetParentHWND() != 2)
                    ++wrongWindows;
            // The channel pointer belongs to the registry, which the main thread rebuilds all the
            // time; the lock must cover both the lookup and the use of the pointer.
            engine.LockRenderWindowList();
            if (const KRT_ServerChannel* channel = engine.GetServerChannel(7, 1))
                reads += static_cast<long>(channel->GetLiveRenderViewports().size());
            engine.UnlockRenderWindowList();
            // The results from here on are dropped: the calls are made to touch shared state at
            // the same time as the frames.
            engine.GetRenderWindowByHandle(1);
            engine.GetViewportIdByPosition(1, 5, 5);
            engine.CallTimelineTrigger(scene, L"D", L"T", L"P");
            engine.PostCBMessage(2, 221, 0, L"Send Ok");
            engine.IsPlayableObjectInUse(object);
            engine.UpdateActiveObject();
            engine.GetNextMessageEvent(1);
            engine.GetVariableHistoryFront();
            engine.PopVariableHistory();
            engine.PopTimelineHistory();
            engine.PopLastErrorHistory();
            ++reads;
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i)
        workers.emplace_back(worker, i);
    // On a loaded machine the workers may not have run at all by the time 300 frames are done.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The time limit keeps a worker that never starts from hanging the test; the frames then run
    // anyway.
    while (started.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();

    for (int frame = 0; frame < 300; ++frame) {
        Advance(0.016);
        m_engine->Run(-1, frame % 3 == 2 ? 1 : 0);
        // Move the second viewport between two channels and rebuild the registry.
        m_engine->SetViewportStationAndChannel(1, 1, 7, frame % 2 == 0 ? 3 : 2);
        // Even frames choose channel 3 and odd frames channel 2, so each of these commits enters
        // one channel and drops the other.
        m_engine->CommitViewportChanges(0, nullptr, 0);
        if (frame % 10 == 0) {
            auto extra = m_engine->CreateRenderWindow(2, 2, 32, 32, 0, false);
            m_engine->CreateViewport(2, 1);
            m_engine->SetViewportStationAndChannel(2, 0, 7, 1);
            m_engine->CommitViewportChanges(0, nullptr, 0);
            m_engine->RemoveRenderWindow(2);
            // Removal by handle leaves the viewport in its channel, and removal by pointer takes
            // it out. The shared pointer in extra keeps the window alive between the two calls.
            m_engine->RemoveRenderWindow(extra.get());
        }
    }
    // The workers use locals of this test by reference, so they must be stopped and joined before
    // those go out of scope and before the totals are read.
    stop.store(true);
    for (auto& thread : workers)
        thread.join();

    EXPECT_EQ(wrongValues.load(), 0);
    EXPECT_EQ(wrongWindows.load(), 0);
    EXPECT_GT(reads.load(), 0);
    // How many records each group holds depends on the interleaving, so only the upper limit is
    // checked.
    for (int group = 0; group < static_cast<int>(EngineHistory::GROUP_COUNT); ++group)
        EXPECT_LE(m_engine->GetHistory().size(static_cast<EngineHistory::HistoryGroup>(group)),
                  EngineHistory::MAX_RECORDS);
    EXPECT_LE(m_engine->GetMessageEvents().Size(), KRT_MessageEvents::MAX_EVENTS);
    EXPECT_EQ(m_engine->GetPlayableObject(1), object);
}

} // namespace

} // namespace KRT_EngineThreads_test
