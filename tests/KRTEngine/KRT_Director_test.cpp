/*
 * Plays KRT_Director trees against fake channels, a recording engine and fake playables, then
 * compares times, running flags and events. The playing tests share one path: build a director,
 * add channels and stop tags, set direction and position, then feed frame times to Advance. Others
 * check the time bounds worked out from channel windows, the rules for child and next links, and
 * copying playing state between equal trees. The engine is never passed to a director: a
 * RecordingEngine in scope receives the events, so where it is declared decides which frames are
 * recorded.
 */
#include "DirectorTestDoubles.h"
#include "KRTError.h"
#include "TempDir.h"
#include "anim/KRT_Director.h"
#include "anim/KRT_DirectorF.h"
#include "anim/KRT_StopTag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace KRT_Director_test {

using namespace director_test;

namespace {

// One stop tag of a case, its numbers cast to the tag enums when it is added. As the cases show,
// direction 0 fires both ways, 1 only forwards and 2 only in reverse.
struct TagRow {
    const wchar_t* name;
    unsigned int type;
    float time;
    float pause = 0.0f;
    unsigned int direction = 0;
    const wchar_t* data = L"";
};

struct Frame {
    float dt;
    float time; // current time after the frame
    bool running;
};

// One run: its setup, the frames fed to it and the events of the whole run. playToTag is looked at
// before playToTime; with neither set the director just continues.
struct AdvanceCase {
    const char* what;
    std::vector<TagRow> tags;
    float channelEnd; // the channel has animation ahead below this time; < 0: no channel
    bool reverse;
    float startTime;
    float playToTime;         // -1: none
    const wchar_t* playToTag; // null: none
    std::vector<Frame> frames;
    std::vector<std::string> events;
    // Set this only in a case with a channel, because the check reads the channel without a null
    // test.
    int channelUpdatesInFrames = -1; // -1: not checked
};

// A frame that meets a tag acting in its direction ends on that tag and drops the rest of its
// time. In the first case 0.9 + 1.0 would reach 1.9, past both tags, yet the frame ends at 1.0 and
// T2 waits for the next one.
TEST(KRTDirector, AdvanceFiresTagsAndEndsFramesOnThem) {
    // In the pause case the frame landing on 1.0 uses none of the 2.0 pause. Three frames of 0.8
    // then use it up, the 0.4 left over is dropped, and the last frame moves by its own 0.5 to
    // 1.5. The channel is updated in the landing frame and the last one, hence 2.
    const std::vector<AdvanceCase> cases = {
        {"a frame ends on the first tag it passes; the next fires on the next frame",
         {{L"T1", 101, 1.0f, 0, 0, L"p1"}, {L"T2", 101, 1.5f, 0, 0, L"p2"}},
         -1,
         false,
         0.9f,
         -1,
         nullptr,
         {{1.0f, 1.0f, true}, {1.0f, 1.5f, false}},
         {"trigger:D:T1:p1", "trigger:D:T2:p2"}},
        {"tags of one time fire in one frame, in the order they were added",
         {{L"C", 101, 2.0f}, {L"B", 101, 1.0f}, {L"A", 101, 1.0f}},
         5.0f,
         false,
         0.0f,
         -1,
         nullptr,
         {{3.0f, 1.0f, true}, {3.0f, 2.0f, true}, {3.0f, 5.0f, false}},
         {"trigger:D:B:", "trigger:D:A:", "trigger:D:C:"}},
        {"a forward-only tag is passed in reverse; reverse past the start stops below it",
         {{L"F", 101, 2.0f, 0, 1}, {L"R", 101, 1.0f, 0, 0}},
         5.0f,
         true,
         3.0f,
         -1,
         nullptr,
         {{1.5f, 1.5f, true}, {1.0f, 1.0f, true}, {2.0f, -1.0f, false}},
         {"trigger:D:R:"}},
        {"a reverse-only tag is passed forwards",
         {{L"R", 101, 1.0f, 0, 2}, {L"F", 101, 2.0f, 0, 1}},
         5.0f,
         false,
         0.0f,
         -1,
         nullptr,
         {{1.5f, 1.5f, true}, {1.0f, 2.0f, true}},
         {"trigger:D:F:"}},
        {"a pause tag holds time and channels until its pause time is used up",
         {{L"P", 3, 1.0f, 2.0f}},
         10.0f,
         false,
         0.0f,
         -1,
         nullptr,
         {{1.5f, 1.0f, true},
          {0.8f, 1.0f, true},
          {0.8f, 1.0f, true},
          {0.8f, 1.0f, true},
          {0.5f, 1.5f, true}},
         {},
         2},
        {"playing to a time beyond a tag crossed in the same frame stops at the tag",
         {{L"M", 1, 1.0f}},
         10.0f,
         false,
         0.0f,
         3.0f,
         nullptr,
         {{5.0f, 1.0f, false}},
         {}},
        {"playing to a time stops exactly on it",
         {},
         10.0f,
         false,
         0.0f,
         2.0f,
         nullptr,
         {{0.5f, 0.5f, true}, {3.0f, 2.0f, false}},
         {}},
        {"playing back to an earlier time runs in reverse and stops on it",
         {},
         10.0f,
         false,
         5.0f,
         2.0f,
         nullptr,
         {{1.0f, 4.0f, true}, {5.0f, 2.0f, false}},
         {}},
        {"stop tags of type 100 stop; a tag of an unknown type is passed",
         {{L"X", 2, 1.0f}, {L"S", 100, 2.0f}},
         10.0f,
         false,
         0.0f,
         -1,
         nullptr,
         {{1.5f, 1.5f, true}, {1.0f, 2.0f, false}},
         {}},
        {"a stop tag of type 0 stops",
         {{L"S", 0, 1.0f}, {L"T", 101, 1.0f}},
         10.0f,
         false,
         0.0f,
         -1,
         nullptr,
         {{3.0f, 1.0f, false}},
         {"trigger:D:T:"}},
        {"playing to a marker stops on it and fires nothing",
         {{L"M", 1, 2.0f}, {L"N", 101, 4.0f}},
         10.0f,
         false,
         0.0f,
         -1,
         L"M",
         {{1.0f, 1.0f, true}, {3.0f, 2.0f, false}},
         {}},
        {"playing back to a marker runs in reverse",
         {{L"M", 1, 2.0f}},
         10.0f,
         false,
         5.0f,
         -1,
         L"M",
         {{2.0f, 3.0f, true}, {2.0f, 2.0f, false}},
         {}},
        {"a script tag hands its text to the engine",
         {{L"S", 102, 1.0f, 0, 0, L"print(1)"}},
         10.0f,
         false,
         0.0f,
         -1,
         nullptr,
         {{2.0f, 1.0f, true}},
         {"script:print(1)"}},
        {"with no channel running and no tag ahead the director stops",
         {},
         1.0f,
         false,
         0.0f,
         -1,
         nullptr,
         {{2.0f, 2.0f, false}},
         {}},
    };
    for (const AdvanceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so that no event carries over into the next comparison.
        RecordingEngine engine;
        auto playable = std::make_shared<FakePlayable>();
        auto director = MakeDirector(L"D");
        std::shared_ptr<FakeChannel> channel;
        if (c.channelEnd >= 0.0f) {
            channel = std::make_shared<FakeChannel>(c.channelEnd);
            ASSERT_TRUE(director->AddChannel(channel));
        }
        // The order of adding matters: B and A share time 1.0, and B fires first only because its
        // row comes first.
        for (const TagRow& t : c.tags)
            director->AddStopTag(
                KRT_StopTag(t.name, static_cast<KRT_StopTag::KRT_TAGTYPE>(t.type), t.time, t.pause,
                            static_cast<KRT_StopTag::KRT_TAGDIRECTION>(t.direction), t.data));
        director->CalculateTimeFrame();
        // Play-to calls choose their own direction: the marker at 2.0 is reached backwards from
        // 5.0 although that row has reverse false.
        director->SetReverse(c.reverse);
        // _Show sets the time but leaves the director stopped, so it has to come before the call
        // that sets it going.
        director->_Show(c.startTime);
        if (c.playToTag)
            director->_PlayToTag(c.playToTag);
        else if (c.playToTime != -1.0f)
            director->_PlayToTime(c.playToTime);
        else
            director->_Continue(false);
        ASSERT_TRUE(director->IsRunning());
        // Updates made during setup must not count, so only the growth from here on is compared.
        const size_t updatesBefore = channel ? channel->m_vUpdates.size() : 0;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE(i);
            director->Advance(c.frames[i].dt, playable);
            EXPECT_FLOAT_EQ(director->GetDirectorCurrentTime(), c.frames[i].time);
            EXPECT_EQ(director->IsRunning(), c.frames[i].running);
        }
        EXPECT_EQ(engine.m_vEvents, c.events);
        if (c.channelUpdatesInFrames >= 0) {
            EXPECT_EQ(channel->m_vUpdates.size() - updatesBefore,
                      static_cast<size_t>(c.channelUpdatesInFrames));
        }
    }
}

