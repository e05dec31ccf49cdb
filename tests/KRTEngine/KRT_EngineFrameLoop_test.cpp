// The frame loop with an injected clock: frame times, a restart of their timing, the
// frame-rate figure, render-only calls, the object limit with wrapping load stamps, clean-up
// and the on-air status.
#include "EngineTest.h"
#include "StubPlayableObject.h"

#include "KRTConfig.h"
#include "UtfConverter.h"
#include "output/KRT_RenderViewport.h"
#include "render/KRT_Particle.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_InteractiveFunc.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace KRT_EngineFrameLoop_test {

using quelm::test::EngineTest;

namespace {

// Records the frame times it is advanced by; its update may run a step of the test (the
// frame's work taking time) and answers what the test sets.
class FrameObject : public quelm::test::StubPlayableObject {
public:
    FrameObject(uint32_t id, eKRT_PLAYABLE_STATUS status, uint32_t stamp) {
        Id(id);
        Status(status);
        StampTime(stamp);
    }
    int Update(float frameTime) override {
        m_times.push_back(frameTime);
        if (m_work)
            m_work();
        return m_iAnswer;
    }
    void GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>& scenes) override {
        if (Status() == KRT_PLAYABLE_TO_REMOVE)
            ++m_iListedWhileLeaving;
        if (m_onListed)
            m_onListed();
        scenes.insert(scenes.end(), m_scenes.begin(), m_scenes.end());
    }

    std::vector<float> m_times;
    std::function<void()> m_work;
    int m_iAnswer = 0;
    std::vector<std::shared_ptr<KRT_Scene>> m_scenes;
    int m_iListedWhileLeaving = 0;
    std::function<void()> m_onListed;
};

class KRT_EngineFrameLoop : public EngineTest {
protected:
    std::shared_ptr<FrameObject> Add(uint32_t id, eKRT_PLAYABLE_STATUS status, uint32_t stamp = 0) {
        auto object = std::make_shared<FrameObject>(id, status, stamp);
        EXPECT_EQ(m_engine->AddPlayableObject(object, false), 1);
        return object;
    }
    // A full frame of a window no test draws.
    void Frame() { m_engine->Run(-1, 0); }
};

TEST_F(KRT_EngineFrameLoop, FrameTimesAreMeasuredFromTheEndOfOneFullFrameToTheNext) {
    auto object = Add(1, KRT_PLAYABLE_ACTIVE);
    object->m_work = [this] { Advance(0.010); };
    Frame();
    EXPECT_EQ(m_engine->GetFrameTime(), 0.010f) << "the first frame's own length";
    Advance(0.030);
    Frame();
    EXPECT_FLOAT_EQ(m_engine->GetFrameTime(), 0.040f);
    EXPECT_EQ(KRT_Particle::GetLastFrameTime(), m_engine->GetFrameTime())
        << "the particle simulation steps by it";
    Frame();
    ASSERT_EQ(object->m_times.size(), 3u);
    EXPECT_EQ(object->m_times[0], 0.0f) << "the first frame updates with 0";
    EXPECT_EQ(object->m_times[1], 0.010f) << "then with the real elapsed time";
    EXPECT_FLOAT_EQ(object->m_times[2], 0.040f);
    EXPECT_NEAR(m_engine->GetPlayedTime(), 0.050, 1e-6)
        << "the picture's time: the sum of the updates' times";
}

TEST_F(KRT_EngineFrameLoop, ARestartOfTheFrameTimingLeavesWhatCameBeforeUnplayed) {
    // A first frame that takes seconds (the device making its resources), then the host's
    // run starts: its first picture is of time 0, its second of the time since the start.
    auto object = Add(1, KRT_PLAYABLE_ACTIVE);
    object->m_work = [this] { Advance(2.0); };
    Frame();
    object->m_work = nullptr;
    Advance(0.5);
    m_engine->RestartFrameTiming();
    EXPECT_EQ(m_engine->GetFrameTime(), 0.0f);
    EXPECT_EQ(KRT_Particle::GetLastFrameTime(), 0.0f);
    Advance(0.033);
    Frame();
    Advance(0.033);
    Frame();
    ASSERT_EQ(object->m_times.size(), 3u);
    EXPECT_EQ(object->m_times[1], 0.0f) << "not the 2.5 s before the restart";
    EXPECT_FLOAT_EQ(object->m_times[2], 0.033f) << "from the restart to the first frame's end";
    EXPECT_NEAR(m_engine->GetPlayedTime(), 0.033, 1e-6);
}

