/*
 * Pins down the contract of KRT_RenderViewport through its public accessors: packed flags,
 * saturated sizes, range-checked layers and video inputs, ordering by z, and ownership of the
 * objects placed on layers. Table-driven tests build a fresh viewport for each row, so a value
 * left by one case can't hide a failure in the next. Layer tests put stub playables on the
 * viewport and then read status, call counts or reference counts from the stubs, which shows what
 * the viewport did to objects it shares with others.
 */
#include "output/KRT_RenderViewport.h"

#include "ViewportTestDoubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace KRT_RenderViewport_test {

using viewport_test::StubPlayable;
using viewport_test::StubPlaylist;

// The defaults are a contract: flag value 3 is bits 0x1 and 0x2, so a new viewport is active and
// has background removal on for the upper layers. Later tests build their expected flag values on
// this 3.
TEST(KRT_RenderViewport, NewViewportHasTheDocumentedDefaults) {
    const KRT_RenderViewport viewport;
    EXPECT_EQ(viewport.GetFlags(), 3u);
    EXPECT_TRUE(viewport.GetActive());
    EXPECT_TRUE(viewport.GetRemoveBGForMiddlegroundAndForegroundLayersFlag());
    // Seeded with values that differ from the expected defaults, so the checks fail if the getters
    // leave their output arguments untouched.
    int left = -7, top = -7;
    unsigned width = 0, height = 0;
    viewport.GetPosition(left, top);
    viewport.GetSize(width, height);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(width, 1u);
    EXPECT_EQ(height, 1u);
    EXPECT_EQ(viewport.GetZIndex(), 0.0f);
    EXPECT_EQ(viewport.GetAlpha(), 1.0f);
    EXPECT_EQ(viewport.GetRed(), 1.0f);
    EXPECT_EQ(viewport.GetGreen(), 1.0f);
    EXPECT_EQ(viewport.GetBlue(), 1.0f);
    EXPECT_EQ(viewport.GetVisibleWidthPercent(), 1.0f);
    EXPECT_EQ(viewport.GetVisibleHeightPercent(), 1.0f);
    EXPECT_EQ(viewport.GetClamp(), KRT_ViewportClamp{});
    EXPECT_EQ(viewport.GetRequestedLeft(), 0.0f);
    EXPECT_EQ(viewport.GetRequestedTop(), 0.0f);
    EXPECT_EQ(viewport.GetRequestedWidth(), -1.0f);
    EXPECT_EQ(viewport.GetRequestedHeight(), -1.0f);
    EXPECT_EQ(viewport.GetViewportID(), 0u);
    EXPECT_EQ(viewport.GetStationID(), 0u);
    EXPECT_EQ(viewport.GetChannelID(), 0u);
    for (unsigned layer = 0; layer < KRT_RenderViewport::KRT_MAX_VIEWPORTLAYER; ++layer) {
        // An unset camera reads -1. Setting an id at or below zero stores 0, so -1 on a valid
        // layer means that no id was ever set.
        EXPECT_EQ(viewport.GetOrvandCameraID(layer), -1) << layer;
        EXPECT_FALSE(viewport.GetPlayableObject(layer)) << layer;
    }
    for (unsigned input = 0; input < KRT_RenderViewport::KRT_MAX_VIEWPORTVIDEO; ++input) {
        EXPECT_EQ(viewport.GetAudioLevel(input), -10000) << input;
        EXPECT_EQ(viewport.GetVideoInput(input), L"") << input;
    }
}

