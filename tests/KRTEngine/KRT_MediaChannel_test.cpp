/*
 * Checks how a media channel turns timed keyframes into engine commands for the one clip bound to
 * it. The first tests cover the channel alone: its kind, its keyframe list, the clips it accepts
 * and the time at which it ends. The later ones bind a clip, move time forward with Update and
 * compare what the engine received. The link between the two sides is the global engine pointer,
 * which the recording engine sets to itself for the life of each fixture. A channel needs its
 * frame count, time window, keyframes and clip before the first Update.
 */
#include "anim/KRT_MediaChannel.h"

#include "KRTError.h"
#include "anim/KRT_ChannelBinding.h"
#include "anim/KRT_Clip.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_VisitorBase.h"

#include "NullMediaEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace KRT_MediaChannel_test {

namespace {

using Keyframe = KRT_MediaChannel::_MediaKeyframe;

TEST(KRTMediaChannel, IsAChannelOfKind95VisitedAsAMediaChannel) {
    // Only the media visit is overridden. If Accept called the visit of another kind, seen would
    // stay null and the comparison below would fail.
    struct Visitor : KRT_VisitorBase {
        void VisitMediaChannel(std::shared_ptr<KRT_ChannelBase> channel) override {
            seen = channel;
        }
        std::shared_ptr<KRT_ChannelBase> seen;
    } visitor;
    auto channel = std::make_shared<KRT_MediaChannel>();
    EXPECT_EQ(channel->GetObjectToken(), MEDIACHANNEL);
    EXPECT_FALSE(channel->IsLeaf());
    EXPECT_TRUE(channel->TakesObjectDestination());
    EXPECT_FALSE(channel->GetValueKind());
    channel->Accept(visitor);
    EXPECT_EQ(visitor.seen, channel);
}

TEST(KRTMediaChannel, KeepsItsKeyframesInTheOrderAdded) {
    KRT_MediaChannel channel;
    EXPECT_EQ(channel.GetMediaKeyframeCount(), 0u);
    EXPECT_EQ(channel.GetMediaKeyframeAt(0), nullptr);
    // Both keyframes have time 1.0, so sorting by time could not tell them apart. The order in
    // which they were added is what puts the load before the play.
    auto load = std::make_shared<Keyframe>(Keyframe{1.0f, KRT_MediaChannel::MEDIA_LOAD, L"a.mp4"});
    auto play = std::make_shared<Keyframe>(Keyframe{1.0f, KRT_MediaChannel::MEDIA_PLAY, L""});
    channel.AddMediaKeyframe(load);
    // A null keyframe is dropped and takes no place, which is why the count below is 2 and play
    // sits at index 1.
    channel.AddMediaKeyframe(nullptr);
    channel.AddMediaKeyframe(play);
    ASSERT_EQ(channel.GetMediaKeyframeCount(), 2u);
    EXPECT_EQ(channel.GetMediaKeyframeAt(0), load);
    EXPECT_EQ(channel.GetMediaKeyframeAt(1), play);
    EXPECT_EQ(channel.GetMediaKeyframeAt(2), nullptr);
    // The keyframes hold their own times and values.
    EXPECT_TRUE(channel.SetAllFrameValues(nullptr, 8));
    EXPECT_TRUE(channel.SetAllFrameTime(nullptr, 8));
}

TEST(KRTMediaChannel, DrivesOnlyClipsOfTheMediaKinds) {
    KRTError log;
    auto video = std::make_shared<KRT_Clip>(KRT_Clip::CLIP_VIDEO);
    auto audio = std::make_shared<KRT_Clip>(KRT_Clip::CLIP_AUDIO);
    auto live = std::make_shared<KRT_Clip>(KRT_Clip::CLIP_EXTERNAL_VIDEO);
    auto colour = std::make_shared<KRT_ColorF>();
    for (const auto& clip : {video, audio, live})
        EXPECT_TRUE(KRT_MediaChannel::IsMediaTarget(clip)) << clip->GetObjectToken();
    EXPECT_FALSE(KRT_MediaChannel::IsMediaTarget(colour));
    EXPECT_FALSE(KRT_MediaChannel::IsMediaTarget(nullptr));

    auto channel = std::make_shared<KRT_MediaChannel>();
    EXPECT_TRUE(KRT_ChannelBinding::LinksAnimation(live, channel, KRT_CODE_WHOLE_OBJECT));
    EXPECT_EQ(channel->GetTargetClip(), live);
    // The value is read and dropped before the refusal, so that the 112 checked next is not
    // confused with an earlier error.
    log.GetLastErrorID();
    EXPECT_FALSE(KRT_ChannelBinding::LinksAnimation(colour, channel, KRT_CODE_WHOLE_OBJECT));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_EQ(channel->GetTargetClip(), live) << "a refusal keeps the clip";
    EXPECT_FALSE(channel->SetDestinationPointerToObject(nullptr));

    float field = 0.0f;
    EXPECT_FALSE(channel->SetDestinationPointerToPrimitive(&field));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    // Code 37 addresses a single field of the clip, not the whole object. Even a clip of an
    // accepted kind is refused then, because this channel sends commands and writes no values.
    EXPECT_FALSE(KRT_ChannelBinding::LinksAnimation(video, channel, 37));
    EXPECT_EQ(video->GetVolume(), 0) << "the clip's volume was not bound";
}

TEST(KRTMediaChannel, UpdateRunsUntilTheOuterEndTime) {
    KRT_MediaChannel channel;
    channel.SetStartTime(0.0f);
    channel.SetEndTime(4.0f);
    // One pass over the window 0 to 4 puts the outer end at 4.0. The end itself no longer counts
    // as running: 3.5 answers true and 4.0 false.
    channel.SetPostLoop(1);
    EXPECT_TRUE(channel.Update(0.0f));
    EXPECT_TRUE(channel.Update(3.5f));
    EXPECT_FALSE(channel.Update(4.0f));
    EXPECT_FALSE(channel.Update(9.0f));
    channel.SetPostLoop(0);
    EXPECT_TRUE(channel.Update(1e9f)) << "without post loops the channel runs on";
}

// Records the commands a media channel sends, one line each with the clip's name then.
class ChannelMediaEngine : public quelm::test::NullMediaEngine {
public:
    // The constructor makes this object the engine that channels send to, and the destructor
    // clears the pointer again. Two of them alive at once would take the place from each other.
    ChannelMediaEngine() { KRT_IMediaEngine::Set(this); }
    ~ChannelMediaEngine() override { KRT_IMediaEngine::Set(nullptr); }