// Time never gets to the target of 3.0: the frame of 5.0 meets the marker at 1.0 first, and
// stopping there also clears the target to -1, the value for none.
TEST(KRTDirector, PlayToTimeIsClearedWhenReachedOrAlreadyThere) {
    auto director = MakeDirector(L"D");
    director->AddChannel(std::make_shared<FakeChannel>(10.0f));
    director->AddStopTag(L"M", 1, 1.0f, 0.0f, 0);
    director->CalculateTimeFrame();
    director->_PlayToTime(3.0f);
    EXPECT_EQ(director->GetPlayToTime(), 3.0f);
    director->Advance(5.0f, nullptr);
    EXPECT_EQ(director->GetPlayToTime(), -1.0f);
    EXPECT_EQ(director->GetDirectorCurrentTime(), 1.0f);

    // The director already stands at 1.0, so nothing is left to play and it does not start.
    director->_PlayToTime(1.0f);
    EXPECT_EQ(director->GetPlayToTime(), -1.0f);
    EXPECT_FALSE(director->IsRunning());
}

// Calling the engine from a tag takes both an engine and a playable object, and the first two
// frames each lack one. The tags still end those frames, at 1.0 and 2.0, so timing does not depend
// on whether the call can be made.
TEST(KRTDirector, TriggersNeedAnEngineAndAPlayableObjectButStillEndTheStep) {
    auto director = MakeDirector(L"D");
    director->AddChannel(std::make_shared<FakeChannel>(10.0f));
    director->AddStopTag(L"T", 101, 1.0f, 0.0f, 0);
    director->AddStopTag(L"S", 102, 2.0f, 0.0f, 0);
    director->_Start();
    director->Advance(5.0f, std::make_shared<FakePlayable>()); // no engine installed
    EXPECT_EQ(director->GetDirectorCurrentTime(), 1.0f);

    RecordingEngine engine;
    director->Advance(5.0f, nullptr); // no playable object to name
    EXPECT_EQ(director->GetDirectorCurrentTime(), 2.0f);
    EXPECT_TRUE(engine.m_vEvents.empty());

    auto playable = std::make_shared<FakePlayable>();
    // Starting again goes back to the beginning, which puts both tags ahead of the time once more.
    director->_Start();
    director->Advance(5.0f, playable);
    director->Advance(5.0f, playable);
    EXPECT_EQ(engine.m_vEvents, (std::vector<std::string>{"trigger:D:T:", "script:"}));
    // Two events but one question: the trigger asks the playable for an index, the script tag does
    // not.
    EXPECT_EQ(playable->m_vAskedIndices, std::vector<unsigned int>{0});
    ASSERT_EQ(engine.m_vPlayables.size(), 1u);
    EXPECT_EQ(engine.m_vPlayables[0], playable);
}