// Setting or clearing one flag must leave its neighbours alone. The whole flag word is compared as
// well as the getter, because a setter that also touched another bit would still satisfy its own
// getter.
TEST(KRT_RenderViewport, EachFlagAccessorOwnsOneBit) {
    struct Case {
        uint32_t bit;
        // The member pointer types also pick the overload: Auto16_9Render is both getter and
        // setter, and the two signatures tell them apart.
        bool (KRT_RenderViewport::*get)() const;
        void (KRT_RenderViewport::*set)(bool);
    };
    const Case cases[] = {
        {0x1, &KRT_RenderViewport::GetActive, &KRT_RenderViewport::SetActive},
        {0x2, &KRT_RenderViewport::GetRemoveBGForMiddlegroundAndForegroundLayersFlag,
         &KRT_RenderViewport::SetRemoveBGForMiddlegroundAndForegroundLayersFlag},
        {0x4, &KRT_RenderViewport::GetAutoRemoveBGForBackgroundLayer,
         &KRT_RenderViewport::SetAutoRemoveBGForBackgroundLayer},
        {0x8, &KRT_RenderViewport::GetPerformanceMeterActive,
         &KRT_RenderViewport::SetPerformanceMeterActive},
        {0x10, &KRT_RenderViewport::GetRenderBorder, &KRT_RenderViewport::SetRenderBorder},
        {0x20, &KRT_RenderViewport::IsInteractiveViewport,
         &KRT_RenderViewport::SetInteractiveViewport},
        {0x40, &KRT_RenderViewport::Auto16_9Render, &KRT_RenderViewport::Auto16_9Render},
    };
    for (const Case& c : cases) {
        KRT_RenderViewport viewport;
        (viewport.*c.set)(true);
        EXPECT_TRUE((viewport.*c.get)()) << c.bit;
        // Bits add to the default 3: for 0x4 the word becomes 7 and returns to 3 after clearing,
        // while for 0x1 it stays 3 and then drops to 2.
        EXPECT_EQ(viewport.GetFlags(), 3u | c.bit) << c.bit;
        (viewport.*c.set)(false);
        EXPECT_FALSE((viewport.*c.get)()) << c.bit;
        EXPECT_EQ(viewport.GetFlags(), 3u & ~c.bit) << c.bit;
    }
}

// Sizes are stored in the range 1 to 65535. Zero is raised to 1, and larger values stop at the top
// instead of wrapping: 65536 cut to its low sixteen bits would be 0, and 70000 would be 4464.
TEST(KRT_RenderViewport, SizesSaturateToSixteenBitsAndNeverZero) {
    struct Case {
        uint64_t width, height;
        unsigned storedWidth, storedHeight;
    };
    // The last row guards the 64-bit path: 1 << 32 has no bits set in its low half, so narrowing
    // before the clamp would turn it into 0 and then 1 instead of 65535.
    const Case cases[] = {
        {640, 480, 640, 480},
        {70000, 10, 65535, 10},
        {65536, 65535, 65535, 65535},
        {0, 0, 1, 1},
        {std::numeric_limits<uint64_t>::max(), 1ull << 32, 65535, 65535},
    };
    for (const Case& c : cases) {
        KRT_RenderViewport viewport;
        viewport.SetSize(c.width, c.height);
        EXPECT_EQ(viewport.GetWidth(), c.storedWidth) << c.width;
        EXPECT_EQ(viewport.GetHeight(), c.storedHeight) << c.height;
        // The separate setters must clamp exactly as SetSize does, so both routes are checked
        // against the same row.
        KRT_RenderViewport single;
        single.SetWidth(c.width);
        single.SetHeight(c.height);
        EXPECT_EQ(single.GetWidth(), c.storedWidth) << c.width;
        EXPECT_EQ(single.GetHeight(), c.storedHeight) << c.height;
    }
}

// The call succeeds even for a negative id. Only the stored value is adjusted, so -5 reads back as
// 0 and can't be mistaken for the unset value -1.
TEST(KRT_RenderViewport, CameraIdsAtOrBelowZeroAreStoredAsZero) {
    struct Case {
        unsigned layer;
        int id, stored;
    };
    const Case cases[] = {{1, -5, 0}, {1, 0, 0}, {1, 2, 2}, {0, 7, 7}, {2, 1, 1}};
    for (const Case& c : cases) {
        KRT_RenderViewport viewport;
        EXPECT_TRUE(viewport.SetOrvandCameraID(c.layer, c.id));
        EXPECT_EQ(viewport.GetOrvandCameraID(c.layer), c.stored) << c.layer << " " << c.id;
    }
}