TEST_F(KRT_EngineFrameLoop, RenderOnlyCallsChangeNothing) {
    auto object = Add(1, KRT_PLAYABLE_ACTIVE);
    auto leaving = Add(2, KRT_PLAYABLE_TO_REMOVE);
    EXPECT_EQ(m_engine->Run(-1, 1), 1);
    EXPECT_TRUE(object->m_times.empty());
    EXPECT_EQ(m_engine->GetFrameTime(), 0.0f) << "only the first-call set-up";
    EXPECT_EQ(KRT_Particle::GetLastFrameTime(), 0.0f);
    Advance(5.0);
    m_engine->Run(-1, 1);
    EXPECT_EQ(m_engine->GetFrameTime(), 0.0f);
    EXPECT_EQ(m_engine->GetFramesPerSecond(), 0u);
    EXPECT_EQ(m_engine->GetPlayedTime(), 0.0);
    EXPECT_EQ(m_engine->GetPlayableObject(2), leaving) << "no clean-up";
    Frame();
    EXPECT_EQ(m_engine->GetPlayableObject(2), nullptr);
    EXPECT_EQ(object->m_times.size(), 1u);
}

// An object unloaded while the clean-up releases another one has not had its scenes
// released: it stays until the next clean-up, which releases them before it leaves.
TEST_F(KRT_EngineFrameLoop, CleanUpRemovesOnlyWhatItReleased) {
    auto unloadedMeanwhile = Add(1, KRT_PLAYABLE_ACTIVE);
    auto leaving = Add(2, KRT_PLAYABLE_TO_REMOVE);
    leaving->m_onListed = [&] { unloadedMeanwhile->Status(KRT_PLAYABLE_TO_REMOVE); };
    Frame();
    EXPECT_EQ(m_engine->GetPlayableObject(2), nullptr);
    EXPECT_EQ(m_engine->GetPlayableObject(1), unloadedMeanwhile) << "not released yet";
    Frame();
    EXPECT_GE(unloadedMeanwhile->m_iListedWhileLeaving, 1) << "its scenes are released";
    EXPECT_EQ(m_engine->GetPlayableObject(1), nullptr);
}

TEST_F(KRT_EngineFrameLoop, FramesPerSecondCountsOncePastOneSecond) {
    // Quarter seconds are exact in binary: the fifth frame brings the total to exactly 1.0.
    struct Step {
        double advance;
        unsigned fps;
    };
    const Step steps[] = {{0.25, 0}, {0.25, 0}, {0.25, 0}, {0.25, 0}, {0.25, 0},
                          {0.25, 6}, {0.25, 6}, {0.5, 6},  {0.5, 3},  {0.25, 3}};
    int frame = 0;
    for (const Step& step : steps) {
        Advance(step.advance);
        Frame();
        EXPECT_EQ(m_engine->GetFramesPerSecond(), step.fps) << "frame " << ++frame;
    }
}