TEST(KRTDirector, NegativeOrMissingFrameTimeAdvancesNothingAPausedOneStillAdvancesItsTree) {
    auto root = MakeDirector(L"R");
    auto child = MakeDirector(L"C");
    auto next = MakeDirector(L"N");
    ASSERT_TRUE(root->SetChild(child));
    ASSERT_TRUE(root->SetNext(next));
    for (auto& d : {root, child, next})
        d->AddChannel(std::make_shared<FakeChannel>(100.0f));
    // The pause of 10.0 outlasts the frames below, so the root stays at 0.5 while its child and
    // next sibling, which have no tags, go on to 2.0.
    root->AddStopTag(L"P", 3, 0.5f, 10.0f, 0);
    root->Start(true, true, true);

    root->Advance(-1.0f, nullptr);
    // NaN compares false with everything, so a plain test for less than zero would let it through,
    // and a time it was added to would stay NaN.
    root->Advance(NAN, nullptr);
    for (auto& d : {root, child, next})
        EXPECT_EQ(d->GetDirectorCurrentTime(), 0.0f);

    root->Advance(1.0f, nullptr); // root reaches its pause tag
    root->Advance(1.0f, nullptr);
    EXPECT_EQ(root->GetDirectorCurrentTime(), 0.5f);
    EXPECT_GT(root->GetPauseRemaining(), 0.0f);
    EXPECT_EQ(child->GetDirectorCurrentTime(), 2.0f);
    EXPECT_EQ(next->GetDirectorCurrentTime(), 2.0f);
}

