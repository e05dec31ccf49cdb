// The time a scene's work takes in a page frame: spans charge the scene and the engine, a new
// page frame starts every account again, time past a scene's share is owed and sat out, and
// once a cap is reached the rest of the scene's work in that frame (directors, fired tags)
// is left out. The clock is the test's own.
#include "DirectorTestDoubles.h"
#include "anim/KRT_DirectorF.h"
#include "anim/KRT_StopTag.h"
#include "scene/KRT_FrameTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace director_test;

namespace {

int64_t g_now = 0;
int64_t FakeNow() {
    return g_now;
}

void Pass(std::chrono::nanoseconds time) {
    g_now += time.count();
}

class FrameTimeTest : public ::testing::Test {
protected:
    FrameTimeTest() {
        KRT_FrameTime::SetClock(&FakeNow);
        KRT_FrameTime::SetSitOut(true);
        KRT_FrameTime::StartFrame();
    }
    ~FrameTimeTest() override {
        KRT_FrameTime::SetClock(nullptr);
        KRT_FrameTime::SetSitOut(true);
    }
};

// Each script the engine is asked to run takes the given time of the clock.
class SlowScripts : public RecordingEngine {
public:
    explicit SlowScripts(std::chrono::nanoseconds each) : m_each(each) {}
    void CallLuaScript(const std::wstring& script,
                       std::shared_ptr<KRT_IPlayableObject> playable) override {
        RecordingEngine::CallLuaScript(script, std::move(playable));
        Pass(m_each);
    }
    void CallTimelineTrigger(std::shared_ptr<KRT_Scene> scene, const std::wstring& director,
                             const std::wstring& tag, const std::wstring& param) override {
        RecordingEngine::CallTimelineTrigger(std::move(scene), director, tag, param);
        Pass(m_each);
    }

private:
    std::chrono::nanoseconds m_each;
};

} // namespace

TEST_F(FrameTimeTest, SpansChargeTheSceneOnceAndANewFrameStartsItAgain) {
    KRT_FrameTime scene;
    {
        const KRT_FrameTime::Span outer(scene);
        EXPECT_EQ(KRT_FrameTime::Current(), &scene);
        Pass(300ms);
        {
            const KRT_FrameTime::Span inner(scene); // nested: charged by the outer one
            Pass(300ms);
        }
        EXPECT_EQ(scene.Used(), 600ms);
        EXPECT_FALSE(scene.Spent(L"update"));
    }
    EXPECT_EQ(KRT_FrameTime::Current(), nullptr);
    EXPECT_EQ(scene.Used(), 600ms);
    Pass(5s); // between spans nothing is charged
    {
        const KRT_FrameTime::Span span(scene);
        EXPECT_EQ(scene.Left(L"update"), 400ms);
        Pass(400ms);
        EXPECT_TRUE(scene.Spent(L"update"));
        // Ticks answer from the flag once it is spent.
        EXPECT_TRUE(scene.Tick(L"drawing"));
    }
    KRT_FrameTime::StartFrame();
    EXPECT_EQ(scene.Used(), 0ns);
    EXPECT_FALSE(scene.Spent(L"update"));
    EXPECT_EQ(scene.Left(L"update"), KRT_FrameTime::SCENE_CAP);
}

