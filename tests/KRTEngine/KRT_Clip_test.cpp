/*
 * Checks a clip's starting state, how its kind is derived from its settings, and how its volume is
 * driven from outside. The kind token selects the property table that describes the clip's fields,
 * and code 37 hands out the address of the volume itself, so a writer changes the clip without
 * calling a setter. Asking for that address also sets the muted volume, and linking an animation
 * channel to code 37 has the same effect, so a bound clip stays muted until the channel's first
 * update.
 */
#include "KRTError.h"
#include "anim/KRT_ChannelBinding.h"
#include "anim/KRT_Clip.h"
#include "anim/KRT_InterpolateChannel.h"
#include "scene/KRT_PropertyTable.h"
#include "scene/KRT_VisitorBase.h"

#include <gtest/gtest.h>

#include <memory>

namespace KRT_Clip_test {

namespace {

TEST(KRTClip, StartsWithItsDocumentedDefaults) {
    KRT_Clip clip;
    EXPECT_TRUE(clip.GetClipName().empty());
    EXPECT_TRUE(clip.IsPaused());
    EXPECT_EQ(clip.GetClipRate(), 0.0f);
    EXPECT_EQ(clip.GetClipDuration(), 0);
    EXPECT_EQ(clip.GetClipPosition(), 0);
    EXPECT_EQ(clip.GetClipInPosition(), 0);
    EXPECT_EQ(clip.GetClipOutPosition(), 0);
    EXPECT_FALSE(clip.GetAutoPlay());
    EXPECT_FALSE(clip.GetLoop());
    EXPECT_TRUE(clip.GetForceOpaque());
    EXPECT_TRUE(clip.GetAutoScale());
    EXPECT_EQ(clip.GetVideoDeviceFormat(), 0);
    EXPECT_EQ(clip.GetBorderCropX(), 0);
    EXPECT_EQ(clip.GetBorderCropY(), 0);
    EXPECT_EQ(clip.GetAudioDeviceFormat(), 0);
    EXPECT_EQ(clip.GetStatusStreamWidth(), 0);
    EXPECT_EQ(clip.GetStatusStreamHeight(), 0);
    EXPECT_FALSE(clip.GetStatusLoaded());
    EXPECT_FALSE(clip.GetStatusEof());
    EXPECT_FALSE(clip.GetStatusHasVideo());
    EXPECT_FALSE(clip.GetStatusHasAudio());
    EXPECT_TRUE(clip.GetLocal());
    EXPECT_TRUE(clip.GetIsVideo());
    // Needing a new URL does not by itself make a clip external. With the starting source number
    // of -1 the kind still follows the video flag, as the row {true, -1, true} of the next test
    // shows.
    EXPECT_TRUE(clip.IsNeedToGetNewURL());
    EXPECT_FALSE(clip.GetIsUsedByScenes());
    EXPECT_EQ(clip.GetVolume(), 0);
    EXPECT_EQ(clip.GetVideoSourceNumber(), -1);
    EXPECT_EQ(clip.GetClientID(), 0);
    EXPECT_EQ(clip.GetParentPlayableID(), 0u);
    EXPECT_FALSE(clip.GetIsArchive());
    EXPECT_TRUE(clip.IsLeaf());
}

TEST(KRTClip, KindFollowsInputSourceAndVideoFlag) {
    // While a new URL is needed, sources 0, 2 and 3 give EXTERNALVDO whatever the video flag says,
    // and sources 4 and -1 leave the choice to the flag. Without that need the source is ignored:
    // {true, 2, true} is external, {false, 2, true} is a plain VDOCLIP.
    struct Row {
        bool needNewURL;
        int source;
        bool isVideo;
        KRT_TOKEN token;
    } const rows[] = {
        {true, 2, true, EXTERNALVDO}, {true, 0, false, EXTERNALVDO}, {true, 3, true, EXTERNALVDO},
        {true, 4, true, VDOCLIP},     {true, 4, false, AUDIOCLIP},   {true, -1, true, VDOCLIP},
        {false, 2, true, VDOCLIP},    {false, 0, false, AUDIOCLIP},
    };
    for (const Row& row : rows) {
        KRT_Clip clip;
        clip.SetNeedToGetNewURL(row.needNewURL);
        clip.SetVideoSourceNumber(row.source);
        clip.SetIsVideo(row.isVideo);
        EXPECT_EQ(clip.GetObjectToken(), row.token)
            << row.needNewURL << ' ' << row.source << ' ' << row.isVideo;
    }
    EXPECT_EQ(KRT_Clip(KRT_Clip::CLIP_VIDEO).GetObjectToken(), VDOCLIP);
    EXPECT_EQ(KRT_Clip(KRT_Clip::CLIP_AUDIO).GetObjectToken(), AUDIOCLIP);
    EXPECT_EQ(KRT_Clip(KRT_Clip::CLIP_EXTERNAL_VIDEO).GetObjectToken(), EXTERNALVDO);
}

TEST(KRTClip, VolumeCodeMutesAndHandsOutTheVolumeOnly) {
    for (auto kind : {KRT_Clip::CLIP_VIDEO, KRT_Clip::CLIP_AUDIO, KRT_Clip::CLIP_EXTERNAL_VIDEO}) {
        KRT_Clip clip(kind);
        clip.SetVolume(80);
        // Both outputs start non-null, so the checks fail if GetDataPointer leaves them untouched
        // for a code it does not hand out.
        void* value = &clip;
        bool* changed = reinterpret_cast<bool*>(&clip);
        clip.GetDataPointer(36, value, changed);
        EXPECT_EQ(value, nullptr);
        EXPECT_EQ(changed, nullptr);
        EXPECT_EQ(clip.GetVolume(), 80);

        // Fetching the address replaces the 80 set above by MUTED_VOLUME. The pointer leads to the
        // live volume, so the 55 written through it comes back from GetVolume.
        clip.GetDataPointer(37, value, changed);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(changed, nullptr);
        EXPECT_EQ(clip.GetVolume(), KRT_Clip::MUTED_VOLUME);
        *static_cast<int*>(value) = 55;
        EXPECT_EQ(clip.GetVolume(), 55);

        // The address comes back as a void pointer, so the table has to name the same type that is
        // stored there: a single Int32 for each of the three kinds.
        const auto field = GetPropertyField(clip.GetObjectToken(), 37);
        ASSERT_TRUE(field);
        EXPECT_EQ(field->kind, KRT_ValueKind::Int32);
        EXPECT_EQ(field->count, 1);
    }
}

TEST(KRTClip, AnIntChannelBoundToTheVolumeMutesThenDrivesIt) {
    KRTError log;
    auto clip = std::make_shared<KRT_Clip>(KRT_Clip::CLIP_AUDIO);
    clip->SetVolume(100);
    auto channel = std::make_shared<KRT_InterpolateChannel<int>>();
    ASSERT_TRUE(channel->SetFrameSize(1));
    ASSERT_TRUE(channel->SetFrameCount(2));
    channel->SetStep(1.0f);
    channel->SetEndTime(1.0f);
    channel->SetPostLoop(1);
    const int keys[] = {-200, -100};
    ASSERT_TRUE(channel->SetAllFrameValues(keys, sizeof keys));
    channel->SetTarget(clip, 37);

    ASSERT_TRUE(KRT_ChannelBinding::LinksAnimation(clip, channel, 37));
    EXPECT_EQ(clip->GetVolume(), KRT_Clip::MUTED_VOLUME);
    // Time 0.5 lies halfway between the two keys, which are one step of 1.0 apart: -200 + 0.5 *
    // 100 = -150.
    channel->Update(0.5f);
    EXPECT_EQ(clip->GetVolume(), -150);
}

TEST(KRTClip, VisitsAsAClip) {
    struct Visitor : KRT_VisitorBase {
        std::shared_ptr<KRT_Clip> seen;
        void VisitClip(std::shared_ptr<KRT_Clip> clip) override { seen = std::move(clip); }
    } visitor;
    auto clip = std::make_shared<KRT_Clip>();
    clip->Accept(visitor);
    EXPECT_EQ(visitor.seen, clip);
}

} // namespace

} // namespace KRT_Clip_test
