// The time a scene's work takes in a page frame: spans charge the scene and the engine the
// time that ran, a new page frame starts every account again, time past a scene's share is
// owed and sat out in proportion, and once a cap is reached the rest of the scene's work in
// that frame (directors, fired tags) is left out. The clocks are the test's own.
#include "DirectorTestDoubles.h"
#include "anim/KRT_DirectorF.h"
#include "anim/KRT_StopTag.h"
#include "scene/KRT_FrameTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using namespace director_test;

namespace {

// The time the frame's thread ran, the wall time, and the time the thread was ready to run
// while other processes ran.
int64_t g_ran = 0;
int64_t g_wall = 0;
int64_t g_kept = 0;
int64_t FakeRan() {
    return g_ran;
}
int64_t FakeWall() {
    return g_wall;
}
int64_t FakeKept() {
    return g_kept;
}

// Work that ran for that long, on a machine that lets the thread run that share of the time
// it is ready to (the rest other processes take).
std::chrono::nanoseconds Pass(std::chrono::nanoseconds time, double machine = 1.0) {
    const auto wall = static_cast<int64_t>(static_cast<double>(time.count()) / machine);
    g_ran += time.count();
    g_wall += wall;
    g_kept += wall - time.count();
    return std::chrono::nanoseconds(wall);
}

// Time that passed while the thread did not run (preempted, the process stopped).
void Away(std::chrono::nanoseconds time) {
    g_wall += time.count();
}

class FrameTimeTest : public ::testing::Test {
protected:
    FrameTimeTest() {
        g_ran = g_wall = g_kept = 0;
        KRT_FrameTime::SetClocks(&FakeRan, &FakeWall, &FakeKept);
        KRT_FrameTime::SetSitOut(true);
        KRT_FrameTime::StartFrame();
    }
    ~FrameTimeTest() override {
        KRT_FrameTime::SetClock(nullptr);
        KRT_FrameTime::SetSitOut(true);
        KRT_FrameTime::SetVirtualClock(false);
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
    KRT_FrameTime::SetSitOut(false);  // the cap alone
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

// One scene of a page played on the test's clock: the time its work runs in each page frame,
// whether its frames ever complete, the page frame it is taken in at, whether its work stops
// where the scene's time is spent (a step that cannot be cut runs whole), and the time the
// thread is kept from running in the middle of its work (preempted) or before it (the process
// stopped) in each page frame.
using FrameTimes = std::function<std::chrono::nanoseconds(int frame)>;
struct PlayedScene {
    FrameTimes work;
    bool completes = true;
    int from = 0;
    bool cuttable = true;
    FrameTimes preempted = nullptr;
    FrameTimes stopped = nullptr;
};

// What each scene of a page played for a number of page frames showed, after the page's first
// frame (its start-up: every scene builds its show, which a host draws before the page's time
// starts): its complete frames, the longest run of page frames without one, and the page frames
// the page's time would have given at its rate (a frame lasts the host's cadence, or its work
// when longer; on a virtual clock, which stands still while the work runs, the cadence). The
// page's time leaves out the time the thread was kept from running, which no neighbour took.
struct PlayedPage {
    std::vector<int> frames;
    std::vector<int> longestGap;
    double pageFrames = 0.0;
    std::chrono::nanoseconds cadence{0};
    // Each page frame's length in the page's time, and whether the first scene showed it.
    std::vector<std::chrono::nanoseconds> lengths;
    std::vector<bool> firstShown;

    // The share of the page's frames the scene showed.
    double Kept(size_t scene) const { return frames[scene] / pageFrames; }
    // The least share of the page's frames the first scene showed in any window of the page's
    // time that long, a frame at the window's edge given.
    double KeptInEveryWindow(std::chrono::nanoseconds window) const {
        double least = 1.0;
        for (size_t begin = 0; begin < lengths.size(); ++begin) {
            std::chrono::nanoseconds time{0};
            int shown = 0;
            size_t end = begin;
            for (; end < lengths.size() && time < window; ++end) {
                time += lengths[end];
                shown += firstShown[end];
            }
            if (time < window)
                break;
            least = std::min(least, (shown + 1) / (static_cast<double>(window.count()) /
                                                   static_cast<double>(cadence.count())));
        }
        return least;
    }
};

// What the rule states a scene within its share keeps of its frames in any window that long.
double Guaranteed(std::chrono::nanoseconds window) {
    const double payback = static_cast<double>(KRT_FrameTime::PAYBACK);
    return payback / (payback + 1.0) *
           (1.0 - static_cast<double>(KRT_FrameTime::ALLOWANCE.count()) /
                      static_cast<double>(window.count()));
}

PlayedPage Play(const std::vector<PlayedScene>& scenes, int frames, double machine = 1.0,
                std::chrono::nanoseconds cadence = KRT_FrameTime::PAGE_FRAME,
                bool virtualClock = false) {
    // A page of its own: what the machine gave the pages played before is forgotten, and the
    // thread started up on this page's machine.
    g_ran = g_wall = g_kept = 0;
    Pass(100ms, machine);
    KRT_FrameTime::SetClocks(&FakeRan, &FakeWall, &FakeKept);
    std::vector<std::unique_ptr<KRT_FrameTime>> accounts(scenes.size());
    PlayedPage page;
    page.cadence = cadence;
    page.frames.assign(scenes.size(), 0);
    page.longestGap.assign(scenes.size(), 0);
    std::vector<int> gap(scenes.size(), 0);
    std::chrono::nanoseconds time{0};
    std::chrono::nanoseconds lasted = cadence;
    for (int f = 0; f <= frames; ++f) {
        KRT_FrameTime::StartFrame(lasted);
        std::chrono::nanoseconds work{0};
        std::chrono::nanoseconds away{0};
        for (size_t i = 0; i < scenes.size(); ++i) {
            const PlayedScene& scene = scenes[i];
            if (f < scene.from)
                continue;
            if (!accounts[i])
                accounts[i] = std::make_unique<KRT_FrameTime>();
            KRT_FrameTime& account = *accounts[i];
            if (scene.stopped) {
                Away(scene.stopped(f));
                away += scene.stopped(f);
            }
            bool whole = false;
            if (account.MayRun()) {
                const KRT_FrameTime::Span span(account);
                const std::chrono::nanoseconds wanted = scene.work(f);
                const std::chrono::nanoseconds ran =
                    scene.cuttable ? std::min(wanted, account.Left(L"drawing")) : wanted;
                work += Pass(ran / 2, machine);
                if (scene.preempted) {
                    Away(scene.preempted(f));
                    away += scene.preempted(f);
                }
                work += Pass(ran - ran / 2, machine);
                account.Spent(L"drawing");
                if (!scene.completes)
                    account.MayUpload(KRT_FrameTime::UPLOAD_SLICE), account.MayUpload(1ms);
                whole = account.Complete();
            }
            if (f == 0)
                continue;
            gap[i] = whole ? 0 : gap[i] + 1;
            page.frames[i] += whole;
            page.longestGap[i] = std::max(page.longestGap[i], gap[i]);
            if (i == 0)
                page.firstShown.push_back(whole);
        }
        const std::chrono::nanoseconds onPage =
            virtualClock ? cadence : std::max<std::chrono::nanoseconds>(work, cadence);
        if (f != 0) {
            page.lengths.push_back(onPage);
            time += onPage;
        }
        lasted = virtualClock ? cadence : std::max<std::chrono::nanoseconds>(work + away, cadence);
    }
    page.pageFrames = static_cast<double>(time.count()) / cadence.count();
    return page;
}

std::function<std::chrono::nanoseconds(int)> Steady(std::chrono::nanoseconds work) {
    return [work](int) { return work; };
}

// The rule's guarantee, as stated: a scene within its share keeps PAYBACK / (PAYBACK + 1) x
// (1 - ALLOWANCE / W) of its frames in any window W of the page's time, beside any number of
// neighbours, and the scenes that overran play whole frames at a lower rate. What scenes take
// past their shares before they owe (a first overrun, building frames, the burst) is the page's:
// eight hostile scenes, or six starting 1.5 s apart, or new ones taken in as the page plays, take
// no more than one; scenes that never finish a frame are held to their shares. On a busy machine,
// where other processes take half of the frame thread's time, a neighbour that would fit a quiet
// page frame stretches it: it overruns there. A host that draws more often than the page frame's
// rate (every 20 ms) loses as much of its frames to a stretch as it lasted past its own cadence.
// Time the thread was kept from running (a span preempted, the process stopped) is nobody's: the
// page's time leaves it out. A step that cannot be cut may run past its scene's point: the page
// pays it back, and the guarantee holds less what it ran past (given in the case).
TEST_F(FrameTimeTest, AnInnocentSceneKeepsItsGuaranteedFramesBesideAnyNeighbours) {
    const auto cue = [](int every, std::chrono::nanoseconds step) -> FrameTimes {
        return [every, step](int f) { return f % every == 0 ? step : 2ms; };
    };
    const auto times = [](int count, PlayedScene scene, int apart = 0) {
        std::vector<PlayedScene> scenes(count, scene);
        for (int i = 0; i < count; ++i)
            scenes[i].from = scene.from + i * apart;
        return scenes;
    };
    const struct {
        const char* name;
        std::vector<PlayedScene> neighbours;
        double machine = 1.0;
        std::chrono::nanoseconds cadence = KRT_FrameTime::PAGE_FRAME;
        std::chrono::nanoseconds pastItsPoint{0};
        // The innocent scene's work, when not the least of 4 ms and three quarters of an equal
        // part of the page frame the machine gives.
        std::chrono::nanoseconds innocent{0};
    } cases[] = {
        {"a steady small overrun", {{Steady(40ms)}}},
        {"an overrun of a millisecond a frame", {{Steady(KRT_FrameTime::PAGE_FRAME - 3ms)}}},
        {"bursts", {{cue(30, 300ms)}}},
        {"three hostile scenes", times(3, {Steady(100ms)})},
        {"four hostile scenes, unlike",
         {{Steady(100ms)}, {Steady(90ms)}, {Steady(60ms)}, {Steady(150ms)}}},
        {"eight hostile scenes of 40 ms", times(8, {Steady(40ms)}), 1.0, KRT_FrameTime::PAGE_FRAME,
         0ms, 5ms},
        {"scripts at a cue run to the cap, six scenes together", times(6, {cue(90, 1s)})},
        {"scripts at a cue run to the cap, six scenes 1.5 s apart", times(6, {cue(90, 1s)}, 45)},
        {"scripts run to the cap every frame, six scenes", times(6, {Steady(1s), false})},
        {"hostile scenes taken in as the page plays", times(12, {Steady(200ms), true, 100}, 150)},
        {"a scene that never completes a frame", {{Steady(KRT_FrameTime::PAGE_FRAME), false}}},
        {"a scene that never completes a frame, of 900 ms", {{Steady(900ms), false}}},
        {"four scenes that never complete a frame, of 300 ms", times(4, {Steady(300ms), false})},
        {"twelve scenes cut every frame", times(12, {Steady(1s), false})},
        // Scenes cut in their last frame are sure of nothing: however many of them run beside
        // it, they do not shrink the innocent's part of a busy machine's page frame.
        {"a busy machine: twelve scenes cut every frame beside a larger innocent",
         times(12, {Steady(1s), false}), 0.45, KRT_FrameTime::PAGE_FRAME, 0ms, 9ms},
        {"a legitimate heavy show", {{Steady(400ms)}}},
        {"a long step that cannot be cut, beside hostile scenes",
         {{Steady(100ms)}, {Steady(100ms)},
          {[](int f) { return f == 1000 ? 300ms : 2ms; }, true, 0, false}},
         1.0, KRT_FrameTime::PAGE_FRAME, 300ms},
        {"a preempted span beside hostile scenes",
         {{Steady(100ms)},
          {Steady(5ms), true, 0, true, [](int f) { return f % 30 == 0 ? 200ms : 0ms; }}}},
        {"a stopped process beside hostile scenes",
         {{Steady(100ms)},
          {Steady(5ms), true, 0, true, nullptr, [](int f) { return f == 1000 ? 2s : 0ms; }}}},
        {"a busy machine: a neighbour within a quiet page frame", {{Steady(20ms)}}, 0.5},
        {"a busy machine: two small neighbours", {{Steady(10ms)}, {Steady(10ms)}}, 0.5},
        {"a busy machine: a steady small overrun", {{Steady(40ms)}}, 0.3},
        {"a busy machine: six scenes of scripts at a cue", times(6, {cue(90, 1s)}), 0.5},
        {"a host drawing every 20 ms: three hostile scenes",
         {{Steady(30ms)}, {Steady(40ms)}, {Steady(50ms)}}, 1.0, 20ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The innocent scene takes less than an equal part of the page frame the machine gives.
        const auto equal = std::chrono::duration_cast<std::chrono::nanoseconds>(
            KRT_FrameTime::PAGE_FRAME * c.machine / (c.neighbours.size() + 1));
        const auto innocent = c.innocent > 0ms ? c.innocent
                                               : std::min<std::chrono::nanoseconds>(4ms, equal * 3 / 4);
        std::vector<PlayedScene> scenes{{Steady(innocent)}};
        scenes.insert(scenes.end(), c.neighbours.begin(), c.neighbours.end());
        const PlayedPage page = Play(scenes, 3000, c.machine, c.cadence);
        EXPECT_EQ(page.frames[0], 3000) << "the innocent scene never sits out nor is cut";
        const double past = static_cast<double>(c.pastItsPoint.count());
        for (const auto window : {std::chrono::nanoseconds(10s), std::chrono::nanoseconds(30s)})
            EXPECT_GE(page.KeptInEveryWindow(window),
                      Guaranteed(window) - past / static_cast<double>(window.count()))
                << "in every window of " << window.count() / 1'000'000'000 << " s";
        const auto played = page.cadence * page.pageFrames;
        EXPECT_GE(page.Kept(0), Guaranteed(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    played)) -
                                    past / played.count())
            << "over the whole run";
        EXPECT_LE(page.Kept(0), 0.999) << "the neighbours ran beyond their share too";
        // The neighbours that overran play whole frames at a lower rate, taking turns for the
        // page's allowance: beside a few, each does; of many heavy ones, some wait long.
        int shown = 0;
        int completing = 0;
        for (size_t i = 1; i < scenes.size(); ++i) {
            completing += scenes[i].completes;
            shown += scenes[i].completes && page.frames[i] > 0;
            if (!scenes[i].completes)
                EXPECT_EQ(page.frames[i], 0) << i;
        }
        EXPECT_GE(shown, c.neighbours.size() <= 4 ? completing : std::min(completing, 1));
    }
}

// A legitimate scene's one-off step past its share (a shader compiled on first use, a script
// run at a cue, a moment a busy machine held the thread) is paid back while the scene plays on:
// no view of the page goes a second without a frame, on a busy machine as on a quiet one.
TEST_F(FrameTimeTest, ALegitimateScenesOneOffOverrunCostsNoSecondOfFrames) {
    const struct {
        const char* name;
        int scenes;
        std::chrono::nanoseconds step;
        std::vector<int> at;  // the page frames the step is taken in
        double machine;
    } cases[] = {
        {"a step of 110 ms on a busy machine, five views", 5, 110ms, {100}, 0.5},
        {"a step of 110 ms on a quiet machine, two views", 2, 110ms, {100}, 1.0},
        {"two such steps three seconds apart", 2, 110ms, {100, 190}, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PlayedScene> scenes(c.scenes, PlayedScene{Steady(2ms)});
        scenes[1].work = [&c](int f) {
            return std::find(c.at.begin(), c.at.end(), f) != c.at.end() ? c.step : 2ms;
        };
        const PlayedPage page = Play(scenes, 600, c.machine);
        for (int i = 0; i < c.scenes; ++i)
            EXPECT_LT(page.longestGap[i], 30) << i;
    }
}

// On a virtual clock, which stands still while the work runs, the page is shared as on the real
// clock of a quiet machine, however busy the machine that makes the frames: the same scenes sit
// out the same page frames, and a scene within its share never does.
TEST_F(FrameTimeTest, OnAVirtualClockScenesShareAsOnAQuietMachine) {
    const struct {
        const char* name;
        std::vector<PlayedScene> scenes;
    } cases[] = {
        {"a steady small overrun", {{Steady(5ms)}, {Steady(40ms)}}},
        {"three hostile scenes", {{Steady(5ms)}, {Steady(100ms)}, {Steady(100ms)}, {Steady(100ms)}}},
        {"a scene that never completes a frame", {{Steady(5ms)}, {Steady(30ms), false}}},
        {"two ordinary views", {{Steady(5ms)}, {Steady(8ms)}}},
        {"a legitimate heavy show alone", {{Steady(400ms)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayedPage quiet = Play(c.scenes, 600);
        KRT_FrameTime::SetVirtualClock(true);
        const PlayedPage onVirtualClock =
            Play(c.scenes, 600, 0.4, KRT_FrameTime::PAGE_FRAME, true);
        KRT_FrameTime::SetVirtualClock(false);
        EXPECT_EQ(onVirtualClock.frames, quiet.frames);
        EXPECT_EQ(onVirtualClock.frames[0], 600);
    }
}

// Scenes alike in weight owe nothing to each other while the page frame holds them, and take
// turns when it does not: every scene shows about as many frames as every other and never
// waits long, and the turns fill the page frame as far as whole scenes fit in it.
TEST_F(FrameTimeTest, ScenesAlikeShareThePageEvenly) {
    const struct {
        const char* name;
        int scenes;
        std::chrono::nanoseconds each;
        int longestGap;
        double machine = 1.0;
    } cases[] = {
        {"two ordinary views", 2, 8ms, 0},
        {"five, about the page frame", 5, 7ms, 2},
        {"eight, twice the page frame", 8, 8ms, 12},
        {"two ordinary views on a busy machine", 2, 6ms, 0, 0.5},
        {"five on a busy machine, twice the page frame", 5, 7ms, 12, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PlayedScene> scenes;
        // Not quite alike: up to a millisecond of noise each.
        for (int i = 0; i < c.scenes; ++i)
            scenes.push_back({[&c, i](int f) {
                return c.each + std::chrono::microseconds((f * 7 + i * 13) % 11 * 100);
            }});
        const PlayedPage page = Play(scenes, 1000, c.machine);
        const auto [least, most] = std::minmax_element(page.frames.begin(), page.frames.end());
        EXPECT_GE(*least, 0.8 * *most);
        // Each scene's frames against what the page's time allows all of them together: three
        // of eight fill a page frame, where all of them would fill it to a half.
        const double allowed =
            std::min(1.0, static_cast<double>(KRT_FrameTime::PAGE_FRAME.count()) * c.machine /
                              std::chrono::nanoseconds(c.scenes * (c.each + 500us)).count());
        for (int i = 0; i < c.scenes; ++i) {
            EXPECT_GE(page.Kept(i), 0.75 * allowed) << i;
            EXPECT_LE(page.longestGap[i], c.longestGap) << i;
        }
    }
}

// Scenes that take turns on a page too heavy for its rate owe one another only what each took
// past its part of the page frame: one that runs while the others wait theirs owes as a scene
// beside them would, so the turns come round however the debts stood when they began (here
// three of four scenes start with a long first frame), and debts do not pile up as the turns
// go on, so a scene is not held long after the page grew lighter. (The first frame shows the
// first pictures, which owe nothing; a scene cut there owes all of its next frame, having been
// sure of nothing in it.)
TEST_F(FrameTimeTest, ScenesTakingTurnsOweOnlyWhatTheyTookPastTheirPart) {
    std::vector<PlayedScene> scenes;
    for (int i = 0; i < 4; ++i)
        scenes.push_back({[i](int f) {
            return (f == 1 && i < 3 ? 200ms : 30ms) +
                   std::chrono::microseconds((f * 7 + i * 13) % 11 * 100);
        }});
    const PlayedPage page = Play(scenes, 600, 0.55);
    const auto [least, most] = std::minmax_element(page.frames.begin(), page.frames.end());
    EXPECT_GE(*least, 0.8 * *most);
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(page.longestGap[i], 32) << i;

    KRT_FrameTime heavy[2], light;
    for (int f = 0; f < 2000; ++f) {
        KRT_FrameTime::StartFrame(f == 0 ? KRT_FrameTime::UNTIMED : 60ms);
        for (KRT_FrameTime& scene : heavy)
            if (scene.MayRun()) {
                const KRT_FrameTime::Span span(scene);
                Pass(60ms);
                scene.Complete();
            }
    }
    // The page grows lighter: one heavy scene goes, a light one comes.
    int waited = 0;
    for (bool ran = false; !ran; ++waited) {
        KRT_FrameTime::StartFrame(KRT_FrameTime::PAGE_FRAME);
        ASSERT_TRUE(light.MayRun());
        {
            const KRT_FrameTime::Span span(light);
            Pass(1ms);
            light.Complete();
        }
        ran = heavy[0].MayRun();
        if (ran) {
            const KRT_FrameTime::Span span(heavy[0]);
            Pass(1ms);
            heavy[0].Complete();
        }
        ASSERT_LT(waited, 100'000);
    }
    // It owed at most its last turn's overrun and the other's: about 2 x PAYBACK x 45 ms.
    EXPECT_LE(waited * KRT_FrameTime::PAGE_FRAME, 2 * KRT_FrameTime::PAYBACK * 60ms) << waited;
}

// An overrun of any size is paid back in proportion to its length, by the scene that
// overran: PAYBACK times over, one page frame of it each page frame the scene plays within its
// share or sits out. It sits out what it owes past BURST, and plays on while it pays the rest.
TEST_F(FrameTimeTest, AnOverrunIsPaidBackInProportionToItsLength) {
    const auto page = KRT_FrameTime::PAGE_FRAME;
    for (const auto over : {1ms, 10ms, 100ms, 200ms, 2000ms}) {
        SCOPED_TRACE(over.count());
        KRT_FrameTime heavy, light;
        auto frame = [&](std::chrono::nanoseconds heavyWork) {
            KRT_FrameTime::StartFrame();
            const bool ran = heavy.MayRun();
            if (ran) {
                const KRT_FrameTime::Span span(heavy);
                Pass(heavyWork);
            }
            heavy.Complete();
            EXPECT_TRUE(light.MayRun());
            const KRT_FrameTime::Span span(light);
            Pass(5ms);
            light.Complete();
            return ran;
        };
        ASSERT_TRUE(frame(1ms)) << "the show built, its first picture shown";
        ASSERT_TRUE(frame(page - 5ms + over));
        KRT_FrameTime::StartFrame();
        const auto owed = over * KRT_FrameTime::PAYBACK;
        EXPECT_EQ(heavy.Debt(), owed);
        int satOut = 0;
        while (!frame(1ms))
            ASSERT_LT(++satOut, 100'000);
        const auto pastBurst = std::max<std::chrono::nanoseconds>(owed - KRT_FrameTime::BURST, 0ns);
        EXPECT_EQ(satOut, (pastBurst.count() + page.count() - 1) / page.count());
        // The rest is paid back as it plays: a page frame's each frame.
        for (int played = 1; played < 40; ++played) {
            KRT_FrameTime::StartFrame();
            EXPECT_EQ(heavy.Debt(), std::max<std::chrono::nanoseconds>(
                                        owed - (satOut + played) * page, 0ns));
            ASSERT_TRUE(frame(1ms));
        }
    }
}

// The page's own work on the frame thread between the scenes' (presenting, reading frames
// back) is no scene's to share: a scene that takes what the others leave of the page frame
// owes what the page's work needed of it (its first frame built its show).
TEST_F(FrameTimeTest, ThePagesOwnWorkIsLeftOutOfTheShares) {
    const auto page = KRT_FrameTime::PAGE_FRAME;
    for (const auto pageWork : {0ms, 10ms}) {
        SCOPED_TRACE(pageWork.count());
        KRT_FrameTime heavy, light;
        for (int f = 0; f < 2; ++f) {
            KRT_FrameTime::StartFrame();
            for (KRT_FrameTime* scene : {&light, &heavy}) {
                ASSERT_TRUE(scene->MayRun());
                const KRT_FrameTime::Span span(*scene);
                Pass(scene == &light ? 5ms : page - 8ms);
                scene->Complete();
            }
            Pass(pageWork);
        }
        KRT_FrameTime::StartFrame();
        EXPECT_EQ(heavy.Debt(), pageWork == 0ms ? 0ns : (pageWork - 3ms) * KRT_FrameTime::PAYBACK);
    }
}

// A scene sitting out pays back the time that passed on the page's clock, at most a page
// frame each: a loop catching up on missed frames (a burst of page frames in no time) or a
// stopped process (a page frame of seconds) does not pay a debt off.
TEST_F(FrameTimeTest, SittingOutPaysBackTheTimeThatPassedAtMostAPageFrameEach) {
    const auto page = KRT_FrameTime::PAGE_FRAME;
    KRT_FrameTime heavy, light;
    auto frame = [&](std::chrono::nanoseconds lasted, std::chrono::nanoseconds heavyWork) {
        KRT_FrameTime::StartFrame(lasted);
        if (heavy.MayRun()) {
            const KRT_FrameTime::Span span(heavy);
            Pass(heavyWork);
        }
        heavy.Complete();
        ASSERT_TRUE(light.MayRun());
        const KRT_FrameTime::Span span(light);
        Pass(1ms);
        light.Complete();
    };
    frame(page, 1ms);
    frame(page, page + 99ms);  // 100 ms past its share
    frame(page + 100ms, 1ms);  // the page frame it stretched
    const auto owed = 100ms * KRT_FrameTime::PAYBACK;
    EXPECT_EQ(heavy.Debt(), owed);
    for (int f = 0; f < 100; ++f)
        frame(1ms, 1ms);
    EXPECT_EQ(heavy.Debt(), owed - 100ms) << "a hundred frames of a millisecond";
    frame(10s, 1ms);
    EXPECT_EQ(heavy.Debt(), owed - 100ms - page) << "a frame of ten seconds";
}

// On a busy machine the page frame the scenes share is what the machine lets the frame thread
// run of it; an overrun of that share is owed as far as the page frame was late on its clock.
TEST_F(FrameTimeTest, OnABusyMachineOverrunsAreOwedAsFarAsThePageFrameWasLate) {
    const auto page = KRT_FrameTime::PAGE_FRAME;
    const struct {
        const char* name;
        std::chrono::nanoseconds late;
        bool owed;
    } cases[] = {{"late as much as they took past the machine's share", 4ms, true},
                 {"on time all the same", 0ms, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KRT_FrameTime heavy, light;
        auto frame = [&](std::chrono::nanoseconds lasted, std::chrono::nanoseconds work) {
            KRT_FrameTime::StartFrame(lasted);
            for (KRT_FrameTime* scene : {&heavy, &light}) {
                ASSERT_TRUE(scene->MayRun());
                const KRT_FrameTime::Span span(*scene);
                // The machine lets the thread run half the time it is ready.
                Pass(scene == &heavy ? work : 2ms, 0.5);
                scene->Complete();
            }
        };
        // Two ordinary scenes fit in half a page frame: nothing is owed.
        for (int f = 0; f < 40; ++f)
            frame(page, 6ms);
        KRT_FrameTime::StartFrame(page);
        EXPECT_EQ(heavy.Debt() + light.Debt(), 0ns);
        // Together 22 ms of the thread's time, past the half page frame it gets.
        frame(page, 20ms);
        KRT_FrameTime::StartFrame(page + c.late);
        EXPECT_EQ(heavy.Debt() > 0ns, c.owed);
        EXPECT_EQ(light.Debt(), 0ns);
        EXPECT_LE(heavy.Debt(), KRT_FrameTime::PAYBACK * (c.late / 2 + 1ns));
    }
}

// A page frame that came late while the thread did not run was stretched by nobody's work:
// a scene that ran while another waited its turn owes nothing when what the frame's work took
// fits what the machine gives a page frame, however late the frame came on the clock.
TEST_F(FrameTimeTest, APageFrameLateOnlyForThePreemptedThreadIsOwedByNobody) {
    const auto page = KRT_FrameTime::PAGE_FRAME;
    KRT_FrameTime waiter, heavy, light;
    auto frame = [&](std::chrono::nanoseconds lasted, std::chrono::nanoseconds waiterWork,
                     std::chrono::nanoseconds heavyWork) {
        KRT_FrameTime::StartFrame(lasted);
        for (KRT_FrameTime* scene : {&waiter, &heavy, &light}) {
            if (!scene->MayRun())
                continue;
            const KRT_FrameTime::Span span(*scene);
            // The machine lets the thread run half the time it is ready.
            Pass(scene == &waiter ? waiterWork : scene == &heavy ? heavyWork : 2ms, 0.5);
            scene->Complete();
        }
    };
    for (int f = 0; f < 40; ++f)
        frame(page, 2ms, 2ms);
    // The waiter's one long frame: it owes past its burst, and sits out asking its part of the
    // page frame.
    frame(page, 150ms, 2ms);
    // Then (the long frame having lasted its 300 ms) 10 ms of the thread's time in the 16.7 ms
    // the machine gives a page frame, the heavy scene past its part beside the waiter's ask;
    // the thread is then kept from running 40 ms.
    frame(page + 300ms, 2ms, 8ms);
    ASSERT_GT(waiter.Debt(), 0ns);
    ASSERT_FALSE(waiter.MayRun());
    g_wall += (40ms).count();
    g_kept += (40ms).count();
    KRT_FrameTime::StartFrame(page + 40ms);
    EXPECT_EQ(heavy.Debt(), 0ns);
    EXPECT_EQ(light.Debt(), 0ns);
}

// Only time that ran is charged: a span preempted (the wall clock passes, the thread does
// not run) or a process stopped and continued owes nothing, and neither does its neighbour;
// a wait on the rasteriser is charged up to the span's wall time.
TEST_F(FrameTimeTest, OnlyTimeThatRanIsCharged) {
    KRT_FrameTime first, second;
    auto frame = [&](std::chrono::nanoseconds firstWork, std::chrono::nanoseconds away) {
        KRT_FrameTime::StartFrame();
        bool both = first.MayRun();
        if (both) {
            const KRT_FrameTime::Span span(first);
            Pass(firstWork / 2);
            Away(away);
            Pass(firstWork / 2);
            first.Complete();
        }
        Away(away);  // stopped between two views' frames
        both = second.MayRun() && both;
        const KRT_FrameTime::Span span(second);
        Pass(8ms);
        second.Complete();
        return both;
    };
    for (int f = 0; f < 10; ++f)
        ASSERT_TRUE(frame(8ms, f == 5 ? 2s : 200ms));
    KRT_FrameTime::StartFrame();
    EXPECT_EQ(first.Debt(), 0ns);
    EXPECT_EQ(second.Debt(), 0ns);
    {
        ASSERT_TRUE(first.MayRun());
        const KRT_FrameTime::Span span(first);
        Pass(1ms);
        Away(5ms);
        KRT_FrameTime::NoteRasteriserWait(5ms);
        EXPECT_EQ(first.Used(), 6ms) << "its own time and its wait on the rasteriser";
        KRT_FrameTime::NoteRasteriserWait(5ms);
        EXPECT_EQ(first.Used(), 6ms) << "no more than the wall time";
    }
    EXPECT_EQ(first.Used(), 6ms);

    // A span that begins a moment after the thread's clock was read takes its start from that
    // reading (a system call saved): kept from running in that moment, it is charged at most
    // the moment less; kept any longer, nothing of it.
    for (const auto away : {std::chrono::nanoseconds(30us), std::chrono::nanoseconds(40ms)}) {
        KRT_FrameTime::StartFrame();
        ASSERT_TRUE(second.MayRun());
        {
            const KRT_FrameTime::Span span(second);
            Pass(1ms);
        }
        Away(away);
        {
            const KRT_FrameTime::Span span(second);
            Pass(1ms);
        }
        EXPECT_LE(second.Used(), 2ms);
        EXPECT_GE(second.Used(), away < 1ms ? 2ms - away : 2ms);
    }
}

// The frames before a scene's first whole picture build its show and owe nothing, so that a
// show starts at once; what they take past their share comes out of the page's allowance, one
// for all the page's scenes, and a frame that was cut is no building frame: a scene that never
// finishes a frame owes, and shows that build beside each other take no more than one would.
TEST_F(FrameTimeTest, BuildingAShowOwesNothingAndTakesFromThePagesAllowance) {
    const struct {
        const char* name;
        int shows;
        bool completes;
        int building;  // frames before the first whole picture
        std::chrono::nanoseconds each;
        bool owes;
    } cases[] = {
        {"a show built in three frames", 1, true, 3, 150ms, false},
        {"a show built past the page's allowance", 1, true, 7, 150ms, true},
        {"a scene that never finishes a frame", 1, false, 7, 900ms, true},
        {"two shows that build together past the allowance", 2, true, 3, 200ms, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KRT_FrameTime::SetClocks(&FakeRan, &FakeWall, &FakeKept);
        std::vector<KRT_FrameTime> shows(c.shows);
        KRT_FrameTime light;
        bool owed = false;
        for (int f = 0; f < c.building + 1; ++f) {
            KRT_FrameTime::StartFrame();
            for (KRT_FrameTime& show : shows) {
                owed = owed || show.Debt() > 0ns;
                if (show.MayRun()) {
                    const KRT_FrameTime::Span span(show);
                    Pass(std::min<std::chrono::nanoseconds>(c.each, show.Left(L"drawing")));
                    show.Spent(L"drawing");
                    if (!c.completes || f < c.building - 1)
                        show.MayUpload(KRT_FrameTime::UPLOAD_SLICE), show.MayUpload(1ms);
                }
                show.Complete();
            }
            ASSERT_TRUE(light.MayRun());
            const KRT_FrameTime::Span span(light);
            Pass(5ms);
            EXPECT_FALSE(light.Spent(L"drawing")) << "the light scene is never cut";
            light.Complete();
        }
        EXPECT_EQ(owed, c.owes);
    }
}

// On a page of one scene nobody waits on it: however long its frames, it owes nothing.
TEST_F(FrameTimeTest, ASceneAloneOwesNobody) {
    const PlayedPage page = Play({{Steady(500ms)}}, 50);
    EXPECT_EQ(page.frames[0], 50);
}

// With sitting out turned off (tests of one engine pass) an overrun is not owed, and the cap
// still holds.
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

// A step that can be cut (a script call) is given the wall time left below the scene's limit:
// past its share it goes on (the overrun is owed) as far as the page's allowance holds, which
// the other scenes' overruns of the frame take from; with no scene sitting out, the cap holds.
TEST_F(FrameTimeTest, CutStepsAreGivenTheTimeLeftBelowTheirLimit) {
    KRT_FrameTime first, second;
    const auto frame = [&](std::chrono::nanoseconds secondWork) {
        KRT_FrameTime::StartFrame();
        for (KRT_FrameTime* scene : {&first, &second}) {
            ASSERT_TRUE(scene->MayRun());
            const KRT_FrameTime::Span span(*scene);
            Pass(scene == &first ? 1ms : secondWork);
            scene->Complete();
        }
    };
    frame(1ms);
    frame(1ms);
    KRT_FrameTime::StartFrame();
    const auto allowance = KRT_FrameTime::ALLOWANCE;
    {
        const KRT_FrameTime::Span span(second);
        const auto left = second.Left(L"scripts");
        // Within a nanosecond a part: the page frame's length does not share evenly.
        EXPECT_NEAR(left.count(),
                    std::min(KRT_FrameTime::SCENE_CAP, allowance + KRT_FrameTime::PAGE_FRAME * 2 - 2ms)
                        .count(),
                    2)
            << "its share (an equal part and as much more) and the page's allowance";
        Pass(left - 1ms);
        EXPECT_FALSE(second.Spent(L"scripts")) << "nothing is left out below the limit";
        EXPECT_EQ(second.Left(L"scripts"), 1ms);
        Pass(1ms);
        EXPECT_EQ(second.Left(L"scripts"), 0ns);
        EXPECT_TRUE(second.Spent(L"scripts"));
    }
    EXPECT_FALSE(second.Complete()) << "a frame cut at its limit";
    {
        const KRT_FrameTime::Span span(first);
        EXPECT_LT(first.Left(L"scripts"), KRT_FrameTime::PAGE_FRAME * 4)
            << "the other scene took the page's allowance";
    }

    KRT_FrameTime::SetSitOut(false);
    KRT_FrameTime::StartFrame();
    const KRT_FrameTime::Span span(first);
    EXPECT_EQ(first.Left(L"scripts"), KRT_FrameTime::SCENE_CAP);
    Pass(KRT_FrameTime::SCENE_CAP - 1ms);
    EXPECT_FALSE(first.Spent(L"scripts"));
    EXPECT_EQ(first.Left(L"scripts"), 1ms) << "the cap holds";
    Pass(1ms);
    EXPECT_TRUE(first.Spent(L"scripts"));
}

// Checks far below the caps read the wall clock alone; past them on the wall, the time the
// span ran decides, so a span kept from running is not cut for it.
TEST_F(FrameTimeTest, ASpanKeptFromRunningPastTheCapIsNotCut) {
    KRT_FrameTime::SetSitOut(false);  // the cap alone
    KRT_FrameTime scene;
    KRT_FrameTime::StartFrame();
    const KRT_FrameTime::Span span(scene);
    Pass(10ms);
    EXPECT_EQ(scene.LeftAtLeast(L"drawing"), KRT_FrameTime::SCENE_CAP - 10ms);
    Away(300ms);
    EXPECT_EQ(scene.LeftAtLeast(L"drawing"), KRT_FrameTime::SCENE_CAP - 310ms)
        << "at least what is left: no more";
    EXPECT_EQ(scene.Left(L"scripts"), KRT_FrameTime::SCENE_CAP - 10ms);
    Away(2s);
    EXPECT_FALSE(scene.Spent(L"drawing"));
    EXPECT_TRUE(scene.CanAfford(100ms, L"drawing"));
    EXPECT_EQ(scene.LeftAtLeast(L"drawing"), KRT_FrameTime::SCENE_CAP - 10ms);
    Pass(KRT_FrameTime::SCENE_CAP - 10ms);
    EXPECT_TRUE(scene.Spent(L"drawing"));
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
    // The caps alone: no scene owes, so the page's allowance cuts nothing before them.
    KRT_FrameTime::SetSitOut(false);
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
    KRT_FrameTime::SetSitOut(false);  // the cap alone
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
    KRT_FrameTime::SetSitOut(false);  // the cap alone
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