// Switching processing off freezes the director itself but not the tree below it: the child still
// moves by 1.0.
TEST(KRTDirector, WithoutNeedToProcessTheDirectorKeepsStillButRecordsTargets) {
    auto root = MakeDirector(L"R");
    auto child = MakeDirector(L"C");
    root->SetChild(child);
    root->AddChannel(std::make_shared<FakeChannel>(10.0f));
    child->AddChannel(std::make_shared<FakeChannel>(10.0f));
    root->Start(false, true, true);
    root->SetNeedToProcess(false);
    root->Advance(1.0f, nullptr);
    EXPECT_EQ(root->GetDirectorCurrentTime(), 0.0f);
    EXPECT_EQ(child->GetDirectorCurrentTime(), 1.0f);

    // While processing is off, neither call may move the time or clear the running flag that Start
    // set.
    root->_Show(5.0f);
    root->_Stop();
    EXPECT_EQ(root->GetDirectorCurrentTime(), 0.0f);
    EXPECT_TRUE(root->IsRunning());
    // Unlike those two calls, this one still stores its target and direction. 4.0 lies ahead of
    // 0.0, so reverse is off.
    root->_PlayToTime(4.0f);
    EXPECT_EQ(root->GetPlayToTime(), 4.0f);
    EXPECT_FALSE(root->GetReverse());
}

TEST(KRTDirector, StartResetShowAndContinueSetTimeAndFlags) {
    std::vector<std::string> log;
    auto director = MakeDirector(L"D");
    director->AddChannel(std::make_shared<FakeChannel>(4.0f, &log, "c"));
    director->CalculateTimeFrame();
    EXPECT_EQ(director->GetTotalEndTimeFrame(), 4.0f);

    director->SetReverse(true);
    // A reverse start begins at the end time of 4.0 worked out above, not at 0.
    director->_Start();
    EXPECT_EQ(director->GetDirectorCurrentTime(), 4.0f);
    EXPECT_TRUE(director->IsRunning());

    director->_Show(2.0f);
    EXPECT_FALSE(director->IsRunning());
    EXPECT_EQ(director->GetDirectorCurrentTime(), 2.0f);

    director->SetAutoStart(true);
    director->SetReverse(false);
    director->_Reset();
    EXPECT_TRUE(director->IsRunning());
    EXPECT_EQ(director->GetDirectorCurrentTime(), 0.0f);

    director->_Stop();
    // Cleared so that the log holds only what _Continue causes.
    log.clear();
    director->_Continue(false); // at the start: restarted first
    EXPECT_TRUE(director->IsRunning());
    EXPECT_EQ(log, (std::vector<std::string>{"Start:c", "Continue:c"}));

    director->ShowFirstFrame();
    EXPECT_EQ(director->GetDirectorCurrentTime(), 0.0f);
}

TEST(KRTDirector, TagsKeepTimeOrderAndThePlayToTagKeepsItsIdentity) {
    auto director = MakeDirector(L"D");
    director->AddStopTag(L"B", 101, 1.0f, 0.0f, 0);
    director->AddStopTag(L"M", 1, 3.0f, 0.0f, 0);
    director->AddStopTag(L"A", 101, 1.0f, 0.0f, 0);
    director->_PlayToTag(L"M");
    ASSERT_NE(director->GetPlayToTag(), nullptr);
    // C goes in front and moves M from index 2 to 3, so the play-to tag has to follow the tag
    // itself and not its place in the list.
    director->AddStopTag(L"C", 101, 0.5f, 0.0f, 0);
    director->AddStopTag(L"Z", 101, 9.0f, 0.0f, 0);
    std::wstring order;
    for (size_t i = 0; i < director->GetStopTagCount(); ++i)
        order += director->GetStopTag(i)->GetTagName();
    EXPECT_EQ(order, L"CBAMZ");
    EXPECT_EQ(director->GetPlayToTag()->GetTagName(), L"M");
    EXPECT_EQ(director->GetStopTag(L"A")->GetTagTime(), 1.0f);
    EXPECT_EQ(director->GetStopTag(L"none"), nullptr);
    EXPECT_EQ(director->GetStopTag(size_t{5}), nullptr);

    quelm::test::ScopedCacheDir cache;
    KRTError log;
    // A NaN time has no place in an ordered list, so the tag is refused with an error and the
    // count stays at five.
    director->AddStopTag(L"bad", 101, NAN, 0.0f, 0);
    EXPECT_EQ(director->GetStopTagCount(), 5u);
    EXPECT_EQ(log.GetLastErrorID(), 101u);
}

