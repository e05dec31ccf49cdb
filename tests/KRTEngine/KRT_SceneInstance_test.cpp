/*
 * Drives a scene instance through its playback commands on small director trees and checks which
 * directors react, what is returned and what state remains. Most tests build a SceneFixture, whose
 * fake channels write each call into a shared log; the log, or the directors themselves, then
 * shows who was acted on. Commands answer 1 on success and negative codes on refusal, with -4 for
 * a path or tag that is not found. Later tests cover frames with tags and scripts, reloading,
 * identity, scene-wide settings and the refusal of a null scene.
 */
#include "DirectorTestDoubles.h"
#include "KRTError.h"
#include "TempDir.h"
#include "anim/KRT_Director.h"
#include "playback/KRT_IPlaylist.h"
#include "playback/KRT_SceneInstance.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TextureF.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

namespace KRT_SceneInstance_test {

using namespace director_test;

namespace {

using Names = std::set<std::string>;

// R(auto) ── T
// └─ A ── B(auto)
//    └─ X
// Children hang below their parent, next siblings to the right. Every director has a
// channel over [0, 10] and a marker tag "m" at 1.
struct SceneFixture {
    // The channels are given the address of this log, so it is declared first and thus destroyed
    // after the other members, and a fixture must not be copied or moved.
    std::vector<std::string> log;
    std::map<std::string, std::shared_ptr<KRT_DirectorF>> d;
    std::shared_ptr<KRT_Scene> scene = std::make_shared<KRT_Scene>();
    std::shared_ptr<KRT_SceneInstance> instance;

    SceneFixture() {
        for (const char* name : {"R", "T", "A", "B", "X"}) {
            // The iterator pair covers one character, which widens a one-letter name; longer names
            // would be cut.
            auto director = MakeDirector(std::wstring(name, name + 1));
            director->AddChannel(std::make_shared<FakeChannel>(10.0f, &log, name));
            // The target for ShowTag and PlayToTag. Its time of 1 lies inside the channel's span.
            director->AddStopTag(L"m", KRT_StopTag::KRT_TAG_MARKER, 1.0f, 0.0f,
                                 KRT_StopTag::KRT_TAG_BOTH_DIRECTIONS);
            d[name] = director;
        }
        // These are EXPECT and not ASSERT because a fatal assertion returns from the function,
        // which a constructor does not allow.
        EXPECT_TRUE(d["R"]->SetNext(d["T"]));
        EXPECT_TRUE(d["R"]->SetChild(d["A"]));
        EXPECT_TRUE(d["A"]->SetNext(d["B"]));
        EXPECT_TRUE(d["A"]->SetChild(d["X"]));
        d["R"]->SetAutoStart(true);
        d["B"]->SetAutoStart(true);
        // Called on the root once channels and links are complete, so that the calculation sees
        // the finished tree.
        d["R"]->CalculateTimeFrame();
        scene->SetDefaultDirector(d["R"]);
        instance = std::make_shared<KRT_SceneInstance>(scene, 7, 1234);
    }