// A page frame's length is shared among its scenes: a scene alone has all of it, two have
// half each plus what the other left unused. Time past the share held the other scene up:
// the scene sits out as many times as long as the page frames it lasted, and its picture
// meanwhile is not complete.
TEST_F(FrameTimeTest, ASceneThatOverranSitsOutInProportionToItsOverrunForEachNeighbour) {
    const auto page = KRT_FrameTime::PAGE_FRAME;
    KRT_FrameTime heavy, light;
    // Alone in a page frame a scene owes nobody, however long it takes.
    KRT_FrameTime::StartFrame();
    EXPECT_TRUE(heavy.MayRun());
    {
        const KRT_FrameTime::Span span(heavy);
        Pass(10 * page);
    }
    auto frame = [&](std::chrono::nanoseconds heavyWork, std::chrono::nanoseconds lightWork,
                     bool heavyWhole = true) {
        KRT_FrameTime::StartFrame();
        const bool ran = heavy.MayRun();
        if (ran) {
            const KRT_FrameTime::Span span(heavy);
            Pass(heavyWork);
            if (heavyWhole)
                heavy.Complete();
        }
        EXPECT_TRUE(light.MayRun());
        {
            const KRT_FrameTime::Span span(light);
            Pass(lightWork);
            light.Complete();
        }
        return ran;
    };
    // Before its first whole picture a scene builds its show and owes nothing.
    EXPECT_TRUE(frame(page + 500ms, 5ms, false));
    EXPECT_TRUE(frame(page - 5ms, 5ms));
    EXPECT_TRUE(frame(page - 5ms, 5ms));
    EXPECT_EQ(heavy.Debt(), 0ns) << "what the light scene left unused was the heavy one's";
    // 200 ms past its share (the page frame less the light scene's 5 ms), six page frames:
    // 1.2 s to sit out, 40 frames of the light scene's 30 ms; 10 ms past it, 10 ms, one.
    const struct {
        std::chrono::nanoseconds over, debt;
        int frames;
    } overruns[] = {{200ms, 1200ms, 40}, {10ms, 10ms, 1}};
    for (const auto& overrun : overruns) {
        EXPECT_TRUE(frame(page - 5ms + overrun.over, 5ms));
        int satOut = 0;
        while (!frame(1ms, 30ms)) {
            if (satOut == 0) {
                EXPECT_EQ(heavy.Debt(), overrun.debt);
            }
            EXPECT_FALSE(heavy.Complete());
            ++satOut;
            ASSERT_LT(satOut, 1000);
        }
        EXPECT_EQ(satOut, overrun.frames);
        EXPECT_TRUE(light.Complete());
        EXPECT_EQ(heavy.Debt(), 0ns);
    }
}

// On a virtual clock no view waits on another's frame: an overrun is not sat out, and the
// cap still holds.
TEST_F(FrameTimeTest, WithoutSittingOutAnOverrunIsNotOwed) {
    KRT_FrameTime::SetSitOut(false);
    KRT_FrameTime heavy, light;
    KRT_FrameTime::StartFrame();
    for (KRT_FrameTime* scene : {&light, &heavy}) {
        ASSERT_TRUE(scene->MayRun());
        const KRT_FrameTime::Span span(*scene);
        Pass(scene == &heavy ? KRT_FrameTime::SCENE_CAP : 1ms);
        scene->Complete();
    }
    EXPECT_TRUE(heavy.Spent(L"update"));
    KRT_FrameTime::StartFrame();
    EXPECT_EQ(heavy.Debt(), 0ns);
    EXPECT_TRUE(heavy.MayRun());
}

// A scene that sits a page frame out waits on it as well: a scene that ran alone in it to its
// cap owes that neighbour what it took past its share.
TEST_F(FrameTimeTest, ASceneSittingOutIsStillANeighbour) {
    KRT_FrameTime heavy, waiting;
    auto run = [](KRT_FrameTime& scene, std::chrono::nanoseconds work) {
        ASSERT_TRUE(scene.MayRun());
        const KRT_FrameTime::Span span(scene);
        Pass(work);
        scene.Complete();
    };
    KRT_FrameTime::StartFrame();
    run(heavy, 1ms);
    run(waiting, KRT_FrameTime::PAGE_FRAME + 100ms);
    KRT_FrameTime::StartFrame();
    EXPECT_FALSE(waiting.MayRun());
    run(heavy, KRT_FrameTime::SCENE_CAP);
    EXPECT_TRUE(heavy.Spent(L"update"));
    EXPECT_TRUE(heavy.ReachedCap());
    KRT_FrameTime::StartFrame();
    EXPECT_GT(heavy.Debt(), 0ns);
}

