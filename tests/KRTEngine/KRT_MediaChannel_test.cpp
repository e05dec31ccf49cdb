#include "anim/KRT_MediaChannel.h"

#include "KRTError.h"
#include "anim/KRT_ChannelBinding.h"
#include "anim/KRT_Clip.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_VisitorBase.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Keyframe = KRT_MediaChannel::_MediaKeyframe;

TEST(KRTMediaChannel, IsAChannelOfKind95VisitedAsAMediaChannel) {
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
    auto load = std::make_shared<Keyframe>(Keyframe{1.0f, KRT_MediaChannel::MEDIA_LOAD, L"a.mp4"});
    auto play = std::make_shared<Keyframe>(Keyframe{1.0f, KRT_MediaChannel::MEDIA_PLAY, L""});
    channel.AddMediaKeyframe(load);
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
    log.GetLastErrorID();
    EXPECT_FALSE(KRT_ChannelBinding::LinksAnimation(colour, channel, KRT_CODE_WHOLE_OBJECT));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_EQ(channel->GetTargetClip(), live) << "a refusal keeps the clip";
    EXPECT_FALSE(channel->SetDestinationPointerToObject(nullptr));

    float field = 0.0f;
    EXPECT_FALSE(channel->SetDestinationPointerToPrimitive(&field));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_FALSE(KRT_ChannelBinding::LinksAnimation(video, channel, 37));
    EXPECT_EQ(video->GetVolume(), 0) << "the clip's volume was not bound";
}

TEST(KRTMediaChannel, UpdateRunsUntilTheOuterEndTime) {
    KRT_MediaChannel channel;
    channel.SetStartTime(0.0f);
    channel.SetEndTime(4.0f);
    channel.SetPostLoop(1);
    EXPECT_TRUE(channel.Update(0.0f));
    EXPECT_TRUE(channel.Update(3.5f));
    EXPECT_FALSE(channel.Update(4.0f));
    EXPECT_FALSE(channel.Update(9.0f));
    channel.SetPostLoop(0);
    EXPECT_TRUE(channel.Update(1e9f)) << "without post loops the channel runs on";
}

} // namespace