TEST(KRTDirector, TagsAddedTogetherArePlacedAsAddingThemOneByOne) {
    // Times down and up, runs of equal times, a time equal to the play-to tag's, and one
    // that is not a number; the play-to tag M is set before.
    const std::vector<std::pair<const wchar_t*, float>> batch = {
        {L"a", 5.0f}, {L"b", 3.0f}, {L"c", 3.0f}, {L"d", 1.0f}, {L"e", NAN},
        {L"f", 3.0f}, {L"g", 0.5f}, {L"h", 7.0f}, {L"i", 1.0f}, {L"j", 0.0f}};
    auto together = MakeDirector(L"T");
    auto oneByOne = MakeDirector(L"O");
    for (const auto& director : {together, oneByOne}) {
        director->AddStopTag(L"L", 101, 1.0f, 0.0f, 0);
        director->AddStopTag(L"M", 1, 3.0f, 0.0f, 0);
        director->_PlayToTag(L"M");
    }
    std::vector<KRT_StopTag> tags;
    for (const auto& [name, time] : batch) {
        tags.emplace_back(name, KRT_StopTag::KRT_TAG_TIMELINE_TRIGGER, time, 0.0f,
                          KRT_StopTag::KRT_TAG_BOTH_DIRECTIONS);
        // This director is the reference: it takes the same tags singly, including the NaN one,
        // which leaves no trace in either list.
        oneByOne->AddStopTag(tags.back());
    }
    together->AddStopTags(tags);
    const auto order = [](const KRT_Director& director) {
        std::wstring names;
        for (size_t i = 0; i < director.GetStopTagCount(); ++i)
            names += director.GetStopTag(i)->GetTagName();
        return names;
    };
    // The literal keeps both ways from being wrong alike. A tag goes behind those of equal time:
    // b, c and f follow M at 3.0, and d and i follow L at 1.0. The refused e is absent.
    EXPECT_EQ(order(*oneByOne), L"jgLdiMbcfah");
    EXPECT_EQ(order(*together), order(*oneByOne));
    ASSERT_NE(together->GetPlayToTag(), nullptr);
    EXPECT_EQ(together->GetPlayToTag()->GetTagName(), L"M");
}