// Sitting out is for the neighbours: when every scene owes, a frame passes with none run,
// and in the next the one that owed least runs (scenes building at their cap keep building).
TEST_F(FrameTimeTest, TheSceneThatOwesLeastRunsAfterAFrameOfNoneRun) {
    KRT_FrameTime capped, over;
    KRT_FrameTime::StartFrame();
    {
        ASSERT_TRUE(capped.MayRun());
        const KRT_FrameTime::Span span(capped);
        Pass(KRT_FrameTime::SCENE_CAP);
        EXPECT_TRUE(capped.Spent(L"update"));
    }
    {
        ASSERT_TRUE(over.MayRun());
        const KRT_FrameTime::Span span(over);
        Pass(KRT_FrameTime::PAGE_FRAME + 100ms);
        over.NoteStoppedAtLimit(); // not excused by its slow neighbour
        EXPECT_TRUE(over.Complete());
    }
    KRT_FrameTime::StartFrame();
    EXPECT_FALSE(capped.MayRun());
    EXPECT_FALSE(over.MayRun());
    KRT_FrameTime::StartFrame();
    EXPECT_FALSE(capped.MayRun());
    EXPECT_TRUE(over.MayRun());
    EXPECT_GT(over.Debt(), 0ns) << "the debt stays, for when a neighbour runs";
}

// A step that can be cut (a script call) is given the wall time left below the cap: past
// the share it goes on (the overrun is owed), and the cap holds.
TEST_F(FrameTimeTest, CutStepsAreGivenTheTimeLeftBelowTheCap) {
    KRT_FrameTime first, second;
    KRT_FrameTime::StartFrame();
    {
        const KRT_FrameTime::Span span(second);
        Pass(1ms);
    }
    {
        const KRT_FrameTime::Span span(first);
        EXPECT_EQ(first.Left(L"scripts"), KRT_FrameTime::SCENE_CAP);
        Pass(KRT_FrameTime::PAGE_FRAME);
        EXPECT_EQ(first.Left(L"scripts"), KRT_FrameTime::SCENE_CAP - KRT_FrameTime::PAGE_FRAME)
            << "past its share";
        EXPECT_FALSE(first.Spent(L"scripts")) << "nothing is left out below the cap";
        Pass(KRT_FrameTime::SCENE_CAP - KRT_FrameTime::PAGE_FRAME - 1ms);
        EXPECT_EQ(first.Left(L"scripts"), 1ms) << "the cap holds";
        Pass(1ms);
        EXPECT_EQ(first.Left(L"scripts"), 0ns);
        EXPECT_TRUE(first.Spent(L"scripts"));
    }
    EXPECT_FALSE(first.Complete()) << "a frame cut at the cap";
}

// Two slow scenes excuse each other (a busy machine stretches every frame), but not a scene
// whose script call was stopped at a limit: two hostile scripts would hold every frame.
TEST_F(FrameTimeTest, AScriptStoppedAtALimitIsNotExcusedByASlowNeighbour) {
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "stopped at a limit" : "slow");
        KRT_FrameTime hostile, other;
        KRT_FrameTime::StartFrame();
        for (KRT_FrameTime* scene : {&hostile, &other}) {
            ASSERT_TRUE(scene->MayRun());
            const KRT_FrameTime::Span span(*scene);
            Pass(200ms);
            if (scene == &hostile && stopped)
                hostile.NoteStoppedAtLimit();
            scene->Complete();
        }
        KRT_FrameTime::StartFrame();
        EXPECT_EQ(hostile.Debt() > 0ns, stopped);
        EXPECT_EQ(other.Debt(), 0ns);
    }
}

// Uploads of a scene are sliced over page frames: the first of a frame always, the next ones
// while the slice lasts; one refused leaves the frame incomplete and waits for the next.
TEST_F(FrameTimeTest, UploadsAreSlicedOverPageFrames) {
    KRT_FrameTime scene;
    const KRT_FrameTime::Span span(scene);
    EXPECT_TRUE(scene.MayUpload(KRT_FrameTime::UPLOAD_SLICE * 10)) << "the first of the frame";
    EXPECT_FALSE(scene.MayUpload(1ms));
    EXPECT_FALSE(scene.Complete());
    EXPECT_FALSE(scene.Spent(L"upload")) << "the rest of the frame's work goes on";
    KRT_FrameTime::StartFrame();
    EXPECT_TRUE(scene.Complete());
    EXPECT_TRUE(scene.MayUpload(1ms));
    EXPECT_TRUE(scene.MayUpload(KRT_FrameTime::UPLOAD_SLICE - 1ms));
    EXPECT_FALSE(scene.MayUpload(1ns));
}