TEST(KRT_RenderViewport, LayerAndVideoInputOutOfRangeAreRefused) {
    auto object = std::make_shared<StubPlayable>();
    // Valid layers are 0 to 2. The value 1 << 32 is included because narrowing it to 32 bits
    // before the range check would make it layer 0 and let the write through.
    const uint64_t badLayers[] = {3, 4, 0xFFFFFFFFull, 1ull << 32, UINT64_MAX};
    for (const uint64_t layer : badLayers) {
        KRT_RenderViewport viewport;
        EXPECT_FALSE(viewport.SetPlayableObject(layer, object)) << layer;
        EXPECT_FALSE(viewport.GetPlayableObject(layer)) << layer;
        EXPECT_FALSE(viewport.SetOrvandCameraID(layer, 4)) << layer;
        // An out-of-range read gives 0, not the -1 of an unset layer, so a caller can't use the
        // returned id alone to tell a bad layer from a stored 0.
        EXPECT_EQ(viewport.GetOrvandCameraID(layer), 0) << layer;
        // A refused write must not land on a neighbouring layer either, so each valid layer still
        // has its initial state.
        for (unsigned good = 0; good < 3; ++good) {
            EXPECT_FALSE(viewport.GetPlayableObject(good));
            EXPECT_EQ(viewport.GetOrvandCameraID(good), -1);
        }
    }
    const uint64_t badInputs[] = {32, 33, 1000, 0xFFFFFFFFull, 1ull << 32, UINT64_MAX};
    for (const uint64_t input : badInputs) {
        KRT_RenderViewport viewport;
        EXPECT_FALSE(viewport.SetVideoInput(input, L"rtmp://clip")) << input;
        EXPECT_EQ(viewport.GetVideoInput(input), L"") << input;
        // Searching for the refused text shows that it was not stored in some other input, which
        // reading back the bad index alone could not reveal.
        EXPECT_EQ(viewport.HasVideo(L"rtmp://clip"), -1) << input;
        EXPECT_FALSE(viewport.SetAudioLevel(input, -300)) << input;
        // An audio level read out of range is 0, whereas a valid input that was never set reads
        // -10000.
        EXPECT_EQ(viewport.GetAudioLevel(input), 0) << input;
    }

    // The last valid numbers work.
    KRT_RenderViewport viewport;
    EXPECT_TRUE(viewport.SetPlayableObject(2, object));
    EXPECT_EQ(viewport.GetPlayableObject(2), object);
    EXPECT_TRUE(viewport.SetVideoInput(31, L"last"));
    EXPECT_EQ(viewport.GetVideoInput(31), L"last");
    EXPECT_TRUE(viewport.SetAudioLevel(31, -300));
    EXPECT_EQ(viewport.GetAudioLevel(31), -300);
    // An empty pointer on a valid layer is accepted and clears it. That is how a single layer is
    // emptied, so null must not be treated as a bad argument.
    EXPECT_TRUE(viewport.SetPlayableObject(2, nullptr));
    EXPECT_FALSE(viewport.GetPlayableObject(2));
}

// Unset inputs hold empty text and take part in the search. An empty string therefore finds the
// first free input: 0 on a new viewport, then 1 once input 0 holds "a".
TEST(KRT_RenderViewport, HasVideoFindsTheSmallestIndex) {
    KRT_RenderViewport viewport;
    EXPECT_EQ(viewport.HasVideo(L""), 0);
    viewport.SetVideoInput(0, L"a");
    viewport.SetVideoInput(4, L"shared");
    viewport.SetVideoInput(9, L"shared");
    EXPECT_EQ(viewport.HasVideo(L"shared"), 4);
    EXPECT_EQ(viewport.HasVideo(L"absent"), -1);
    EXPECT_EQ(viewport.HasVideo(L""), 1);
}