TEST_F(KRT_EngineFrameLoop, TheObjectLimitRemovesTheInactiveObjectLoadedLongestAgo) {
    struct Case {
        const char* what;
        std::vector<uint32_t> stamps; // of objects 1, 2, 3 (inactive); 46 more come later
        uint32_t evicted;             // id, 0 for none
    };
    const Case cases[] = {
        {"smallest stamp", {500, 100, 300}, 2},
        {"equal stamps: the first in id order", {100, 100, 300}, 1},
        {"across the wrap the newest has the smallest number", {0xFFFFFF00u, 0x10u, 0xFFFFFFF0u}, 1},
        {"just after the wrap", {0x20u, 0x10u, 0xFFFFFFFFu}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_engine->GetPlayableObjectContainer().Clear();
        for (uint32_t i = 0; i < 3; ++i)
            Add(i + 1, KRT_PLAYABLE_INACTIVE, c.stamps[i]);
        // Objects loaded just now, and on air: the limit never takes one of them.
        for (uint32_t id = 4; id <= 49; ++id)
            Add(id, KRT_PLAYABLE_ACTIVE, c.stamps[1] + 1000);
        Frame();
        EXPECT_EQ(m_engine->GetPlayableObjectCount(), 49u) << "49 objects: nothing is marked";
        Add(50, KRT_PLAYABLE_ACTIVE, c.stamps[1] + 1000);
        Frame();
        EXPECT_EQ(m_engine->GetPlayableObjectCount(), 49u);
        EXPECT_EQ(m_engine->GetPlayableObject(c.evicted), nullptr) << "removed in the same frame";
    }
}

TEST_F(KRT_EngineFrameLoop, OneObjectPerFrameAndNeverOneOnAir) {
    m_engine->SetMaximumPlayableObjectNumber(3);
    for (uint32_t id = 1; id <= 3; ++id)
        Add(id, KRT_PLAYABLE_ACTIVE, id);
    Frame();
    EXPECT_EQ(m_engine->GetPlayableObjectCount(), 3u) << "every object on air";
    for (uint32_t id = 4; id <= 6; ++id)
        Add(id, KRT_PLAYABLE_INACTIVE, id);
    Frame();
    EXPECT_EQ(m_engine->GetPlayableObjectCount(), 5u);
    EXPECT_EQ(m_engine->GetPlayableObject(4), nullptr);
    Frame();
    Frame();
    EXPECT_EQ(m_engine->GetPlayableObjectCount(), 3u);
    Frame();
    EXPECT_EQ(m_engine->GetPlayableObjectCount(), 3u) << "what is left is on air";
}

// Loads may come faster than the frames let inactive objects go (one a frame): past the
// settings' maximum number of scenes a new object is refused and the page told, while an
// object loaded again under its id still finds its place.
TEST_F(KRT_EngineFrameLoop, PastTheMaximumNumberOfScenesANewObjectIsRefused) {
    AddWindow(1, 64, 64, 0);
    const uint32_t most = static_cast<uint32_t>(KRTConfig::getSingleton().GetMaxScene());
    for (uint32_t id = 1; id <= most; ++id)
        Add(id, KRT_PLAYABLE_INACTIVE, id);
    const auto refused = std::make_shared<FrameObject>(most + 1, KRT_PLAYABLE_INACTIVE, 0);
    EXPECT_EQ(m_engine->AddPlayableObject(refused, false), 0);
    EXPECT_EQ(m_engine->GetPlayableObject(most + 1), nullptr);
    EXPECT_EQ(m_engine->GetPlayableObjectCount(), most);
    EXPECT_NE(m_engine->GetLastErrorFront().find(L"\"ErrorCode\":\"110\""), std::wstring::npos)
        << UtfConverter::ToUtf8(m_engine->GetLastErrorFront());
    const auto again = std::make_shared<FrameObject>(most, KRT_PLAYABLE_INACTIVE, 0);
    EXPECT_EQ(m_engine->AddPlayableObject(again, true), 1);
    EXPECT_EQ(m_engine->GetPlayableObject(most), again);

    // A frame lets one inactive object go; then there is room for one.
    Frame();
    EXPECT_EQ(m_engine->AddPlayableObject(refused, false), 1);
}

TEST_F(KRT_EngineFrameLoop, ASceneChangeRecomputesTheInteractiveWindowsInTheSameFrame) {
    auto window = AddWindow(1, 64, 64, 1);
    auto root = std::make_shared<KRT_Container>();
    root->SetInteractiveFunc(std::make_shared<KRT_InteractiveFunc>());
    auto scene = std::make_shared<KRT_Scene>();
    scene->SetContainer(root);
    auto object = Add(1, KRT_PLAYABLE_ACTIVE);
    object->m_scenes = {scene};
    m_engine->GetViewport(1, 0)->SetPlayableObject(0, object);

    Frame();
    EXPECT_FALSE(window->IsInteractiveWindow()) << "nothing told the engine";
    object->m_iAnswer = KRT_PlaybackResult::DONE_SCENE_CHANGED;
    Frame();
    EXPECT_TRUE(window->IsInteractiveWindow());
    EXPECT_TRUE(m_engine->GetViewport(1, 0)->IsInteractiveViewport());
    m_engine->GetViewport(1, 0)->SetPlayableObject(0, nullptr);
    m_engine->UpdateAfterSceneChanged();
    EXPECT_FALSE(window->IsInteractiveWindow());
}

TEST_F(KRT_EngineFrameLoop, OnAirMeansOnALayerOfAListedWindow) {
    auto window = AddWindow(1, 64, 64, 1);
    auto shown = Add(1, KRT_PLAYABLE_INACTIVE);
    auto hidden = Add(2, KRT_PLAYABLE_ACTIVE);
    auto overlay = Add(3, KRT_PLAYABLE_INACTIVE);
    auto leaving = Add(4, KRT_PLAYABLE_TO_REMOVE);
    m_engine->GetViewport(1, 0)->SetPlayableObject(2, shown);
    m_engine->GetViewport(1, 0)->SetPlayableObject(1, leaving);
    window->SetDefaultDownloadingObject(overlay, L"P", L"IO", L"C");
    overlay->Status(KRT_PLAYABLE_INACTIVE);
    m_engine->UpdateActiveObject();
    EXPECT_EQ(shown->Status(), KRT_PLAYABLE_ACTIVE);
    EXPECT_EQ(hidden->Status(), KRT_PLAYABLE_INACTIVE);
    EXPECT_EQ(overlay->Status(), KRT_PLAYABLE_ACTIVE);
    EXPECT_EQ(leaving->Status(), KRT_PLAYABLE_TO_REMOVE) << "a removal mark stays";
    EXPECT_TRUE(m_engine->IsPlayableObjectInUse(shown));
    EXPECT_FALSE(m_engine->IsPlayableObjectInUse(nullptr));

    m_engine->RemoveRenderWindow(1);
    m_engine->UpdateActiveObject();
    EXPECT_EQ(shown->Status(), KRT_PLAYABLE_INACTIVE) << "an unlisted window shows nothing";
}

} // namespace

} // namespace KRT_EngineFrameLoop_test