    void Cmd_Load(std::shared_ptr<KRT_Clip> clip, float in, float out) override {
        // The two positions are cut to whole numbers to keep the expected lines short; the -1 -1
        // in them is a load without a chosen range.
        Record("Load", clip,
               std::to_wstring(static_cast<int>(in)) + L" " +
                   std::to_wstring(static_cast<int>(out)));
    }
    void Cmd_Play(std::shared_ptr<KRT_Clip> clip) override { Record("Play", clip); }
    void Cmd_Pause(std::shared_ptr<KRT_Clip> clip) override { Record("Pause", clip); }
    void Cmd_Seek(std::shared_ptr<KRT_Clip> clip, int position) override {
        Record("Seek", clip, std::to_wstring(position));
    }
    void Cmd_ShowFirstFrame(std::shared_ptr<KRT_Clip> clip) override { Record("ShowFirst", clip); }
    void Cmd_ShowFrame(std::shared_ptr<KRT_Clip> clip, float time) override {
        // to_wstring writes a float with six decimals, so time 2 is recorded as 2.000000.
        Record("ShowFrame", clip, std::to_wstring(time));
    }
    // The answer is whatever the test has set. Recorded Play and Pause commands do not change it.
    bool Query_IsPause(std::shared_ptr<KRT_Clip>) override { return m_bPaused; }

    // Hands over the recorded lines and leaves the list empty, so each check sees only the
    // commands sent since the one before.
    std::vector<std::wstring> Take() { return std::exchange(m_calls, {}); }
    bool m_bPaused = false;

private:
    void Record(const char* what, const std::shared_ptr<KRT_Clip>& clip,
                const std::wstring& more = {}) {
        // Widens the command name character by character, which is enough because the names passed
        // in are plain ASCII.
        std::wstring line(what, what + std::char_traits<char>::length(what));
        line += L" " + clip->GetClipName();
        if (!more.empty())
            line += L" " + more;
        m_calls.push_back(line);
    }
    std::vector<std::wstring> m_calls;
};

class MediaChannelKeys : public ::testing::Test {
protected:
    // The log lines are written out, so that they are formatted too.
    MediaChannelKeys() { m_log.SetConsoleOutput(true); }