// Every tag that the time passes fires once, in time order (tags of one time in the order
// they were added going forwards, the reverse order going back), however the frame times
// fall: forwards for any frame time, in reverse for frame times below the tags' spacing.
TEST(KRTDirector, SmallStepsNeverSkipATag) {
    for (unsigned int seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const bool reverse = seed % 2 == 0;
        RecordingEngine engine;
        auto director = MakeDirector(L"D");
        director->AddChannel(std::make_shared<FakeChannel>(10.0f));
        // An expected event with its sort keys. In reverse the order is the negated index, so of
        // tags 3 and 7 at one time, -7 sorts before -3 and the later tag comes first.
        struct Added {
            float time;
            int order;
            std::string event;
        };
        std::vector<Added> expected;
        const int tagCount = std::uniform_int_distribution<int>(0, 30)(random);
        for (int i = 0; i < tagCount; ++i) {
            // Times are multiples of 0.25 up to 10.0, which a float holds exactly. Up to 30 tags
            // on 40 possible times make shared times common.
            const float time = 0.25f * std::uniform_int_distribution<int>(1, 40)(random);
            // Listing 101 twice gives triggers half of the draws; types 1 and 2 are mixed in as
            // tags that must add no event.
            const unsigned int type = std::vector<unsigned int>{1, 2, 101, 101}[random() % 4];
            const unsigned int direction = random() % 3;
            const std::wstring name = L"t" + std::to_wstring(i);
            director->AddStopTag(name, type, time, 0.0f, direction);
            // Going back from the end, a tag on the end time itself is behind the start.
            if (type == 101 && (direction == 0 || direction == (reverse ? 2u : 1u)) &&
                !(reverse && time >= 10.0f))
                expected.push_back({time, reverse ? -i : i, "trigger:D:" + Narrow(name) + ":"});
        }
        std::sort(expected.begin(), expected.end(), [reverse](const Added& a, const Added& b) {
            if (a.time != b.time)
                return reverse ? a.time > b.time : a.time < b.time;
            return a.order < b.order;
        });
        director->CalculateTimeFrame();
        director->SetReverse(reverse);
        director->_Start();
        auto playable = std::make_shared<FakePlayable>();
        // Reverse steps stay below the 0.25 spacing, so one step cannot span two tag times.
        // Forward steps of up to 3.0 can span a dozen, and still none may be skipped.
        std::uniform_real_distribution<float> step(0.01f, reverse ? 0.24f : 3.0f);
        float previous = director->GetDirectorCurrentTime();
        // The frame limit keeps a director that never stops from hanging the test; the check after
        // the loop then reports it.
        for (int frame = 0; frame < 100000 && director->IsRunning(); ++frame) {
            director->Advance(step(random), playable);
            const float now = director->GetDirectorCurrentTime();
            EXPECT_TRUE(reverse ? now <= previous : now >= previous);
            previous = now;
        }
        EXPECT_FALSE(director->IsRunning());
        std::vector<std::string> events;
        for (const Added& a : expected)
            events.push_back(a.event);
        EXPECT_EQ(engine.m_vEvents, events);
    }
}