// The host passes bottom, top, left, right, width, height. Six different numbers are used so that
// any two swapped arguments show up in the named fields.
TEST(KRT_RenderViewport, ClampBlockKeepsEachHostArgumentInItsNamedField) {
    const KRT_ViewportClamp clamp = KRT_ViewportClamp::FromHostOrder(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(clamp.m_fClippedBottom, 1.0f);
    EXPECT_EQ(clamp.m_fClippedTop, 2.0f);
    EXPECT_EQ(clamp.m_fClippedLeft, 3.0f);
    EXPECT_EQ(clamp.m_fClippedRight, 4.0f);
    EXPECT_EQ(clamp.m_fVisibleWidth, 5.0f);
    EXPECT_EQ(clamp.m_fVisibleHeight, 6.0f);
    // Unsigned to float rounds to nearest: 2^32 - 1 becomes 2^32.
    EXPECT_EQ(KRT_ViewportClamp::FromHostOrder(0, 0, UINT32_MAX, 0, 0, 0).m_fClippedLeft,
              4294967296.0f);

    KRT_RenderViewport viewport;
    viewport.SetClamp(clamp);
    EXPECT_EQ(viewport.GetClamp(), clamp);
}

// Sorting needs a strict weak order, which plain float comparison breaks when a NaN is present.
// Here a NaN sorts after any number and two NaNs are equivalent whatever their sign, so neither is
// less than the other.
TEST(KRT_RenderViewport, OrdersByZIndexWithNaNLast) {
    KRT_RenderViewport low, high, nan1, nan2;
    low.SetZIndex(0.5f);
    high.SetZIndex(1.0f);
    nan1.SetZIndex(std::nanf(""));
    nan2.SetZIndex(-std::nanf(""));
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    EXPECT_FALSE(high < high);
    EXPECT_TRUE(high < nan1);
    EXPECT_FALSE(nan1 < high);
    EXPECT_FALSE(nan1 < nan2);
    EXPECT_FALSE(nan2 < nan1);
}

// Copying a viewport copies its shared pointers, so both copies refer to the same playable.
// Clearing the layer or changing z in the copy must not reach back into the original.
TEST(KRT_RenderViewport, CopiesShareLayerObjectsButNotFields) {
    auto object = std::make_shared<StubPlayable>();
    KRT_RenderViewport original;
    original.SetPlayableObject(1, object);
    original.SetVideoInput(3, L"clip");
    KRT_RenderViewport copy = original;
    EXPECT_EQ(copy.GetPlayableObject(1), object);
    EXPECT_EQ(copy.GetVideoInput(3), L"clip");
    copy.SetPlayableObject(1, nullptr);
    copy.SetZIndex(9.0f);
    EXPECT_EQ(original.GetPlayableObject(1), object);
    EXPECT_EQ(original.GetZIndex(), 0.0f);
}

// Removal marks objects before the layers let go of them. For a playlist the mark must also reach
// its items, since they are not on any layer themselves. Layer 2 is left empty to show that an
// empty layer is tolerated.
TEST(KRT_RenderViewport, RemoveAllPlayableObjectMarksPlaylistItemsAndEmptiesLayers) {
    auto scene = std::make_shared<StubPlayable>();
    auto playlist = std::make_shared<StubPlaylist>();
    auto item1 = std::make_shared<StubPlayable>();
    auto item2 = std::make_shared<StubPlayable>();
    item1->Id(11);
    item2->Id(12);
    playlist->GetPlayableObjectContainer().AddPlayableObject(item1, true);
    playlist->GetPlayableObjectContainer().AddPlayableObject(item2, true);
    scene->Status(KRT_PLAYABLE_ACTIVE);
    playlist->Status(KRT_PLAYABLE_ACTIVE);

    KRT_RenderViewport viewport;
    viewport.SetPlayableObject(0, scene);
    viewport.SetPlayableObject(1, playlist);
    viewport.RemoveAllPlayableObject();

    for (unsigned layer = 0; layer < 3; ++layer) {
        EXPECT_FALSE(viewport.GetPlayableObject(layer)) << layer;
    }
    // Exactly one call for each object: the status alone would look the same if removal had marked
    // it twice.
    EXPECT_EQ(scene->m_setToRemoveCalls, 1);
    EXPECT_EQ(playlist->m_setToRemoveCalls, 1);
    EXPECT_EQ(scene->Status(), KRT_PLAYABLE_TO_REMOVE);
    EXPECT_EQ(playlist->Status(), KRT_PLAYABLE_TO_REMOVE);
    EXPECT_EQ(item1->Status(), KRT_PLAYABLE_TO_REMOVE);
    EXPECT_EQ(item2->Status(), KRT_PLAYABLE_TO_REMOVE);
}

// Destroying a viewport only drops its references. The object may still be in use elsewhere, so
// its status must survive; marking for removal is left to RemoveAllPlayableObject.
TEST(KRT_RenderViewport, DestructionReleasesLayersWithoutMarkingThem) {
    auto object = std::make_shared<StubPlayable>();
    object->Status(KRT_PLAYABLE_ACTIVE);
    {
        KRT_RenderViewport viewport;
        viewport.SetPlayableObject(0, object);
        // One reference belongs to the test and one to the layer, which shows that the viewport is
        // a real owner for as long as it lives.
        EXPECT_EQ(object.use_count(), 2);
    }
    EXPECT_EQ(object.use_count(), 1);
    EXPECT_EQ(object->m_setToRemoveCalls, 0);
    EXPECT_EQ(object->Status(), KRT_PLAYABLE_ACTIVE);
}

} // namespace KRT_RenderViewport_test