    // A channel of the keyframes (time, command, file name) bound to the test's clip; frames
    // is its frame count, the keyframe count unless given.
    std::shared_ptr<KRT_MediaChannel> Channel(const std::vector<Keyframe>& keys, int frames = -1) {
        auto channel = std::make_shared<KRT_MediaChannel>();
        // Any negative number stands for "as many as there are keyframes". One test passes 5 for a
        // single keyframe to make the two disagree.
        channel->SetFrameCount(frames < 0 ? static_cast<int>(keys.size()) : frames);
        channel->SetStartTime(0.0f);
        channel->SetEndTime(10.0f);
        channel->SetPostLoop(1);
        for (const Keyframe& key : keys)
            channel->AddMediaKeyframe(std::make_shared<Keyframe>(key));
        // Every channel of a test is bound to the same clip, so a name left by one channel is what
        // the next one finds.
        EXPECT_TRUE(channel->SetDestinationPointerToObject(m_clip));
        return channel;
    }
    using Calls = std::vector<std::wstring>;

    KRTError m_log;
    ChannelMediaEngine m_engine;
    std::shared_ptr<KRT_Clip> m_clip = std::make_shared<KRT_Clip>();
};

TEST_F(MediaChannelKeys, EachGroupOfKeyframesRunsOncePerCrossing) {
    auto channel = Channel({{1.0f, KRT_MediaChannel::MEDIA_LOAD, L"a.mov"},
                            {1.0f, KRT_MediaChannel::MEDIA_PLAY, L"a.mov"},
                            {3.0f, KRT_MediaChannel::MEDIA_STOP, L"a.mov"}});
    EXPECT_TRUE(channel->Update(0.0f));
    EXPECT_TRUE(channel->Update(0.5f));
    EXPECT_TRUE(m_engine.Take().empty());
    // The step from 0.5 to 2.0 crosses time 1.0, and both keyframes there run in one update, load
    // first. The load has already named the clip archives/a.mov, so the play finds its own file in
    // place.
    EXPECT_TRUE(channel->Update(2.0f));
    EXPECT_EQ(m_engine.Take(), (Calls{L"Load archives/a.mov -1 -1", L"Play archives/a.mov"}))
        << "the play keyframe names the file just loaded: no pause";
    EXPECT_TRUE(channel->Update(2.5f));
    EXPECT_TRUE(m_engine.Take().empty());
    EXPECT_TRUE(channel->Update(3.5f));
    EXPECT_EQ(m_engine.Take(), Calls{L"Pause archives/a.mov"});
    EXPECT_FALSE(channel->Update(12.0f)) << "past the outer end";
    EXPECT_TRUE(m_engine.Take().empty()) << "the last group ran already";

    // Start rewinds the clip and forgets which group ran last. The jump to 12 then runs only the
    // group at 3.0, the latest one reached; the load and play at 1.0 are not made up for.
    channel->Start();
    EXPECT_EQ(m_engine.Take(), Calls{L"Seek archives/a.mov 0"});
    EXPECT_FALSE(channel->Update(12.0f));
    EXPECT_EQ(m_engine.Take(), Calls{L"Pause archives/a.mov"}) << "after a start, once again";
}

TEST_F(MediaChannelKeys, AKeyframeAtZeroRunsAtTheFirstPositiveTime) {
    auto channel = Channel({{0.0f, KRT_MediaChannel::MEDIA_SHOW, L"a.mov"}});
    // The clip already has the name the keyframe will give it. With another name a pause would
    // come before the ShowFirst, as the next test shows.
    m_clip->SetClipName(L"archives/a.mov");
    EXPECT_TRUE(channel->Update(0.0f));
    EXPECT_TRUE(m_engine.Take().empty());
    EXPECT_TRUE(channel->Update(0.04f));
    EXPECT_EQ(m_engine.Take(), Calls{L"ShowFirst archives/a.mov"});
}

TEST_F(MediaChannelKeys, PlayingAnotherFileThanTheLastPausesFirst) {
    auto channel = Channel({{1.0f, KRT_MediaChannel::MEDIA_LOAD, L"a.mov"},
                            {2.0f, KRT_MediaChannel::MEDIA_PLAY, L"b.mov"},
                            {3.0f, KRT_MediaChannel::MEDIA_SHOW, L"c.mov"}});
    channel->Update(1.5f);
    // The clip still holds a.mov when the keyframe asks for b.mov. It is renamed first and paused
    // next, which is why the Pause line already carries the new name. The load before it needed no
    // pause.
    channel->Update(2.5f);
    channel->Update(3.5f);
    EXPECT_EQ(m_engine.Take(),
              (Calls{L"Load archives/a.mov -1 -1", L"Pause archives/b.mov", L"Play archives/b.mov",
                     L"Pause archives/c.mov", L"ShowFirst archives/c.mov"}));
}

TEST_F(MediaChannelKeys, ResetRenamesForKeyframeZeroWithoutPlayingAndRewinds) {
    auto channel = Channel({{1.0f, KRT_MediaChannel::MEDIA_PLAY, L"a.mov"}});
    channel->Reset();
    EXPECT_EQ(m_clip->GetClipName(), L"archives/a.mov");
    EXPECT_EQ(m_engine.Take(), Calls{L"Seek archives/a.mov 0"});

    channel->Stop();
    channel->Show(2.0f);
    // The engine says it is not paused, so this Continue sends nothing and only the lines of Stop
    // and Show appear. Once the flag is set below, the same call sends Play.
    channel->Continue();
    EXPECT_EQ(m_engine.Take(),
              (Calls{L"Pause archives/a.mov", L"ShowFrame archives/a.mov 2.000000"}));
    m_engine.m_bPaused = true;
    channel->Continue();
    EXPECT_EQ(m_engine.Take(), Calls{L"Play archives/a.mov"});
}

TEST_F(MediaChannelKeys, PackageDataItCannotUseChangesNothing) {
    // Names that would leave the archive folder and unknown commands: refused, clip unchanged.
    for (const Keyframe& key : {Keyframe{1.0f, KRT_MediaChannel::MEDIA_LOAD, L"../escape.mov"},
                                Keyframe{1.0f, KRT_MediaChannel::MEDIA_PLAY, L"a/b.mov"},
                                Keyframe{1.0f, KRT_MediaChannel::MEDIA_LOAD, L""},
                                Keyframe{1.0f, 7, L"a.mov"}, Keyframe{1.0f, -1, L"a.mov"}}) {
        // The clip is shared by all rounds, so the name is put back each time to make a change by
        // this round's keyframe visible.
        m_clip->SetClipName(L"before");
        auto channel = Channel({key});
        EXPECT_TRUE(channel->Update(2.0f));
        channel->Reset();
        EXPECT_EQ(m_clip->GetClipName(), L"before");
        EXPECT_EQ(m_engine.Take(), Calls{L"Seek before 0"}) << "only the reset's rewind";
    }

    // A frame count beyond the keyframes held: only those held are read.
    auto fewer = Channel({{1.0f, KRT_MediaChannel::MEDIA_LOAD, L"a.mov"}}, 5);
    // Time 20 is past the outer end of 10, hence false. The keyframe at 1.0 had not run yet and is
    // still carried out in this last update.
    EXPECT_TRUE(fewer->Update(20.0f) == false);
    EXPECT_EQ(m_engine.Take(), Calls{L"Load archives/a.mov -1 -1"});

    // No keyframes: nothing at all.
    auto none = Channel({}, 0);
    EXPECT_TRUE(none->Update(1.0f));
    EXPECT_FALSE(none->Update(11.0f));
    // A clip is bound here, yet neither Start nor Reset sends its rewind: without keyframes a
    // channel leaves its clip alone.
    none->Start();
    none->Reset();
    none->Continue();
    EXPECT_TRUE(m_engine.Take().empty());

    // No clip bound: nothing is executed or renamed.
    KRT_MediaChannel unbound;
    unbound.SetFrameCount(1);
    unbound.AddMediaKeyframe(std::make_shared<Keyframe>(Keyframe{1.0f, 0, L"a.mov"}));
    EXPECT_TRUE(unbound.Update(2.0f));
    unbound.Reset();
    EXPECT_TRUE(m_engine.Take().empty());
}

} // namespace

} // namespace KRT_MediaChannel_test