    // The directors whose channels were told call, in no particular order.
    Names Told(const std::string& call) const {
        // Entries look like "Show:A". The colon is part of the searched prefix, so asking for one
        // call cannot match another whose name merely begins the same way. The set folds repeated
        // calls to one director into one name.
        Names names;
        for (const std::string& entry : log)
            if (entry.rfind(call + ":", 0) == 0)
                names.insert(entry.substr(call.size() + 1));
        return names;
    }
    // Asks the directors themselves, since the reverse setting is checked as state and not as a
    // channel call.
    Names Reversed() {
        Names names;
        for (auto& [name, director] : d)
            if (director->GetReverse())
                names.insert(name);
        return names;
    }
};

// What a command without a named target acts on: the tree minus R and B, the two auto-start
// directors. X belongs to it although it lies a level deeper.
const Names kDefaultSet{"T", "A", "X"};
const Names kWholeTree{"R", "T", "A", "B", "X"};

// Crosses each operation with each path, so path lookup is shown to work the same for all of them.
TEST(KRTSceneInstance, PathsSelectDirectorsForEveryOperation) {
    struct Operation {
        const char* name;
        std::function<int(KRT_SceneInstance&, const std::wstring&)> run;
        std::string told; // the channel call that shows a director was acted on
    };
    // Several operations share a channel call: ShowTag appears as Show, while PlayToTag and
    // PlayToTime appear as Continue. The word "reverse" is no channel call but a marker that makes
    // the loop below ask the directors.
    const std::vector<Operation> operations = {
        {"Start", [](auto& s, auto& p) { return s.Start(p); }, "Start"},
        {"Stop", [](auto& s, auto& p) { return s.Stop(p); }, "Stop"},
        {"Continue", [](auto& s, auto& p) { return s.Continue(p); }, "Continue"},
        {"Reset", [](auto& s, auto& p) { return s.Reset(p); }, "Reset"},
        {"Show", [](auto& s, auto& p) { return s.Show(p, 3.0f); }, "Show"},
        {"ShowTag", [](auto& s, auto& p) { return s.ShowTag(p, L"m"); }, "Show"},
        {"PlayToTag", [](auto& s, auto& p) { return s.PlayToTag(p, L"m"); }, "Continue"},
        {"PlayToTime", [](auto& s, auto& p) { return s.PlayToTime(p, 5.0f); }, "Continue"},
        {"SetReverse", [](auto& s, auto& p) { return s.SetReverse(p, true); }, "reverse"},
    };
    struct PathCase {
        std::wstring path;
        int result;
        Names actedOn;
    };
    // A slash steps to a direct child and a dollar sign to a descendant at any depth, so R$X finds
    // X two levels down while A/B fails, B being A's sibling. A found director brings its
    // descendants along. A trailing slash leaves an empty last step, which matches nothing.
    const std::vector<PathCase> paths = {
        {L"", 1, kDefaultSet}, {L"*", 1, kWholeTree},
        {L"A", 1, {"A", "X"}}, // no siblings: B stays out
        {L"B", 1, {"B"}},      // named auto-start directors are forced
        {L"T", 1, {"T"}},      {L"A/X", 1, {"X"}},
        {L"R$X", 1, {"X"}},    {L"A$B", -4, {}}, // B is no descendant of A
        {L"A/B", -4, {}},                        // B is no child of A
        {L"nope", -4, {}},     {L"A/", -4, {}},
    };
    for (const Operation& op : operations) {
        for (const PathCase& c : paths) {
            SCOPED_TRACE(std::string(op.name) + " path '" + Narrow(c.path) + "'");
            // A fresh tree for each pair, because the log and the reverse settings would otherwise
            // carry over from the operation before.
            SceneFixture f;
            EXPECT_EQ(op.run(*f.instance, c.path), c.result);
            // For the failing paths the expected set is empty, so this also proves that a refused
            // command touched no director.
            EXPECT_EQ(op.told == "reverse" ? f.Reversed() : f.Told(op.told), c.actedOn);
        }
    }
}

// The overloads without a path have to behave like the empty path: default set, auto-start
// directors left out.
TEST(KRTSceneInstance, PlainCommandsUseTheDefaultSet) {
    const std::vector<std::pair<std::function<int(KRT_SceneInstance&)>, std::string>> cases = {
        {[](auto& s) { return s.Start(); }, "Start"},
        {[](auto& s) { return s.Stop(); }, "Stop"},
        {[](auto& s) { return s.Continue(); }, "Continue"},
        {[](auto& s) { return s.Reset(); }, "Reset"},
        {[](auto& s) { return s.Show(2.0f); }, "Show"},
        {[](auto& s) { return s.ShowTag(L"m"); }, "Show"},
        {[](auto& s) { return s.PlayToTag(L"m"); }, "Continue"},
        {[](auto& s) { return s.PlayToTime(4.0f); }, "Continue"},
    };
    for (const auto& [run, told] : cases) {
        SCOPED_TRACE(told);
        SceneFixture f;
        EXPECT_EQ(run(*f.instance), 1);
        EXPECT_EQ(f.Told(told), kDefaultSet);
    }
    SceneFixture f;
    EXPECT_EQ(f.instance->SetReverse(true), 1);
    EXPECT_EQ(f.Reversed(), kDefaultSet);
    // There is no default for a percentage: it is refused with -1 here, as it is for the empty
    // path and the star.
    EXPECT_EQ(f.instance->ShowPercent(0.5f), -1);
}

// The star is the way to start the auto-start directors along with the rest; the empty path skips
// them, although R is the root of the tree.
TEST(KRTSceneInstance, StartWithTheEmptyPathLeavesAutoStartDirectorsAlone) {
    SceneFixture f;
    EXPECT_EQ(f.instance->Start(L""), 1);
    EXPECT_FALSE(f.d["R"]->IsRunning());
    EXPECT_FALSE(f.d["B"]->IsRunning());
    EXPECT_TRUE(f.d["A"]->IsRunning());
    EXPECT_EQ(f.instance->Start(L"*"), 1);
    EXPECT_TRUE(f.d["R"]->IsRunning());
    EXPECT_TRUE(f.d["B"]->IsRunning());
}

TEST(KRTSceneInstance, ResetTurnsReverseOffFirst) {
    SceneFixture f;
    // The star reaches B as well, which the later reset of A does not, so B serves as the
    // untouched control.
    f.instance->SetReverse(L"*", true);
    f.instance->Show(L"*", 4.0f);
    EXPECT_EQ(f.instance->Reset(L"A"), 1);
    EXPECT_FALSE(f.d["A"]->GetReverse());
    EXPECT_FALSE(f.d["X"]->GetReverse());
    EXPECT_TRUE(f.d["B"]->GetReverse());
    // Reset from the start with reverse off goes to time 0, not to the end.
    EXPECT_EQ(f.d["A"]->GetDirectorCurrentTime(), 0.0f);
    // B is A's sibling, so it keeps the time of 4 from the Show above.
    EXPECT_EQ(f.d["B"]->GetDirectorCurrentTime(), 4.0f);
}

TEST(KRTSceneInstance, InitResetsEveryDirectorSoAutoStartOnesRun) {
    SceneFixture f;
    // Reverse is switched on beforehand so that Init has something visible to clear.
    f.instance->SetReverse(L"*", true);
    EXPECT_EQ(f.instance->Init(), 1);
    EXPECT_EQ(f.Told("Reset"), kWholeTree);
    EXPECT_EQ(f.Reversed(), Names{});
    // Only R and B carry the auto-start setting, so they run after the reset while A waits for a
    // Start.
    EXPECT_TRUE(f.d["R"]->IsRunning());
    EXPECT_TRUE(f.d["B"]->IsRunning());
    EXPECT_FALSE(f.d["A"]->IsRunning());
}

TEST(KRTSceneInstance, WithoutDefaultDirectorNothingMatches) {
    auto instance = std::make_shared<KRT_SceneInstance>(std::make_shared<KRT_Scene>(), 1, 0);
    // Covers the three kinds of path: default set, whole tree and a name.
    for (const std::wstring& path : {std::wstring(), std::wstring(L"*"), std::wstring(L"A")}) {
        SCOPED_TRACE(Narrow(path));
        EXPECT_EQ(instance->Start(path), -4);
        EXPECT_EQ(instance->Stop(path), -4);
        EXPECT_EQ(instance->Continue(path), -4);
        EXPECT_EQ(instance->Reset(path), -4);
        EXPECT_EQ(instance->Show(path, 1.0f), -4);
        EXPECT_EQ(instance->SetReverse(path, true), -4);
        EXPECT_EQ(instance->ShowTag(path, L"m"), -4);
        EXPECT_EQ(instance->PlayToTag(path, L"m"), -4);
        EXPECT_EQ(instance->PlayToTime(path, 1.0f), -4);
        EXPECT_EQ(instance->SetTagAttachedData(path, L"m", L"x"), -4);
        // Queries have no error code: a missing director reads as time -1 or as false.
        EXPECT_EQ(instance->GetTime(path), -1.0f);
        EXPECT_EQ(instance->GetStartTime(path), -1.0f);
        EXPECT_EQ(instance->GetEndTime(path), -1.0f);
        EXPECT_FALSE(instance->IsDirectorActive(path));
        EXPECT_FALSE(instance->IsDirectorAutoStart(path));
    }
    // Tried with a name alone, since the empty path and the star are refused with -1 before or
    // instead of a failed lookup.
    EXPECT_EQ(instance->ShowPercent(L"A", 0.5f), -4);
    EXPECT_EQ(instance->Init(), -4);
    // A frame with nothing to advance answers 0 and not an error, unlike the commands.
    EXPECT_EQ(instance->Update(0.1f), 0);
    EXPECT_EQ(instance->GetAllDirectorName(), L"");
}

TEST(KRTSceneInstance, ShowPercentShowsTheFractionOfTheDirectorsSpan) {
    auto root = MakeDirector(L"root");
    auto named = MakeDirector(L"clip");
    named->AddChannel(Window(2, 6, 1, false, 1, false));
    auto endless = MakeDirector(L"loop");
    // Differs from the clip's window in the fifth argument as well as in its span; its director is
    // the one that ShowPercent refuses below.
    endless->AddChannel(Window(0, 1, 1, false, 0, false));
    ASSERT_TRUE(root->SetChild(named));
    // Makes the loop a sibling of the clip, to show that a command on the clip leaves it alone.
    ASSERT_TRUE(named->SetNext(endless));
    root->CalculateTimeFrame();
    auto scene = std::make_shared<KRT_Scene>();
    scene->SetDefaultDirector(root);
    KRT_SceneInstance instance(scene, 1, 0);

    ASSERT_EQ(instance.GetStartTime(L"clip"), 2.0f);
    ASSERT_EQ(instance.GetEndTime(L"clip"), 6.0f);
    // (end - start) x fraction, not start + that.
    EXPECT_EQ(instance.ShowPercent(L"clip", 0.5f), 1);
    // Here that is (6 - 2) x 0.5 = 2, which happens to equal the clip's start; adding the start
    // would give 4.
    EXPECT_EQ(instance.GetTime(L"clip"), 2.0f);
    EXPECT_EQ(instance.GetTime(L"loop"), 0.0f); // no siblings
    // The director is found, so the answer is not -4; -6 says that no fraction of its span can be
    // shown.
    EXPECT_EQ(instance.ShowPercent(L"loop", 0.5f), -6);
    EXPECT_EQ(instance.ShowPercent(L"", 0.5f), -1);
    EXPECT_EQ(instance.ShowPercent(L"*", 0.5f), -1);
    EXPECT_EQ(instance.ShowPercent(L"none", 0.5f), -4);

    // Times that are not numbers are refused and change nothing.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Infinity is refused as well as NaN, so a check for NaN alone would not be enough.
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(instance.ShowPercent(L"clip", nan), -1);
    EXPECT_EQ(instance.Show(L"clip", inf), -1);
    EXPECT_EQ(instance.PlayToTime(L"clip", nan), -1);
    // Still the 2 from the accepted call, so none of the refused ones moved the clip.
    EXPECT_EQ(instance.GetTime(L"clip"), 2.0f);
}

// Playback commands act on a set, but tag data and queries concern one director. For them the
// empty path and the star both resolve to the default director R.
TEST(KRTSceneInstance, TagDataAndQueriesUseTheFoundDirectorOnly) {
    SceneFixture f;
    // "" names the default director alone: its siblings and children keep their data.
    EXPECT_EQ(f.instance->SetTagAttachedData(L"", L"m", L"root data"), 1);
    EXPECT_EQ(f.d["R"]->GetStopTag(L"m")->GetAttachedData(), L"root data");
    for (const char* other : {"T", "A", "B", "X"})
        EXPECT_EQ(f.d[other]->GetStopTag(L"m")->GetAttachedData(), L"") << other;
    EXPECT_EQ(f.instance->SetTagAttachedData(L"*", L"m", L"star"), 1);
    EXPECT_EQ(f.d["R"]->GetStopTag(L"m")->GetAttachedData(), L"star");
    EXPECT_EQ(f.instance->SetTagAttachedData(L"A/X", L"m", L"x data"), 1);
    EXPECT_EQ(f.d["X"]->GetStopTag(L"m")->GetAttachedData(), L"x data");
    // A missing tag on a found director and a missing director give the same code, so a caller
    // cannot tell them apart.
    EXPECT_EQ(f.instance->SetTagAttachedData(L"A", L"missing", L"-"), -4);
    EXPECT_EQ(f.instance->SetTagAttachedData(L"Q", L"m", L"-"), -4);
    // The overload without a path writes to R too.
    EXPECT_EQ(f.instance->SetTagAttachedData(L"m", L"d"), 1);
    EXPECT_EQ(f.d["R"]->GetStopTag(L"m")->GetAttachedData(), L"d");

    f.instance->Show(L"X", 4.5f);
    EXPECT_EQ(f.instance->GetTime(L"X"), 4.5f);
    EXPECT_EQ(f.instance->GetTime(L"nope"), -1.0f);
    // R is still at 0 although X was moved to 4.5: the query reports the default director and not
    // the latest change.
    EXPECT_EQ(f.instance->GetTime(), 0.0f);
    EXPECT_EQ(f.instance->GetStartTime(), 0.0f);
    EXPECT_EQ(f.instance->GetEndTime(L"*"), 10.0f);
    // Starts A and its descendant X; T is no part of that and must stay inactive.
    f.instance->Start(L"A");
    EXPECT_TRUE(f.instance->IsDirectorActive(L"A"));
    EXPECT_FALSE(f.instance->IsDirectorActive(L"T"));
    EXPECT_FALSE(f.instance->IsDirectorActive(L"nope"));
    EXPECT_TRUE(f.instance->IsDirectorAutoStart(L"B"));
    EXPECT_TRUE(f.instance->IsDirectorAutoStart(L""));
    EXPECT_FALSE(f.instance->IsDirectorAutoStart(L"A"));
    // Children carry the path of their parents and T, a sibling of the root, stands without a
    // prefix. The comparison is literal, so the double spaces count as part of the format.
    EXPECT_EQ(f.instance->GetAllDirectorName(), L"R  R/A R/A/X  R/B T");
}

TEST(KRTSceneInstance, UpdateAdvancesTheTreeAndPassesItself) {
    SceneFixture f;
    RecordingEngine engine;
    f.d["A"]->AddStopTag(L"hit", KRT_StopTag::KRT_TAG_TIMELINE_TRIGGER, 0.5f, 0.0f,
                         KRT_StopTag::KRT_TAG_BOTH_DIRECTIONS);
    f.d["A"]->AddStopTag(KRT_StopTag(L"run", KRT_StopTag::KRT_TAG_SCRIPT, 0.75f, 0.0f,
                                     KRT_StopTag::KRT_TAG_BOTH_DIRECTIONS, L"script"));
    // Init starts the auto-start director R, and the Start that follows adds A, so the two can be
    // compared frame by frame.
    f.instance->Init();
    f.instance->Start(L"A");
    // Each frame ends at the first tag it passes.
    EXPECT_EQ(f.instance->Update(1.0f), 1);
    // The trigger at 0.5 cut the first frame of 1.0 in half for A; the second frame gets only 0.25
    // further, to the script tag.
    EXPECT_EQ(f.d["A"]->GetDirectorCurrentTime(), 0.5f);
    EXPECT_EQ(f.instance->Update(1.0f), 1);
    EXPECT_EQ(f.d["A"]->GetDirectorCurrentTime(), 0.75f);
    // R took both frames in full, 2 x 1.0, straight through its own marker at 1. A tag on A
    // therefore shortens A's step alone, and a marker does not cut a playing director's frame.
    EXPECT_EQ(f.d["R"]->GetDirectorCurrentTime(), 2.0f);
    EXPECT_EQ(f.d["T"]->GetDirectorCurrentTime(), 0.0f);
    // One event per frame, in the order of the tag times.
    EXPECT_EQ(engine.m_vEvents, (std::vector<std::string>{"trigger:A:hit:", "script:script"}));
    // The trigger hands over the scene and the script hands over the playable, hence one entry in
    // each list for two events.
    ASSERT_EQ(engine.m_vScenes.size(), 1u);
    EXPECT_EQ(engine.m_vScenes[0], f.scene);
    ASSERT_EQ(engine.m_vPlayables.size(), 1u);
    EXPECT_EQ(engine.m_vPlayables[0], f.instance);
}

// A tag script that comes straight back into the playing instance, as the script host
// functions do, while the frame is advancing it.
class ReenteringEngine : public RecordingEngine {
public:
    // Runs while Update is still on the stack of the same thread. The script text doubles as a
    // path, so a tag with the script "T" starts director T. Update must not hold a non-recursive
    // lock across this call, or Start would never return.
    void CallLuaScript(const std::wstring& script,
                       std::shared_ptr<KRT_IPlayableObject> playable) override {
        RecordingEngine::CallLuaScript(script, playable);
        auto instance = playable->AsSceneInstance();
        ASSERT_NE(instance, nullptr);
        m_iAnswer = instance->Start(script);
        m_fTime = instance->GetTime(script);
        m_vDropped.clear(); // may drop the last other owner
    }
    int m_iAnswer = 0;
    float m_fTime = 0.0f;
    // Owners parked here by a test, so that they are released in the middle of a frame and not
    // before or after it.
    std::vector<std::shared_ptr<KRT_IPlayableObject>> m_vDropped;
};

TEST(KRTSceneInstance, TagScriptsMayComeBackIntoTheInstance) {
    ReenteringEngine engine;
    SceneFixture f;
    f.d["A"]->AddStopTag(KRT_StopTag(L"go", KRT_StopTag::KRT_TAG_SCRIPT, 0.5f, 0.0f,
                                     KRT_StopTag::KRT_TAG_BOTH_DIRECTIONS, L"T"));
    f.instance->Start(L"A");
    EXPECT_EQ(f.instance->Update(1.0f), 1);
    // A 1 here means that the nested Start found its director while the frame was in progress.
    EXPECT_EQ(engine.m_iAnswer, 1);
    EXPECT_TRUE(f.d["T"]->IsRunning());

    // The instance survives a script that drops its last owner during the frame.
    SceneFixture g;
    g.d["A"]->AddStopTag(KRT_StopTag(L"go", KRT_StopTag::KRT_TAG_SCRIPT, 0.5f, 0.0f,
                                     KRT_StopTag::KRT_TAG_BOTH_DIRECTIONS, L"T"));
    g.instance->Start(L"A");
    // A weak pointer observes the instance without keeping it alive.
    std::weak_ptr<KRT_SceneInstance> watch = g.instance;
    KRT_SceneInstance* raw = g.instance.get();
    // Moving empties the fixture's pointer, which leaves the engine's list as the owner that the
    // script will drop. The raw pointer taken above is the remaining way to call Update.
    engine.m_vDropped.push_back(std::move(g.instance));
    engine.m_vPlayables.clear();
    EXPECT_EQ(raw->Update(1.0f), 1);
    // The recorded playables may own the instance as well, so they go first. That it then expires
    // shows that Update left no owner behind.
    engine.m_vPlayables.clear();
    EXPECT_TRUE(watch.expired());
}

// Playback state moves to the new scene only when the director trees match in names and links;
// otherwise the new tree starts over as after Init.
TEST(KRTSceneInstance, ReloadKeepsPlaybackOnlyForTheSameStructure) {
    SceneFixture f;
    f.instance->Init();
    f.instance->Start(L"A");
    // Two steps of 0.25 take A to 0.5, short of its marker at 1, so the kept time is a value that
    // a reset could not produce.
    f.instance->Update(0.25f);
    f.instance->Update(0.25f);
    f.instance->SetSceneVariableValue(L"v", L"kept");
    f.instance->Status(KRT_PLAYABLE_ACTIVE);
    ASSERT_TRUE(f.d["A"]->IsRunning());
    ASSERT_FALSE(f.d["T"]->IsRunning());

    // A separate tree of the same shape and names, so the state found in it must have been carried
    // over.
    SceneFixture same;
    f.instance->ReloadScene(same.scene);
    EXPECT_EQ(f.instance->GetScene(0), same.scene);
    EXPECT_TRUE(same.d["A"]->IsRunning());
    EXPECT_EQ(same.d["A"]->GetDirectorCurrentTime(), 0.5f);
    EXPECT_TRUE(same.d["R"]->IsRunning());
    EXPECT_FALSE(same.d["T"]->IsRunning());
    // Variables, status and id belong to the instance and not to the scene, so they outlast the
    // exchange.
    EXPECT_EQ(f.instance->GetSceneVariableValue(L"v"), L"kept");
    EXPECT_EQ(f.instance->Status(), KRT_PLAYABLE_ACTIVE);
    EXPECT_EQ(f.instance->Id(), 7u);

    // A changed tree: every director reset, the auto-start ones running.
    SceneFixture changed;
    // One different name is enough to make the structure count as changed.
    changed.d["X"]->SetDirectorName(L"Y");
    // Sets the whole old tree running and moves it on, so that state wrongly carried over would
    // show in the checks below.
    f.instance->Start(L"*");
    f.instance->Update(3.0f);
    f.instance->ReloadScene(changed.scene);
    // The instance holds one scene and returns it whatever the index, 5 here.
    EXPECT_EQ(f.instance->GetScene(5), changed.scene);
    EXPECT_EQ(changed.Told("Reset"), kWholeTree);
    EXPECT_TRUE(changed.d["R"]->IsRunning());
    EXPECT_TRUE(changed.d["B"]->IsRunning());
    for (const char* name : {"T", "A", "X"})
        EXPECT_FALSE(changed.d[name]->IsRunning()) << name;
    EXPECT_EQ(changed.d["A"]->GetDirectorCurrentTime(), 0.0f);

    // A scene without directors is taken as it is.
    auto bare = std::make_shared<KRT_Scene>();
    f.instance->ReloadScene(bare);
    EXPECT_EQ(f.instance->GetScene(0), bare);
    // With no default director left, a frame advances nothing and answers 0.
    EXPECT_EQ(f.instance->Update(0.1f), 0);
}

// The ids are chosen apart, 42 for the instance and 99 for the scene, so mixing them up would
// fail.
TEST(KRTSceneInstance, IdentityKindAndVariables) {
    auto scene = std::make_shared<KRT_Scene>();
    scene->SetID(99);
    auto instance = std::make_shared<KRT_SceneInstance>(scene, 42, 900);
    EXPECT_EQ(instance->Id(), 42u);
    EXPECT_EQ(instance->StampTime(), 900u);
    EXPECT_EQ(instance->Status(), KRT_PLAYABLE_INACTIVE);
    EXPECT_EQ(instance->GetHwnd(), 0);
    EXPECT_EQ(instance->GetViewportId(), 0u);
    EXPECT_EQ(instance->GetTrackCount(), 1u);
    EXPECT_EQ(instance->CleanUp(), 1);
    EXPECT_EQ(instance->GetSceneID(), 99u);

    // Points at something recognisable, so a refused query can be shown to leave the output alone.
    void* out = &scene;
    EXPECT_EQ(instance->QueryInterface(KRT_PLAYABLE_INTERFACE_PLAYLIST, &out), 0);
    EXPECT_EQ(out, &scene);
    EXPECT_EQ(instance->QueryInterface(KRT_PLAYABLE_INTERFACE_SCENEINSTANCE, &out), 1);
    // The pointer travels as void*, so it has to be the address of the interface part, which may
    // differ from that of the whole object. A caller casts it back to the interface without any
    // adjustment.
    EXPECT_EQ(out, static_cast<KRT_ISceneInstance*>(instance.get()));
    EXPECT_EQ(instance->AsSceneInstance(), instance);
    EXPECT_EQ(instance->AsPlaylist(), nullptr);
    // An instance on the stack has no shared owner, so it has to answer null instead of creating a
    // second owner or throwing.
    KRT_SceneInstance unowned(scene, 1, 0);
    EXPECT_EQ(unowned.AsSceneInstance(), nullptr);

    // Starts with an entry in it, to show that the list is appended to and not replaced.
    std::vector<std::shared_ptr<KRT_Scene>> scenes{nullptr};
    instance->GetSceneList(scenes);
    EXPECT_EQ(scenes, (std::vector<std::shared_ptr<KRT_Scene>>{nullptr, scene}));
    auto other = std::make_shared<KRT_Scene>();
    instance->SetScene(other);
    EXPECT_EQ(instance->GetScene(3), other);

    EXPECT_EQ(instance->SetToRemove(), 1);
    // Removal is only marked here; the object stays usable, as the variable calls below show.
    EXPECT_EQ(instance->Status(), KRT_PLAYABLE_TO_REMOVE);

    // A variable that was never set reads as an empty string, the same as one set to empty.
    EXPECT_EQ(instance->GetSceneVariableValue(L"unknown"), L"");
    EXPECT_EQ(instance->SetSceneVariableValue(L"k", L"one"), 1);
    EXPECT_EQ(instance->SetSceneVariableValue(L"k", L"two"), 1);
    EXPECT_EQ(instance->GetSceneVariableValue(L"k"), L"two");
}

TEST(KRTSceneInstance, SceneWideSettingsAreForwarded) {
    quelm::test::ScopedCacheDir cache;
    KRTError log;
    auto scene = std::make_shared<KRT_Scene>();
    auto cameraIndex = std::make_shared<KRT_ActiveCameraIndexFunc>();
    scene->SetActiveCameraIndexFunc(cameraIndex);
    KRT_SceneInstance instance(scene, 1, 0);
    EXPECT_EQ(instance.SetActiveCameraIndex(3), 1);
    // Read back from the function object and not from the instance, which proves that the value
    // was forwarded.
    EXPECT_EQ(cameraIndex->GetOrvandActiveCameraIndex(), 3u);
    // Setting a channel that the scene does not have still answers 1, so the result does not tell
    // whether a channel took the value.
    EXPECT_EQ(instance.SetControlChannelData(L"unknown", L"v"), 1);
    EXPECT_EQ(instance.GetControlChannelData(L"unknown"), L"");
}

TEST(KRTSceneInstance, VideoImagesGetAutoScaleBack) {
    struct Case {
        int source;
        bool original;
        bool expected;
    };
    // Sources 0 to 31 are live inputs; -1 and 32 up are stills that keep their flag
    // unless their original flag was on.
    const std::vector<Case> cases = {{-1, false, false},  {-1, true, true},   {0, false, true},
                                     {31, false, true},   {32, false, false}, {32, true, true},
                                     {1000, false, false}};
    auto root = std::make_shared<KRT_Container>();
    auto child = std::make_shared<KRT_Container>();
    auto sibling = std::make_shared<KRT_Container>();
    ASSERT_TRUE(root->SetChild(child));
    // The sibling is reached through the child, so a walk has to follow both kinds of link.
    ASSERT_TRUE(child->SetNext(sibling));
    std::vector<std::shared_ptr<KRT_TextureF>> textures;
    const std::vector<std::shared_ptr<KRT_Container>> holders = {root, child, sibling};
    for (size_t i = 0; i < cases.size(); ++i) {
        auto texture = std::make_shared<KRT_TextureF>();
        auto image = std::make_shared<KRT_Image>();
        image->SetVideoSourceNumber(cases[i].source);
        ASSERT_TRUE(texture->SetImage(image));
        texture->SetOriginalAutoScaleForImage(cases[i].original);
        // Starts off in each case, so an on afterwards can only come from the call under test.
        texture->SetAutoScaleForImage(false);
        // Spreads the seven cases over three containers: 0, 3 and 6 on the root, 1 and 4 on the
        // child, 2 and 5 on the sibling. Each container holds a case that has to turn on.
        ASSERT_TRUE(holders[i % holders.size()]->AddTexture(texture));
        textures.push_back(texture);
    }
    // A texture without an image is passed over.
    auto bare = std::make_shared<KRT_TextureF>();
    ASSERT_TRUE(sibling->AddTexture(bare));
    auto scene = std::make_shared<KRT_Scene>();
    scene->SetContainer(root);
    KRT_SceneInstance instance(scene, 1, 0);
    instance.ResetTextureAutoScaleForVideoImages();
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(textures[i]->GetAutoScaleForImage(), cases[i].expected)
            << "source " << cases[i].source << " original " << cases[i].original;
    // Without an image there is no source number to judge by, so the flag keeps its value.
    EXPECT_FALSE(bare->GetAutoScaleForImage());

    KRT_SceneInstance empty(std::make_shared<KRT_Scene>(), 2, 0);
    empty.ResetTextureAutoScaleForVideoImages(); // no root container: nothing happens
}

// The pattern accepts either capitalisation in the message. A death test runs its statement in a
// child process, so the instance below is still intact for the second check.
TEST(KRTSceneInstanceDeathTest, ASceneIsRequired) {
    EXPECT_DEATH(KRT_SceneInstance(nullptr, 1, 0), "[Ss]cene");
    KRT_SceneInstance instance(std::make_shared<KRT_Scene>(), 1, 0);
    EXPECT_DEATH(instance.SetScene(nullptr), "[Ss]cene");
    EXPECT_DEATH(instance.ReloadScene(nullptr), "[Ss]cene");
}

} // namespace

} // namespace KRT_SceneInstance_test