TEST_F(FrameTimeTest, TicksLookAtTheClockOnceInAFewSteps) {
    KRT_FrameTime scene;
    const KRT_FrameTime::Span span(scene);
    Pass(KRT_FrameTime::SCENE_CAP);
    unsigned int steps = 1;
    while (!scene.Tick(L"update"))
        ++steps;
    EXPECT_EQ(steps, KRT_FrameTime::kTicksPerLook);
}

TEST_F(FrameTimeTest, TheEnginesShareHoldsEveryScene) {
    KRT_FrameTime first, second, third;
    for (KRT_FrameTime* scene : {&first, &second}) {
        const KRT_FrameTime::Span span(*scene);
        Pass(KRT_FrameTime::SCENE_CAP - 1ms);
    }
    {
        const KRT_FrameTime::Span span(third);
        EXPECT_FALSE(third.Spent(L"update"));
        Pass(2ms);
        EXPECT_TRUE(third.Spent(L"update"));
    }
    // The others, within their own shares, find the engine's spent as soon as they look.
    const KRT_FrameTime::Span again(first);
    EXPECT_TRUE(first.Spent(L"update"));
    EXPECT_EQ(second.Left(L"update"), 0ns);
    // None reached its own cap: a scene cut by the others' time is not one that would hold
    // the page (it owes nothing for it before its first whole picture).
    for (const KRT_FrameTime* scene : {&first, &second, &third})
        EXPECT_FALSE(scene->ReachedCap());
}

TEST_F(FrameTimeTest, AStepThatCannotBeCutIsRefusedPastWhatIsLeft) {
    KRT_FrameTime scene;
    const KRT_FrameTime::Span span(scene);
    Pass(KRT_FrameTime::SCENE_CAP - 100ms);
    EXPECT_TRUE(scene.CanAfford(50ms, L"drawing"));
    EXPECT_FALSE(scene.CanAfford(200ms, L"drawing"));
    // What follows a refused step is left out too.
    EXPECT_TRUE(scene.Spent(L"drawing"));
}

// Tags of one moment fired in one frame: once the scene's share is spent, the scripts and
// triggers still to fire in that frame are left out, and the directors not yet stepped wait
// for the next frame. The stop tags still end the step.
TEST_F(FrameTimeTest, TagsFiredTogetherShareTheScenesTime) {
    struct Case {
        const char* name;
        int type;
        std::chrono::nanoseconds each;
        size_t fired;
    };
    const Case cases[] = {
        {"scripts of 400 ms", KRT_StopTag::KRT_TAG_SCRIPT, 400ms, 3},
        {"triggers of 30 ms", KRT_StopTag::KRT_TAG_TIMELINE_TRIGGER, 30ms, 34},
        {"scripts of 1 ms (all fit)", KRT_StopTag::KRT_TAG_SCRIPT, 1ms, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KRT_FrameTime::StartFrame();
        SlowScripts engine(c.each);
        auto director = MakeDirector(L"D");
        director->AddChannel(std::make_shared<FakeChannel>(10.0f));
        for (int i = 0; i < 100; ++i)
            director->AddStopTag(L"T" + std::to_wstring(i), c.type, 0.5f, 0.0f, 0);
        auto sibling = MakeDirector(L"S");
        auto channel = std::make_shared<FakeChannel>(10.0f);
        sibling->AddChannel(channel);
        director->SetNext(sibling);
        director->Start(true, true, true);
        KRT_FrameTime scene;
        {
            const KRT_FrameTime::Span span(scene);
            director->Advance(1.0f, std::make_shared<FakePlayable>());
        }
        EXPECT_EQ(engine.m_vEvents.size(), c.fired);
        EXPECT_EQ(director->GetDirectorCurrentTime(), 0.5f);
        const bool spent = c.fired < 100;
        // The sibling keeps its time when the scene's share was spent before it.
        EXPECT_EQ(sibling->GetDirectorCurrentTime(), spent ? 0.0f : 1.0f);
        KRT_FrameTime::StartFrame();
        {
            const KRT_FrameTime::Span span(scene);
            director->Advance(1.0f, std::make_shared<FakePlayable>());
        }
        EXPECT_EQ(sibling->GetDirectorCurrentTime(), spent ? 1.0f : 2.0f);
        EXPECT_EQ(engine.m_vEvents.size(), c.fired); // the tags left out are not fired later
    }
}
