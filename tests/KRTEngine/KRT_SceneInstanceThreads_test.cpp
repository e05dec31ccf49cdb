// Playback commands from a worker thread against the frame on the main thread, as the
// controller and the host drive a scene instance. Bounded; meant to run clean under
// ThreadSanitizer as well as AddressSanitizer.
#include "DirectorTestDoubles.h"
#include "anim/KRT_Director.h"
#include "playback/KRT_PlayableObject_Container.h"
#include "playback/KRT_SceneInstance.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace KRT_SceneInstanceThreads_test {

using namespace director_test;

namespace {

constexpr int kIterations = 2000;
constexpr uint32_t kInstanceId = 1;

// root(auto) ── top
// └─ A ── B
//    └─ X        each with one channel over [0, span] and a few tags
std::shared_ptr<KRT_Scene> MakeScene(const std::wstring& childName, float span) {
    auto make = [span](const std::wstring& name) {
        auto director = MakeDirector(name);
        director->AddChannel(std::make_shared<FakeChannel>(span));
        director->AddStopTag(L"m", KRT_StopTag::KRT_TAG_MARKER, span / 2, 0.0f,
                             KRT_StopTag::KRT_TAG_BOTH_DIRECTIONS);
        director->AddStopTag(L"t", KRT_StopTag::KRT_TAG_TIMELINE_TRIGGER, span / 4, 0.0f,
                             KRT_StopTag::KRT_TAG_BOTH_DIRECTIONS);
        return director;
    };
    auto root = make(L"root");
    auto top = make(L"top");
    auto a = make(L"A");
    auto b = make(L"B");
    auto x = make(childName);
    root->SetAutoStart(true);
    root->SetNext(top);
    root->SetChild(a);
    a->SetNext(b);
    a->SetChild(x);
    root->CalculateTimeFrame();
    auto scene = std::make_shared<KRT_Scene>();
    scene->SetDefaultDirector(root);
    return scene;
}

// Counts what reaches the engine; only the frame's thread fires tags.
class CountingEngine : public KRT_IEngineEvents {
public:
    CountingEngine() { KRT_IEngineEvents::Set(this); }
    ~CountingEngine() override { KRT_IEngineEvents::Set(nullptr); }
    void CallTimelineTrigger(std::shared_ptr<KRT_Scene> scene, const std::wstring&,
                             const std::wstring&, const std::wstring&) override {
        EXPECT_NE(scene, nullptr);
        ++m_iTriggers;
    }
    void CallLuaScript(const std::wstring&, std::shared_ptr<KRT_IPlayableObject>) override {}
    int m_iTriggers = 0;
};

void RunCommands(KRT_PlayableObject_Container& container) {
    for (int i = 0; i < kIterations; ++i) {
        std::shared_ptr<KRT_IPlayableObject> object = container.GetPlayableObject(kInstanceId);
        ASSERT_NE(object, nullptr);
        std::shared_ptr<KRT_ISceneInstance> instance = object->AsSceneInstance();
        ASSERT_NE(instance, nullptr);
        switch (i % 12) {
        case 0:
            instance->Start(L"*");
            break;
        case 1:
            instance->Stop(L"A");
            break;
        case 2:
            instance->Show(L"", static_cast<float>(i % 7));
            break;
        case 3:
            instance->Reset(L"A/X");
            break;
        case 4:
            instance->ShowPercent(L"B", 0.25f);
            break;
        case 5:
            instance->PlayToTag(L"top", L"m");
            break;
        case 6:
            instance->SetTagAttachedData(L"A", L"t", std::to_wstring(i));
            break;
        case 7:
            instance->Continue(L"");
            break;
        case 8:
            instance->SetReverse(L"*", (i / 12) % 2 == 0);
            break;
        case 9:
            instance->PlayToTime(L"root", 2.0f);
            break;
        case 10:
            instance->GetTime(L"A");
            instance->IsDirectorActive(L"B");
            instance->SetSceneVariableValue(L"step", std::to_wstring(i));
            break;
        case 11:
            // A reload from the import thread, alternately of the same and of a changed
            // director tree.
            container.ReloadSceneInstance(kInstanceId, MakeScene((i / 12) % 2 ? L"X" : L"Y", 3.0f));
            break;
        }
        object->SetHwnd(i);
        object->Status(KRT_PLAYABLE_ACTIVE);
    }
}

TEST(KRTSceneInstanceThreads, CommandsOnAWorkerAgainstTheFrame) {
    CountingEngine engine;
    KRT_PlayableObject_Container container;
    auto instance = std::make_shared<KRT_SceneInstance>(MakeScene(L"X", 3.0f), kInstanceId, 0);
    instance->Init();
    ASSERT_EQ(container.AddPlayableObject(instance, false), 1);

    // Both sides start together so that they may overlap; how much they do is up to the
    // scheduler, so only what holds for every interleaving is checked.
    std::latch started(2);
    std::thread worker([&] {
        started.arrive_and_wait();
        RunCommands(container);
    });
    started.arrive_and_wait();
    int updates = 0;
    int updated = 0;
    const auto frame = [&] {
        container.ProcessAllPlayableObject([&](uint32_t, const auto& object) {
            if (object->Status() != KRT_PLAYABLE_ACTIVE)
                return;
            ++updates;
            if (object->Update(0.05f) == 1)
                ++updated;
        });
    };
    for (int i = 0; i < kIterations; ++i) {
        frame();
        std::vector<std::shared_ptr<KRT_Scene>> scenes;
        instance->GetSceneList(scenes);
        ASSERT_EQ(scenes.size(), 1u);
        ASSERT_NE(scenes[0], nullptr);
        instance->GetSceneVariableValue(L"step");
        instance->GetHwnd();
        container.RemoveUnusedScenes();
    }
    worker.join();
    // Every scene the instance is given has a root director, so each update of an active
    // instance advances it.
    EXPECT_EQ(updated, updates);
    // The worker's last command made the instance active, so the next frame advances it.
    const int updatedBefore = updated;
    frame();
    EXPECT_EQ(updated, updatedBefore + 1);
    EXPECT_EQ(updates, updated);
    EXPECT_EQ(container.GetPlayableObject(kInstanceId), instance);
    EXPECT_EQ(instance->GetHwnd(), kIterations - 1);
    int lastStep = 0;
    for (int i = 0; i < kIterations; ++i)
        if (i % 12 == 10)
            lastStep = i;
    EXPECT_EQ(instance->GetSceneVariableValue(L"step"), std::to_wstring(lastStep));
}

} // namespace

} // namespace KRT_SceneInstanceThreads_test