// Window takes start, end, pre-loops, pre-swing, post-loops and post-swing. A channel ends at
// start + loops * length and starts at end - loops * length; swinging doubles the loops, and 0
// loops means endless.
TEST(KRTDirector, TimeBoundsFromChannelWindowsAndLoops) {
    struct Case {
        const char* what;
        std::vector<std::shared_ptr<FakeChannel>> own, child, next;
        // The director's bounds take in its own channels and its child's, the total bounds the
        // next sibling's too. An end of -1 means endless.
        float directorStart, totalStart, directorEnd, totalEnd;
    };
    // Worked through: [2, 4] with one post-swing ends at 2 + 2 * 2 = 6, and three plays of [1, 3]
    // end at 1 + 3 * 2 = 7. Two pre-loops of [0, 2] start at 2 - 2 * 2 = -2, and a start below
    // zero is raised to 0.
    const std::vector<Case> cases = {
        {"a post-swinging window [2, 4] played once ends at 6",
         {Window(2, 4, 1, false, 1, true)},
         {},
         {},
         2,
         2,
         6,
         6},
        {"three plays of [1, 3] end at 7; the end time itself counts when larger",
         {Window(1, 3, 1, false, 3, false), Window(0, 8, 1, false, 1, false)},
         {},
         {},
         0,
         0,
         8,
         8},
        {"an endless channel in the child makes both ends endless",
         {Window(0, 2, 1, false, 1, false)},
         {Window(0, 1, 1, false, 0, false)},
         {},
         0,
         0,
         -1,
         -1},
        {"an endless channel in the next sibling only makes the total end endless",
         {Window(0, 2, 1, false, 1, false)},
         {},
         {Window(0, 1, 1, false, 0, false)},
         0,
         0,
         2,
         -1},
        {"pre-loop candidates -2 and 3 give 0",
         {Window(0, 2, 2, false, 1, false), Window(3, 5, 1, false, 1, false)},
         {},
         {},
         0,
         0,
         5,
         5},
        {"the earliest start counts; the next sibling's only in the total",
         {Window(2, 4, 1, false, 1, false)},
         {Window(3, 4, 1, false, 1, false)},
         {Window(1, 4, 1, false, 1, false)},
         2,
         1,
         4,
         4},
        {"pre-swing doubles the loops: [4, 5] with one pre-swing starts at 3",
         {Window(4, 5, 1, true, 1, false)},
         {},
         {},
         3,
         3,
         5,
         5},
        {"an endless pre-loop starts at 0", {Window(4, 5, 0, false, 1, false)}, {}, {}, 0, 0, 5, 5},
        {"a child without channels starts at 0",
         {Window(2, 4, 1, false, 1, false)},
         {},
         {},
         2,
         2,
         4,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto director = MakeDirector(L"D");
        for (auto& channel : c.own)
            director->AddChannel(channel);
        if (!c.child.empty()) {
            auto child = MakeDirector(L"C");
            for (auto& channel : c.child)
                child->AddChannel(channel);
            director->SetChild(child);
        }
        if (!c.next.empty()) {
            auto next = MakeDirector(L"N");
            for (auto& channel : c.next)
                next->AddChannel(channel);
            director->SetNext(next);
        }
        EXPECT_FLOAT_EQ(director->GetDirectorStartTime(), c.directorStart);
        EXPECT_FLOAT_EQ(director->GetTotalStartTime(), c.totalStart);
        EXPECT_FLOAT_EQ(director->GetDirectorEndTime(), c.directorEnd);
        EXPECT_FLOAT_EQ(director->GetTotalEndTime(), c.totalEnd);
    }

    auto director = MakeDirector(L"D");
    director->AddChannel(Window(2, 4, 1, false, 1, true));
    // The loop above attaches a child only when a row gives it channels, so the empty child is
    // built here. It counts as starting at 0, which pulls the start down from 2.
    director->SetChild(MakeDirector(L"empty"));
    EXPECT_EQ(director->GetDirectorStartTime(), 0.0f);

    auto endless = MakeDirector(L"E");
    endless->AddChannel(Window(0, 1, 1, false, 0, false));
    endless->AddChannel(Window(0, 2, 1, false, 1, false));
    auto parent = MakeDirector(L"P");
    parent->AddChannel(Window(0, 2, 1, false, 3, false));
    parent->SetChild(endless);
    // One call on the parent also works out the child's frame. The child's endless end stays with
    // the child: the parent's own frame is three plays of 2, so 6.
    parent->CalculateTimeFrame();
    EXPECT_EQ(endless->GetTotalEndTimeFrame(), KRT_Director::KRT_DIRECTOR_INFINITY_TIME);
    EXPECT_EQ(parent->GetTotalEndTimeFrame(), 6.0f);
}

// The links form a tree: a has child b, and b has next c. A link that would close a loop or give c
// a second holder is refused and leaves the links as they were, until b lets c go.
TEST(KRTDirector, ChannelsAndLinksAreChecked) {
    quelm::test::ScopedCacheDir cache;
    KRTError log;
    auto a = MakeDirector(L"A");
    auto b = MakeDirector(L"B");
    auto c = MakeDirector(L"C");
    EXPECT_FALSE(a->AddChannel(nullptr));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_EQ(a->GetChannelsCount(), 0u);

    EXPECT_FALSE(a->SetChild(a));
    EXPECT_EQ(log.GetLastErrorID(), 101u);
    ASSERT_TRUE(a->SetChild(b));
    ASSERT_TRUE(b->SetNext(c));
    EXPECT_TRUE(b->SetNext(c));   // the same link again
    EXPECT_FALSE(c->SetChild(a)); // a loop
    EXPECT_FALSE(c->SetNext(b));  // a loop
    EXPECT_FALSE(a->SetNext(c));  // c already hangs below b
    EXPECT_EQ(c->GetChild(), nullptr);
    EXPECT_EQ(a->GetNext(), nullptr);

    EXPECT_TRUE(b->SetNext(nullptr));
    EXPECT_TRUE(a->SetNext(c)); // free again
    EXPECT_EQ(a->GetNext(), c);
}

// Derives from KRT_Director, so it compiles as a child or sibling, but reports another token. The
// refusal therefore rests on GetObjectToken and not on the C++ type.
struct WrongKindDirector : KRT_Director {
    KRT_TOKEN GetObjectToken() const override { return CONTAINER_START; }
};

TEST(KRTDirector, WrongKindsAreRefused) {
    KRTError log;
    auto director = MakeDirector(L"D");
    EXPECT_FALSE(director->SetChild(std::make_shared<WrongKindDirector>()));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_FALSE(director->SetNext(std::make_shared<WrongKindDirector>()));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_EQ(director->GetChild(), nullptr);
    EXPECT_EQ(director->GetNext(), nullptr);
    struct WrongKindChannel : FakeChannel {
        KRT_TOKEN GetObjectToken() const override { return CONTROLTEXT; }
    };
    EXPECT_FALSE(director->AddChannel(std::make_shared<WrongKindChannel>()));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_EQ(director->GetChannelsCount(), 0u);
}

TEST(KRTDirectorDeathTest, MisuseByOurOwnCodeStops) {
    auto director = MakeDirector(L"D");
    // The statement runs in a child process, which must die with a message on stderr matching
    // "other".
    EXPECT_DEATH(director->IsEqualDirector(nullptr), "other");
}

// Builds R with child X and X's next sibling Y, new objects on each call, so two trees are equal
// without sharing anything. Both tags of a director are named m, so a name alone does not tell
// them apart.
std::shared_ptr<KRT_DirectorF> SmallTree(float time) {
    auto root = MakeDirector(L"R");
    auto x = MakeDirector(L"X");
    auto y = MakeDirector(L"Y");
    root->SetChild(x);
    x->SetNext(y);
    for (auto& d : {root, x, y}) {
        d->AddChannel(std::make_shared<FakeChannel>(10.0f));
        d->AddStopTag(L"m", 1, 5.0f, 0.0f, 0);
        d->AddStopTag(L"m", 3, 6.0f, 1.0f, 0);
        d->SetCurrentTimeline(time);
    }
    root->CalculateTimeFrame();
    return root;
}

TEST(KRTDirector, CopyDataCarriesThePlayingStateToAnEqualTree) {
    auto before = SmallTree(0.0f);
    auto after = SmallTree(0.0f);
    EXPECT_TRUE(after->IsEqualDirector(before));

    auto x = before->GetChild();
    auto y = x->GetNext();
    x->_Show(2.0f);
    // The first tag named m, at 5.0, becomes the target; it lies ahead of 2.0, so x plays
    // forwards.
    x->_PlayToTag(L"m");
    y->SetReverse(true);
    y->_Show(7.0f);
    y->_PlayToTime(3.0f);
    // Moves y back from 7.0 to 6.0, still short of its target, so there is a play in progress to
    // copy.
    y->Advance(1.0f, nullptr);
    before->SetAutoStart(true);
    before->SetNeedToProcess(false);

    after->CopyData(*before);
    auto ax = after->GetChild();
    auto ay = ax->GetNext();
    EXPECT_TRUE(after->GetAutoStart());
    EXPECT_FALSE(after->GetNeedToProcess());
    EXPECT_EQ(ax->GetDirectorCurrentTime(), 2.0f);
    EXPECT_TRUE(ax->IsRunning());
    ASSERT_NE(ax->GetPlayToTag(), nullptr);
    EXPECT_EQ(ax->GetPlayToTag()->GetTagTime(), 5.0f);
    EXPECT_FALSE(ax->GetReverse());
    EXPECT_EQ(ay->GetDirectorCurrentTime(), 6.0f);
    EXPECT_TRUE(ay->GetReverse());
    EXPECT_EQ(ay->GetPlayToTime(), 3.0f);
    EXPECT_EQ(ay->GetTotalEndTimeFrame(), y->GetTotalEndTimeFrame());
    // The cast holds because SmallTree adds only FakeChannels. The last update of 6.0 shows that
    // copying also applies the time to the channels, since this tree was never advanced.
    auto* channel = static_cast<FakeChannel*>(ay->GetChannel(0).get());
    ASSERT_FALSE(channel->m_vUpdates.empty());
    EXPECT_EQ(channel->m_vUpdates.back(), 6.0f);

    // Each tree below differs in one thing under the root (a tag, a name, a missing sibling), so
    // the comparison has to walk child and next links to notice it.
    auto other = SmallTree(0.0f);
    other->GetChild()->GetNext()->AddStopTag(L"extra", 1, 1.0f, 0.0f, 0);
    EXPECT_FALSE(after->IsEqualDirector(other));
    auto renamed = SmallTree(0.0f);
    renamed->GetChild()->SetDirectorName(L"W");
    EXPECT_FALSE(after->IsEqualDirector(renamed));
    auto shorter = SmallTree(0.0f);
    shorter->GetChild()->SetNext(nullptr);
    EXPECT_FALSE(after->IsEqualDirector(shorter));
}

} // namespace

} // namespace KRT_Director_test
