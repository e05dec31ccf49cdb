/*
 * Checks a layer that holds one texture and an ordered list of clips, and whose values are
 * animated from outside. GetDataPointer turns a numeric code into an untyped pointer to a field,
 * plus a pointer to a change flag where one exists; a bound channel then writes through both on
 * each Update. The tests first write through these pointers by hand, then repeat the volume and
 * priority cases with real channels linked by KRT_ChannelBinding. The rest covers what the layer
 * accepts: unsuitable or empty references are refused with error 112 and leave its contents alone,
 * while a bad clip index ends the program.
 */
#include "scene/KRT_DVEContainer.h"

#include "KRTError.h"
#include "anim/KRT_ChannelBinding.h"
#include "anim/KRT_Clip.h"
#include "anim/KRT_InterpolateChannel.h"
#include "scene/KRT_TextureF.h"
#include "scene/KRT_VisitorBase.h"

#include <gtest/gtest.h>

#include <memory>

namespace KRT_DVEContainer_test {

namespace {

using DVEPtr = std::shared_ptr<KRT_DVEContainer>;

TEST(KRTDVEContainer, FreshLayerIsActiveButInvisibleAndEmpty) {
    KRT_DVEContainer dve;
    EXPECT_EQ(dve.GetObjectToken(), DVE_CONTAINER);
    EXPECT_FALSE(dve.IsLeaf());
    EXPECT_TRUE(dve.GetActive());
    EXPECT_EQ(dve.GetAlpha(), 0.0f);
    EXPECT_EQ(dve.GetSizeX(), 0.0f);
    EXPECT_EQ(dve.GetSizeY(), 0.0f);
    EXPECT_EQ(dve.GetPositionX(), 0.0f);
    EXPECT_EQ(dve.GetCropBottom(), 0.0f);
    EXPECT_EQ(dve.GetPriority(), 0);
    EXPECT_EQ(dve.GetVolume(), 0);
    EXPECT_EQ(dve.GetDVENumber(), 0);
    EXPECT_FALSE(dve.HasLocalClip());
    EXPECT_FALSE(dve.IsOnlyStaticPicture());
    EXPECT_FALSE(dve.GetRecomputeVolume());
    EXPECT_EQ(dve.GetTexture(), nullptr);
    EXPECT_EQ(dve.GetNumClip(), 0u);
}

// The layer is given a texture first, so the count also stays 0 only if Accept does not pass the
// visitor on to what the layer holds.
TEST(KRTDVEContainer, NoVisitorSeesTheLayer) {
    struct Counting : KRT_VisitorBase {
        int m_iCalls = 0;
        void VisitContainer(std::shared_ptr<KRT_Container>) override { ++m_iCalls; }
        void VisitTexture(std::shared_ptr<KRT_Texture>) override { ++m_iCalls; }
    } visitor;
    auto dve = std::make_shared<KRT_DVEContainer>();
    dve->SetTexture(std::make_shared<KRT_TextureF>());
    dve->Accept(visitor);
    EXPECT_EQ(visitor.m_iCalls, 0);
}

// Every code reaches the field its getter reads; only the volume has a flag.
TEST(KRTDVEContainer, ChannelsWriteTheFieldsTheirCodesName) {
    struct FloatCase {
        KRT_Base::TARGET code;
        float (KRT_DVEContainer::*get)() const;
    };
    const FloatCase floats[] = {
        {6, &KRT_DVEContainer::GetAlpha},       {23, &KRT_DVEContainer::GetPositionX},
        {24, &KRT_DVEContainer::GetPositionY},  {42, &KRT_DVEContainer::GetSizeX},
        {43, &KRT_DVEContainer::GetSizeY},      {45, &KRT_DVEContainer::GetCropLeft},
        {46, &KRT_DVEContainer::GetCropRight},  {47, &KRT_DVEContainer::GetCropTop},
        {48, &KRT_DVEContainer::GetCropBottom},
    };
    float written = 1.0f;
    for (const FloatCase& c : floats) {
        // A fresh layer for each code keeps a value written by an earlier case from hiding a wrong
        // mapping.
        KRT_DVEContainer dve;
        void* value = nullptr;
        // A non-null marker that is never dereferenced: finding nullptr afterwards proves that
        // GetDataPointer wrote the argument instead of leaving it alone.
        bool* changed = reinterpret_cast<bool*>(1);
        dve.GetDataPointer(c.code, value, changed);
        ASSERT_NE(value, nullptr) << c.code;
        EXPECT_EQ(changed, nullptr) << c.code;
        // Gives each code its own value, 2.5 for the first and 4.0 for the second; steps of 1.5
        // are exact in a float, so comparing with EXPECT_EQ is sound.
        written += 1.5f;
        *static_cast<float*>(value) = written;
        EXPECT_EQ((dve.*c.get)(), written) << c.code;
    }

    KRT_DVEContainer dve;
    void* value = nullptr;
    bool* changed = nullptr;
    // The layer cannot notice a write through a raw pointer, so whoever writes the volume must
    // also set the flag.
    dve.GetDataPointer(37, value, changed);
    ASSERT_NE(value, nullptr);
    ASSERT_NE(changed, nullptr);
    *static_cast<int*>(value) = 50;
    *changed = true;
    EXPECT_EQ(dve.GetVolume(), 50);
    EXPECT_TRUE(dve.GetRecomputeVolume());

    // The flag pointer still refers to the volume's flag from the previous call, so the null
    // expected here shows that it is cleared for a code without a flag.
    dve.GetDataPointer(44, value, changed);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(changed, nullptr);
    *static_cast<int*>(value) = 3;
    EXPECT_EQ(dve.GetPriority(), 3);

    dve.GetDataPointer(18, value, changed);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(changed, nullptr);
    *static_cast<bool*>(value) = false;
    EXPECT_FALSE(dve.GetActive());
}

// Through the importer's binding step with real channels.
TEST(KRTDVEContainer, BoundIntChannelsDriveVolumeAndPriority) {
    KRTError log;
    auto dve = std::make_shared<KRT_DVEContainer>();
    auto volume = std::make_shared<KRT_InterpolateChannel<int>>(1, 1);
    auto priority = std::make_shared<KRT_InterpolateChannel<int>>(1, 1);
    const int fifty = 50, three = 3;
    volume->SetFrameValue(0, &fifty);
    priority->SetFrameValue(0, &three);
    ASSERT_TRUE(KRT_ChannelBinding::LinksAnimation(dve, volume, 37));
    ASSERT_TRUE(KRT_ChannelBinding::LinksAnimation(dve, priority, 44));
    // Update alone moves the value: linking has stored where to write, and the flag is raised
    // along with the volume.
    volume->Update(0.0f);
    EXPECT_EQ(dve->GetVolume(), 50);
    EXPECT_TRUE(dve->GetRecomputeVolume());
    // Cleared by hand so that the check after the priority update can show that this channel does
    // not raise it.
    dve->SetRecomputeVolume(false);
    priority->Update(0.0f);
    EXPECT_EQ(dve->GetPriority(), 3);
    EXPECT_FALSE(dve->GetRecomputeVolume());

    // A float channel cannot write the int volume.
    auto wrong = std::make_shared<KRT_InterpolateChannel<float>>(1, 1);
    // The type has to be checked while linking, because the field is reached through a void
    // pointer. The bits of 50.0f read as an int would give a volume of 1112014848.
    EXPECT_FALSE(KRT_ChannelBinding::LinksAnimation(dve, wrong, 37));
}

TEST(KRTDVEContainer, HoldsItsTextureAndClipsInOrder) {
    KRT_DVEContainer dve;
    auto texture = std::make_shared<KRT_TextureF>();
    EXPECT_TRUE(dve.SetTexture(texture));
    EXPECT_EQ(dve.GetTexture(), texture);

    auto video = std::make_shared<KRT_Clip>(KRT_Clip::CLIP_VIDEO);
    auto audio = std::make_shared<KRT_Clip>(KRT_Clip::CLIP_AUDIO);
    auto live = std::make_shared<KRT_Clip>(KRT_Clip::CLIP_EXTERNAL_VIDEO);
    // A clip's token depends on the type it was built with, so AddClip has to accept more than one
    // token.
    ASSERT_EQ(live->GetObjectToken(), EXTERNALVDO);
    EXPECT_TRUE(dve.AddClip(video));
    EXPECT_TRUE(dve.AddClip(audio));
    EXPECT_TRUE(dve.AddClip(live));
    EXPECT_TRUE(dve.AddClip(video)) << "no limit, no uniqueness";
    ASSERT_EQ(dve.GetNumClip(), 4u);
    EXPECT_EQ(dve.GetClipAt(0), video);
    EXPECT_EQ(dve.GetClipAt(1), audio);
    EXPECT_EQ(dve.GetClipAt(2), live);
    EXPECT_EQ(dve.GetClipAt(3), video);
}

// A clip class reporting some other kind.
class OddClip : public KRT_Clip {
public:
    // Still a KRT_Clip to the compiler, so only a check of the token at run time can refuse it.
    KRT_TOKEN GetObjectToken() const override { return GEOMETRY_FGL; }
};

class OddTexture : public KRT_TextureF {
public:
    KRT_TOKEN GetObjectToken() const override { return IMAGE; }
};

TEST(KRTDVEContainer, WrongKindsAndEmptyReferencesAreRefused) {
    KRTError log;
    KRT_DVEContainer dve;
    EXPECT_FALSE(dve.AddClip(std::make_shared<OddClip>()));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_FALSE(dve.AddClip(nullptr));
    // The previous read reset the id, so this 112 is a new report caused by the null clip.
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_EQ(dve.GetNumClip(), 0u);
    auto texture = std::make_shared<KRT_TextureF>();
    // A valid texture goes in first; without it, the last check could not tell a kept texture from
    // one that was never set.
    ASSERT_TRUE(dve.SetTexture(texture));
    EXPECT_FALSE(dve.SetTexture(std::make_shared<OddTexture>()));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_FALSE(dve.SetTexture(nullptr));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_EQ(dve.GetTexture(), texture) << "a refusal keeps what the layer had";
}

// Bad references are refused and logged, but an index out of range is a caller's error and stops
// the program. With one clip, index 1 is the first invalid one. The expected message quotes the
// asserted condition, so renaming index or m_vClips means changing it here too.
TEST(KRTDVEContainerDeathTest, OurOwnMisuseStops) {
    KRT_DVEContainer dve;
    dve.AddClip(std::make_shared<KRT_Clip>());
    EXPECT_DEATH(dve.GetClipAt(1), "index < m_vClips.size()");
}

} // namespace

} // namespace KRT_DVEContainer_test
