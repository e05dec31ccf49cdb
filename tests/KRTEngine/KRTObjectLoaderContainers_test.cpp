/*
 * Feeds hand-built byte records to the loader's container, video layer, director and scene tree
 * readers and checks the objects, links, log lines and error codes that result. Fixture helpers
 * wrap a payload in a reader and run one loader method; those for single records also note how
 * many bytes it took. References are looked up among objects a test stored with Object or
 * containers read earlier in the same tree. The codes separate the failures: 102 for a malformed
 * record, 111 for a missing object, 112 for one of the wrong kind and 101 for one already linked
 * elsewhere.
 */
#include "import/KRTObjectLoader.h"

#include "RecordReaderFixture.h"
#include "anim/KRT_Director.h"
#include "anim/KRT_DirectorF.h"
#include "anim/KRT_InterpolateChannel.h"
#include "anim/KRT_StopTag.h"
#include "scene/KRT_AlphaFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_CharAdvanceFunc.h"
#include "scene/KRT_ClipperValueFunc.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_Expert.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_InteractiveFunc.h"
#include "scene/KRT_LookAt.h"
#include "scene/KRT_MaskFunc.h"
#include "scene/KRT_MaterialF.h"
#include "scene/KRT_Texture.h"
#include "scene/KRT_TextureF.h"
#include "scene/KRT_TransformationFGL.h"
#include "scene/KRT_WindowMask_F.h"
#include "scene/KRT_ZSortOffFunc.h"
#include "text/KRT_TextContainer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace KRTObjectLoaderContainers_test {

namespace {

using quelm::test::PayloadReader;
using quelm::test::RecordPayload;

// Each helper makes a new reader for its payload but uses the same m_loader, so objects stored
// earlier in a test can still be found by later calls.
class ContainerRecords : public quelm::test::RecordReaderFixture {
protected:
    std::shared_ptr<KRT_Container> Container(const RecordPayload& payload) {
        PayloadReader reader(payload);
        auto container = Run([&] { return m_loader.LoadContainer(reader.get()); });
        // The count is taken whether or not a container was built, so it is also valid after a
        // refusal.
        m_consumed = reader->GetTotalRead();
        return container;
    }
    std::shared_ptr<KRT_DVEContainer> Layer(const RecordPayload& payload) {
        PayloadReader reader(payload);
        auto layer = Run([&] { return m_loader.LoadDVEContainer(reader.get()); });
        m_consumed = reader->GetTotalRead();
        return layer;
    }
    using DirectorReader = std::shared_ptr<KRT_Director> (KRTObjectLoader::*)(BinReader*, uint32_t);
    // The director readers take the payload size as well, because a reverse flag may or may not
    // follow the last reference and only the size tells which. The member pointer lets one helper
    // serve the three layouts.
    std::shared_ptr<KRT_Director> Director(DirectorReader read, const RecordPayload& payload) {
        PayloadReader reader(payload);
        auto director = Run(
            [&] { return (m_loader.*read)(reader.get(), static_cast<uint32_t>(payload.size())); });
        m_consumed = reader->GetTotalRead();
        return director;
    }

    // Bytes taken by the latest Container, Layer or Director call; the next call overwrites it.
    uint32_t m_consumed = 0;
};

// --- Containers --------------------------------------------------------------------------

TEST_F(ContainerRecords, IdHashAndEndMakeAnEmptyContainer) {
    RecordPayload payload;
    // The 99 after the end mark stands for whatever follows the container and must stay unread.
    payload.U32(17).U32(0xCAFE).U16(CONTAINER_END).U32(99);
    const auto container = Container(payload);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->GetID(), 17u);
    EXPECT_EQ(container->GetHash(), 0xCAFEu);
    EXPECT_EQ(container->GetObjectToken(), CONTAINER_START);
    EXPECT_FALSE(container->GetChild());
    EXPECT_FALSE(container->GetNext());
    EXPECT_FALSE(container->GetDrawableObject());
    EXPECT_EQ(container->GetTextureCount(), 0);
    // Id, hash and end mark take 4 + 4 + 2 = 10 bytes.
    EXPECT_EQ(m_consumed, 10u) << "the container ends at its end mark";
}

// A container is all or nothing: one entry whose object cannot be found loses the whole container.
// Layers and directors, tested below, go on without the missing object.
TEST_F(ContainerRecords, AMissingObjectIsLoggedWithItsLinkKindAndFailsTheContainer) {
    RecordPayload payload;
    payload.U32(17).U32(0).U16(MATERIAL).U32(7).U16(CONTAINER_END);
    EXPECT_FALSE(Container(payload));
    EXPECT_EQ(m_code, 111u);
    EXPECT_TRUE(Logged("Object: MATERIAL, ID: 7"));
}

TEST_F(ContainerRecords, ChildAndNextMustNameContainersReadBefore) {
    // Container 5 has not been read at this point. The failure has the same code as any other
    // missing object, and the log names the link kind to tell child from next.
    for (KRT_TOKEN kind : {CHILD_CONTAINER, NEXT_CONTAINER}) {
        RecordPayload payload;
        payload.U32(17).U32(0).U16(kind).U32(5).U16(CONTAINER_END);
        EXPECT_FALSE(Container(payload)) << kind;
        EXPECT_EQ(m_code, 111u);
        const std::string expected =
            "Object: " +
            std::string(kind == CHILD_CONTAINER ? "CHILD_CONTAINER" : "NEXT_CONTAINER") + ", ID: 5";
        EXPECT_TRUE(Logged(expected));
    }
}

TEST_F(ContainerRecords, LyingContainerRecordsAreRefused) {
    struct Row {
        const char* name;
        RecordPayload payload;
    };
    // The truncated rows stop inside a field: one byte of the two-byte end mark, or two bytes of a
    // four-byte id. The other rows are complete in length but break a rule: id 0 is not a valid
    // container id, and a link to the container itself would form a loop. These self links give
    // 102, not the 111 of a container that has not been read.
    const std::vector<Row> rows = {
        {"no end mark", RecordPayload().U32(17).U32(0)},
        {"half an end mark", RecordPayload().U32(17).U32(0).U8(CONTAINER_END)},
        {"an entry without its id", RecordPayload().U32(17).U32(0).U16(MATERIAL).U16(7)},
        {"id 0", RecordPayload().U32(0).U32(0).U16(CONTAINER_END)},
        {"no hash", RecordPayload().U32(17)},
        {"a child naming the container itself",
         RecordPayload().U32(17).U32(0).U16(CHILD_CONTAINER).U32(17).U16(CONTAINER_END)},
        {"a next naming the container itself",
         RecordPayload().U32(17).U32(0).U16(NEXT_CONTAINER).U32(17).U16(CONTAINER_END)},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(Container(row.payload)) << row.name;
        EXPECT_EQ(m_code, 102u) << row.name;
        EXPECT_FALSE(Purged()) << row.name;
    }
}

// --- Video layers ------------------------------------------------------------------------

RecordPayload LayerFields(bool localClip, bool stillPicture) {
    // Eleven four-byte numbers and two flags make 46 bytes. The caller adds what comes next, which
    // depends on stillPicture: one picture reference when it is true, otherwise a clip count and
    // that many references.
    RecordPayload p;
    p.F32(0.1f).F32(0.2f).F32(0.3f).F32(0.4f).F32(0.5f).I32(6);
    p.F32(0.7f).F32(0.8f).F32(0.9f).F32(1.0f).I32(2);
    p.Bool(localClip).Bool(stillPicture);
    return p;
}

// The float values differ from field to field, so a swapped pair, such as crop right and crop top,
// fails its check.
TEST_F(ContainerRecords, LayerFieldsAreReadInRecordOrder) {
    const auto layer = Layer(LayerFields(true, false).U32(0));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->GetPositionX(), 0.1f);
    EXPECT_EQ(layer->GetPositionY(), 0.2f);
    EXPECT_EQ(layer->GetSizeX(), 0.3f);
    EXPECT_EQ(layer->GetSizeY(), 0.4f);
    EXPECT_EQ(layer->GetAlpha(), 0.5f);
    EXPECT_EQ(layer->GetPriority(), 6);
    EXPECT_EQ(layer->GetCropLeft(), 0.7f);
    EXPECT_EQ(layer->GetCropRight(), 0.8f);
    EXPECT_EQ(layer->GetCropTop(), 0.9f);
    EXPECT_EQ(layer->GetCropBottom(), 1.0f);
    EXPECT_EQ(layer->GetDVENumber(), 2);
    EXPECT_TRUE(layer->HasLocalClip());
    EXPECT_FALSE(layer->IsOnlyStaticPicture());
    EXPECT_FALSE(layer->GetTexture()) << "no clips: no frame buffer";
    EXPECT_EQ(layer->GetNumClip(), 0u);
}

// A picture that cannot be found is logged and the layer is still built, unlike a container with a
// missing entry.
TEST_F(ContainerRecords, AMissingStaticPictureLeavesTheLayerWithoutTexture) {
    const auto layer = Layer(LayerFields(false, true).Ref(404, 1));
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->IsOnlyStaticPicture());
    EXPECT_FALSE(layer->GetTexture());
    EXPECT_TRUE(Logged("Object: IMAGE, ID: 404"));
}

// All three references are missing, yet the layer is built. The announced count of 3 is what gives
// it a frame buffer, since a count of 0 leaves it without a texture even though no clip is
// attached in either case.
TEST_F(ContainerRecords, ClipsThatDidNotLoadAreLeftOut) {
    const auto layer = Layer(LayerFields(true, false).U32(3).Ref(31).Ref(32).Ref(33));
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->GetNumClip(), 0u) << "no clip is handed to the layer empty";
    ASSERT_TRUE(layer->GetTexture()) << "the layer still gets its frame buffer";
    ASSERT_TRUE(layer->GetTexture()->GetImage());
    EXPECT_EQ(layer->GetTexture()->GetImage()->GetVideoSourceNumber(), -1);
    const std::string& log = m_lines;
    for (const char* id : {"ID: 31", "ID: 32", "ID: 33"})
        EXPECT_NE(log.find(id), std::string::npos) << id;
    // The fields, the count and three references of 8 bytes make 46 + 4 + 24 = 74: the reader goes
    // past each missing clip to the next.
    EXPECT_EQ(m_consumed, LayerFields(true, false).size() + 4u + 24u);
}

TEST_F(ContainerRecords, LyingLayerRecordsAreRefused) {
    struct Row {
        const char* name;
        RecordPayload payload;
    };
    RecordPayload cut = LayerFields(false, false);
    RecordPayload shortFields;
    // Dropping the last byte leaves 45 of the 46, so the second flag is missing.
    shortFields.Bytes(std::string(cut.bytes().begin(), cut.bytes().end() - 1));
    // The count is held against the bytes that follow: 3 clips need 24 bytes and only 16 are
    // there. In the last row the four bytes of the 5 are half a reference, which takes an id and a
    // hash.
    const std::vector<Row> rows = {
        {"fields cut short", shortFields},
        {"no clip count", LayerFields(false, false)},
        {"more clips than bytes", LayerFields(false, false).U32(3).Ref(1).Ref(2)},
        {"a count in the billions", LayerFields(false, false).U32(0xFFFFFFFFu)},
        {"no picture reference", LayerFields(false, true).U32(5)},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(Layer(row.payload)) << row.name;
        EXPECT_EQ(m_code, 102u) << row.name;
    }
}

// --- Directors ---------------------------------------------------------------------------

// Channels none, auto start, need to process; tags as given; name; child; next.
RecordPayload DirectorRecord(const RecordPayload& tags, const std::string& name, uint32_t child = 0,
                             uint32_t next = 0) {
    RecordPayload p;
    // The zero is the channel count. With channels present, their references would stand between
    // it and the flags.
    p.I32(0).Bool(true).Bool(false);
    // The tags go in as raw bytes with their own count, so one helper can build records of the
    // three layouts and broken ones too.
    p.Bytes(std::string(tags.bytes().begin(), tags.bytes().end()));
    // The name is written as a length and its bytes. A reference to id 0 means no child or no
    // next.
    p.NarrowText(name).Ref(child).Ref(next);
    return p;
}

// The times are stored as 2, 0.5 and 1 and come back in ascending order. This layout stores
// nothing but times, so the remaining properties of a tag must have the values checked in the
// loop.
TEST_F(ContainerRecords, FirstLayoutTagsAreTheStoredTimes) {
    const RecordPayload payload =
        DirectorRecord(RecordPayload().I32(3).FloatBlock({2.0f, 0.5f, 1.0f}), "Main");
    const auto director = Director(&KRTObjectLoader::LoadDirector, payload);
    ASSERT_TRUE(director);
    EXPECT_EQ(director->GetDirectorName(), L"Main");
    EXPECT_TRUE(director->GetAutoStart());
    EXPECT_FALSE(director->GetNeedToProcess());
    ASSERT_EQ(director->GetStopTagCount(), 3u);
    const float sorted[] = {0.5f, 1.0f, 2.0f};
    for (size_t i = 0; i < 3; ++i) {
        const KRT_StopTag* tag = director->GetStopTag(i);
        EXPECT_EQ(tag->GetTagTime(), sorted[i]);
        EXPECT_EQ(tag->GetTagName(), L"");
        EXPECT_EQ(tag->GetTagType(), KRT_StopTag::KRT_TAG_STOP);
        EXPECT_EQ(tag->GetPauseTime(), 0.0f);
        EXPECT_EQ(tag->GetTagDirection(), KRT_StopTag::KRT_TAG_BOTH_DIRECTIONS);
    }
    EXPECT_EQ(m_consumed, payload.size());
}

// Here T is the tag count and L the block's length in bytes. The number of tags is the smaller of
// T and the whole floats in L: T = 3 with L = 8 gives 2, T = 1 with L = 12 gives 1, and L = 6
// gives 1 with two bytes left over. With T at 0 or below no length is stored, and reading one
// would take the name's length in its place.
TEST_F(ContainerRecords, FirstLayoutReadsOnlyTheTimesItsBlockHolds) {
    struct Row {
        const char* name;
        RecordPayload tags;
        size_t expected;
    };
    const std::vector<Row> rows = {
        {"T = 3, L = 8", RecordPayload().I32(3).FloatBlock({1, 2}), 2},
        {"T = 1, L = 12", RecordPayload().I32(1).FloatBlock({1, 2, 3}), 1},
        {"T = 0 has no length", RecordPayload().I32(0), 0},
        {"T = -4 has no length", RecordPayload().I32(-4), 0},
        {"L = 0", RecordPayload().I32(2).I32(0), 0},
        {"L = 6", RecordPayload().I32(2).I32(6).F32(1).U16(0), 1},
    };
    for (const Row& row : rows) {
        const RecordPayload payload = DirectorRecord(row.tags, "D");
        const auto director = Director(&KRTObjectLoader::LoadDirector, payload);
        ASSERT_TRUE(director) << row.name;
        EXPECT_EQ(director->GetStopTagCount(), row.expected) << row.name;
        EXPECT_EQ(director->GetDirectorName(), L"D") << row.name << ": later fields in place";
        // The whole block is passed over, including floats beyond T and an odd rest, or the fields
        // after it would be read from the wrong place.
        EXPECT_EQ(m_consumed, payload.size()) << row.name;
    }
}

// From the second layout on, each tag is a record of name, time, type, pause time and direction;
// the third adds an attached text at the end.
TEST_F(ContainerRecords, SecondAndThirdLayoutTagsAreRecords) {
    RecordPayload tags2;
    tags2.I32(2);
    tags2.NarrowText("out").F32(3.0f).U32(KRT_StopTag::KRT_TAG_PAUSE).F32(0.5f).U32(1);
    // A name length of 0 is allowed for a tag, though not for a director. This tag is written
    // second, but its time of 1.0 puts it before "out" at 3.0.
    tags2.I32(0).F32(1.0f).U32(KRT_StopTag::KRT_TAG_MARKER).F32(0.0f).U32(2);
    const auto second = Director(&KRTObjectLoader::LoadDirector2, DirectorRecord(tags2, "D2"));
    ASSERT_TRUE(second);
    ASSERT_EQ(second->GetStopTagCount(), 2u);
    EXPECT_EQ(second->GetStopTag(0)->GetTagName(), L"");
    EXPECT_EQ(second->GetStopTag(0)->GetTagType(), KRT_StopTag::KRT_TAG_MARKER);
    EXPECT_EQ(second->GetStopTag(0)->GetTagDirection(), KRT_StopTag::KRT_TAG_REVERSE_ONLY);
    EXPECT_EQ(second->GetStopTag(1)->GetTagName(), L"out");
    EXPECT_EQ(second->GetStopTag(1)->GetTagTime(), 3.0f);
    EXPECT_EQ(second->GetStopTag(1)->GetPauseTime(), 0.5f);
    EXPECT_EQ(second->GetStopTag(1)->GetTagDirection(), KRT_StopTag::KRT_TAG_FORWARD_ONLY);

    RecordPayload tags3;
    tags3.I32(1);
    tags3.NarrowText("go").F32(2.0f).U32(KRT_StopTag::KRT_TAG_SCRIPT).F32(0.0f).U32(0);
    // The text is stored as UTF-8, where the two bytes C3 A9 become one accented letter.
    tags3.NarrowText("print('\xc3\xa9t\xc3\xa9')");
    const auto third = Director(&KRTObjectLoader::LoadDirector3, DirectorRecord(tags3, "D3"));
    ASSERT_TRUE(third);
    ASSERT_EQ(third->GetStopTagCount(), 1u);
    EXPECT_EQ(third->GetStopTag(0)->GetTagType(), KRT_StopTag::KRT_TAG_SCRIPT);
    EXPECT_EQ(third->GetStopTag(0)->GetAttachedData(), L"print('\u00e9t\u00e9')");
    EXPECT_EQ(third->GetDirectorName(), L"D3");
}

TEST_F(ContainerRecords, ReverseIsReadOnlyWhenThePayloadHoldsIt) {
    const RecordPayload without = DirectorRecord(RecordPayload().I32(0), "D");
    // The default comes from a new director and the stored flag is its opposite, so the second
    // half can only pass if the byte was really read.
    const bool defaultReverse = KRT_DirectorF().GetReverse();
    const auto plain = Director(&KRTObjectLoader::LoadDirector, without);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetReverse(), defaultReverse);

    RecordPayload with = DirectorRecord(RecordPayload().I32(0), "D");
    with.Bool(!defaultReverse);
    const auto reversed = Director(&KRTObjectLoader::LoadDirector, with);
    ASSERT_TRUE(reversed);
    EXPECT_EQ(reversed->GetReverse(), !defaultReverse);
    // The payload is one byte longer than the first, and that byte must be taken as well.
    EXPECT_EQ(m_consumed, with.size());
}

TEST_F(ContainerRecords, AnEmptyOrOverlongDirectorNameEmptiesTheCache) {
    struct Row {
        const char* name;
        RecordPayload payload;
    };
    RecordPayload overlong;
    // The name claims 100 bytes while 20 follow: four letters and two references of 8 bytes each.
    overlong.I32(0).Bool(true).Bool(true).I32(0).I32(100).Bytes("Main").Ref(0).Ref(0);
    // Three NUL characters have a valid length of 3 but read as an empty text, so the check must
    // look at the name and not only at its length. In the last row 64 bytes are announced and 4
    // are there.
    const std::vector<Row> rows = {
        {"length 0", DirectorRecord(RecordPayload().I32(0), "")},
        {"a name that reads empty", DirectorRecord(RecordPayload().I32(0), std::string(3, '\0'))},
        {"longer than the payload", overlong},
        {"a tag-time block longer than the payload",
         RecordPayload().I32(0).Bool(true).Bool(true).I32(2).I32(64).F32(1)},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(Director(&KRTObjectLoader::LoadDirector, row.payload)) << row.name;
        // These records empty the cache, while the ones in the next test are refused with the
        // cache kept.
        EXPECT_TRUE(Purged()) << row.name;
    }
}

// Shows where the line runs between the two refusals. A director name length of 100 that does not
// fit empties the cache, but a length of -5 does not, and neither does a tag name of 500 bytes. A
// reader that took the length as unsigned would see -5 as a huge value and end up on the wrong
// side.
TEST_F(ContainerRecords, LyingDirectorRecordsAreRefusedWithoutEmptyingTheCache) {
    struct Row {
        const char* name;
        DirectorReader read;
        RecordPayload payload;
    };
    RecordPayload negativeName;
    negativeName.I32(0).Bool(true).Bool(true).I32(0).I32(-5).Ref(0).Ref(0);
    // Counts are held against the bytes that are there: 100 channels with two references, or 1000
    // tags with a few bytes. In the last row one of the two flags is missing.
    const std::vector<Row> rows = {
        {"a negative channel count", &KRTObjectLoader::LoadDirector,
         RecordPayload().I32(-1).Bool(true).Bool(true).I32(0).NarrowText("D").Ref(0).Ref(0)},
        {"more channels than bytes", &KRTObjectLoader::LoadDirector,
         RecordPayload().I32(100).Ref(1).Ref(2)},
        {"a negative tag count", &KRTObjectLoader::LoadDirector2,
         DirectorRecord(RecordPayload().I32(-1), "D")},
        {"more tags than bytes", &KRTObjectLoader::LoadDirector3,
         DirectorRecord(RecordPayload().I32(1000), "D")},
        {"a tag name longer than the payload", &KRTObjectLoader::LoadDirector2,
         DirectorRecord(RecordPayload().I32(1).I32(500).F32(0).U32(0).F32(0).U32(0), "D")},
        {"a negative name length", &KRTObjectLoader::LoadDirector, negativeName},
        {"no next-sibling reference", &KRTObjectLoader::LoadDirector,
         RecordPayload().I32(0).Bool(true).Bool(true).I32(0).NarrowText("D").Ref(0)},
        {"no flags", &KRTObjectLoader::LoadDirector, RecordPayload().I32(0).Bool(true)},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(Director(row.read, row.payload)) << row.name;
        EXPECT_EQ(m_code, 102u) << row.name;
        EXPECT_FALSE(Purged()) << row.name;
    }
}

// Two channels, a child and a next are named and none can be found. Each is logged and the
// director is still built, with 0 channels instead of two empty ones.
TEST_F(ContainerRecords, MissingChannelsAndLinksAreSkipped) {
    RecordPayload payload;
    payload.I32(2).Ref(71).Ref(72).Bool(false).Bool(true).I32(0).NarrowText("D").Ref(73).Ref(74);
    const auto director = Director(&KRTObjectLoader::LoadDirector, payload);
    ASSERT_TRUE(director);
    EXPECT_EQ(director->GetChannelsCount(), 0u);
    EXPECT_FALSE(director->GetChild());
    EXPECT_FALSE(director->GetNext());
    const std::string& log = m_lines;
    for (const char* id : {"ID: 71", "ID: 72", "ID: 73", "ID: 74"})
        EXPECT_NE(log.find(id), std::string::npos) << id;
}

// --- References to other records ---------------------------------------------------------

// A container record of one entry naming id, ended.
RecordPayload OneEntry(uint16_t kind, uint32_t id, uint32_t ownId = 100) {
    // The default id 100 is clear of the ids the tests store, so an entry cannot name its own
    // container by accident, which would be refused for another reason.
    return RecordPayload().U32(ownId).U32(0).U16(kind).U32(id).U16(CONTAINER_END);
}

TEST_F(ContainerRecords, EachEntryPutsItsObjectIntoItsSlot) {
    using Slot = std::function<std::shared_ptr<KRT_Base>(const KRT_Container&)>;
    struct Row {
        const char* name;
        uint16_t kind; // as stored: concrete kinds go through their link kind
        std::shared_ptr<KRT_Base> object;
        // Reads the slot back as the common base type, so getters with different return types can
        // be compared with the stored object.
        Slot slot;
    };
    auto geometry = std::make_shared<KRT_GeometryFGL>();
    // Several kinds share one slot: the text container, the geometry and the plain drawable entry
    // all end up as the drawable object. Colour appears under its record kind and its link kind,
    // and both must lead to the same place.
    const std::vector<Row> rows = {
        {"expert", EXPERT, std::make_shared<KRT_Expert>(),
         [](const KRT_Container& c) { return c.GetExpert(); }},
        {"look-at", LOOKAT, std::make_shared<KRT_LookAt>(),
         [](const KRT_Container& c) { return c.GetLookAt(); }},
        {"text container", TEXTCONTAINER, std::make_shared<KRT_TextContainer>(),
         [](const KRT_Container& c) { return c.GetDrawableObject(); }},
        {"alpha function", ALPHAFUNC, std::make_shared<KRT_AlphaFunc>(),
         [](const KRT_Container& c) { return c.GetAlphaFunc(); }},
        {"mask function", MASKFUNC, std::make_shared<KRT_MaskFunc>(),
         [](const KRT_Container& c) { return c.GetMaskFunc(); }},
        {"clipper value function", CLIPPERVALUEFUNC, std::make_shared<KRT_ClipperValueFunc>(),
         [](const KRT_Container& c) { return c.GetClipperValueFunc(); }},
        {"z-sort-off function", ZSORTOFFFUNC, std::make_shared<KRT_ZSortOffFunc>(),
         [](const KRT_Container& c) { return c.GetZSortOffFunc(); }},
        {"character advance function", CHARADVANCEFUNC, std::make_shared<KRT_CharAdvanceFunc>(),
         [](const KRT_Container& c) { return c.GetCharAdvanceFunc(); }},
        {"material by its record kind", MATERIAL_F, std::make_shared<KRT_MaterialF>(),
         [](const KRT_Container& c) { return c.GetMaterial(); }},
        {"colour by its record kind", COLOR_F, std::make_shared<KRT_ColorF>(),
         [](const KRT_Container& c) { return c.GetColor(); }},
        {"colour by its link kind", COLOR, std::make_shared<KRT_ColorF>(),
         [](const KRT_Container& c) { return c.GetColor(); }},
        {"transformation", TRANSFORMATION_FGL, std::make_shared<KRT_TransformationFGL>(),
         [](const KRT_Container& c) { return c.GetTransformation(); }},
        {"texture by the TEXTURE link rule", TEXTURE_F, std::make_shared<KRT_TextureF>(),
         [](const KRT_Container& c) { return c.GetTexture(0); }},
        {"geometry", GEOMETRY_FGL, geometry,
         [](const KRT_Container& c) { return c.GetDrawableObject(); }},
        {"window mask", WINDOWMASK_F, std::make_shared<KRT_WindowMask_F>(),
         [](const KRT_Container& c) { return c.GetWindowMask(); }},
        {"interactive function", INTERACTIVE_FUNCTION, std::make_shared<KRT_InteractiveFunc>(),
         [](const KRT_Container& c) { return c.GetInteractiveFunc(); }},
        {"any drawable", DRAWABLE, std::make_shared<KRT_TextContainer>(),
         [](const KRT_Container& c) { return c.GetDrawableObject(); }},
    };
    uint32_t id = 10;
    for (const Row& row : rows) {
        // The id goes up before use, so the first object is 11 and each row has its own. The
        // object must be stored before the container that names it is read.
        Object(++id, row.object);
        const auto container = Container(OneEntry(row.kind, id));
        ASSERT_TRUE(container) << row.name << "\n" << m_lines;
        EXPECT_EQ(row.slot(*container), row.object) << row.name;
    }
}

// A container has room for four textures, filled in the order of its entries. A fifth is not
// dropped quietly but fails the container.
TEST_F(ContainerRecords, AFifthTextureFailsTheContainer) {
    RecordPayload four, five;
    four.U32(100).U32(0);
    five.U32(101).U32(0);
    std::vector<std::shared_ptr<KRT_TextureF>> textures;
    for (uint32_t id = 11; id <= 15; ++id) {
        textures.push_back(Object(id, std::make_shared<KRT_TextureF>()));
        // Textures 11 to 14 go into both records and 15 only into the second, so the fifth entry
        // is the only difference between them.
        if (id <= 14)
            four.U16(TEXTURE_F).U32(id);
        five.U16(TEXTURE_F).U32(id);
    }
    four.U16(CONTAINER_END);
    five.U16(CONTAINER_END);
    const auto container = Container(four);
    ASSERT_TRUE(container);
    ASSERT_EQ(container->GetTextureCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(container->GetTexture(i), textures[i]);
    EXPECT_FALSE(Container(five));
    // The log blames 15, so sharing the first four with the other container was not the reason.
    EXPECT_TRUE(Logged("Object: TEXTURE, ID: 15")) << m_lines;
}

TEST_F(ContainerRecords, AMissingMaterialIsLoggedUnderItsLinkKind) {
    // The entry says MATERIAL_F but the log says MATERIAL: the record kind is turned into its link
    // kind before the object is looked up.
    EXPECT_FALSE(Container(OneEntry(MATERIAL_F, 7)));
    EXPECT_EQ(m_code, 111u);
    EXPECT_TRUE(Logged("Object: MATERIAL, ID: 7")) << m_lines;
}

TEST_F(ContainerRecords, AnObjectOfAnotherKindThanItsSlotFailsTheContainer) {
    struct Row {
        const char* name;
        uint16_t kind;
        std::shared_ptr<KRT_Base> object;
        const char* logged;
    };
    // The log lines hold the ids 21 to 26, which follow from the row order, so a new row belongs
    // at the end. The last words give the kind the object itself reports, which can differ from
    // the one it was stored under: the text container answers KRTTOKEN_TEXTCONTAINER3.
    const std::vector<Row> rows = {
        {"an image as drawable", DRAWABLE, std::make_shared<KRT_Image>(),
         "Object: DRAWABLE, ID: 21 is of kind IMAGE"},
        {"a texture as material", MATERIAL_F, std::make_shared<KRT_TextureF>(),
         "Object: MATERIAL, ID: 22 is of kind TEXTURE_F"},
        {"a colour as texture", TEXTURE_F, std::make_shared<KRT_ColorF>(),
         "Object: TEXTURE, ID: 23 is of kind COLOR_F"},
        {"a text container as geometry", GEOMETRY_FGL, std::make_shared<KRT_TextContainer>(),
         "Object: GEOMETRY, ID: 24 is of kind KRTTOKEN_TEXTCONTAINER3"},
        {"an alpha function as interactive", INTERACTIVE_FUNCTION,
         std::make_shared<KRT_AlphaFunc>(),
         "Object: INTERACTIVE_FUNCTION, ID: 25 is of kind ALPHAFUNC"},
        {"a geometry as text container", TEXTCONTAINER2, std::make_shared<KRT_GeometryFGL>(),
         "Object: TEXTCONTAINER2, ID: 26 is of kind GEOMETRY"},
    };
    uint32_t id = 20;
    for (const Row& row : rows) {
        Object(++id, row.object);
        EXPECT_FALSE(Container(OneEntry(row.kind, id))) << row.name;
        // The object was found, so the code is 112 and not the 111 of a missing one.
        EXPECT_EQ(m_code, 112u) << row.name;
        EXPECT_TRUE(Logged(row.logged)) << row.name << "\n" << m_lines;
        EXPECT_FALSE(Purged()) << row.name;
    }
}

TEST_F(ContainerRecords, KindsWithoutASlotAreLoadedAndNotAttached) {
    auto camera = Object(31, std::make_shared<KRT_Camera>());
    auto flat = std::make_shared<KRT_GeometryFGL>();
    // The flag makes this a flat geometry, to go with the GEOMETRY2D_FGL entry. Unlike
    // GEOMETRY_FGL, that kind does not fill the drawable slot.
    flat->SetIs2d(true);
    Object(32, flat);
    RecordPayload payload;
    payload.U32(100).U32(0).U16(CAMERA_FGL).U32(31).U16(GEOMETRY2D_FGL).U32(32).U16(CONTAINER_END);
    const auto container = Container(payload);
    ASSERT_TRUE(container);
    EXPECT_FALSE(container->GetDrawableObject());
    // A kind without a slot still names an object that must be there.
    EXPECT_FALSE(Container(OneEntry(CAMERA_FGL, 33)));
    EXPECT_TRUE(Logged("Object: CAMERA, ID: 33")) << m_lines;
}

// --- Scene trees: children and siblings --------------------------------------------------

class ContainerTrees : public ContainerRecords {
protected:
    // The result is the last container read without failure, or null if there is none. A tree that
    // stops halfway can therefore still return a container.
    std::shared_ptr<KRT_Container> Tree(const RecordPayload& payload) {
        PayloadReader reader(payload);
        return Run([&] { return m_loader.LoadSceneTree(reader.get()); });
    }
    static RecordPayload& Inline(RecordPayload& tree, uint32_t id,
                                 std::vector<std::pair<uint16_t, uint32_t>> entries = {}) {
        // Inside a tree a container begins with a start mark, which the records given to Container
        // do not have. Returning the tree lets calls be chained.
        tree.U16(CONTAINER_START).U32(id).U32(0);
        for (const auto& [kind, target] : entries)
            tree.U16(kind).U32(target);
        return tree.U16(CONTAINER_END);
    }
    std::shared_ptr<KRT_Container> Tracked(uint32_t id) const {
        const auto found = m_loader.GetTrackedContainers().find(id);
        // Returns null for an id that is not tracked, so tests can use the result directly as a
        // yes or no.
        return found != m_loader.GetTrackedContainers().end() ? found->second : nullptr;
    }
};

// The tree is written from the leaves up: 5, then 6 with child 5, then 7 with next 6. Container 7
// comes last and is the result.
TEST_F(ContainerTrees, ChildAndNextNameContainersReadEarlierInTheTree) {
    RecordPayload tree;
    Inline(tree, 5);
    Inline(tree, 6, {{CHILD_CONTAINER, 5}});
    Inline(tree, 7, {{NEXT_CONTAINER, 6}});
    tree.U16(SCENETREE_END);
    const auto last = Tree(tree);
    ASSERT_TRUE(last) << m_lines;
    EXPECT_EQ(last, Tracked(7));
    EXPECT_EQ(last->GetNext(), Tracked(6));
    EXPECT_EQ(Tracked(6)->GetChild(), Tracked(5));
}

// Container 5 does follow later in the same tree, but links are resolved while a container is
// read, so 6 fails at once. Nothing was read before it, so the tree returns null.
TEST_F(ContainerTrees, AChildNotYetReadFailsItsContainer) {
    RecordPayload tree;
    Inline(tree, 6, {{CHILD_CONTAINER, 5}});
    Inline(tree, 5);
    tree.U16(SCENETREE_END);
    EXPECT_FALSE(Tree(tree));
    EXPECT_TRUE(Logged("Object: CHILD_CONTAINER, ID: 5")) << m_lines;
    EXPECT_FALSE(Tracked(6));
}

// Container 5 is already the child of 6 when 7 asks for it as its next. The link is refused with
// 101, and both 7 and 5 leave the tracked containers, so later entries can no longer name 5.
TEST_F(ContainerTrees, AContainerLinkedTwiceIsRefusedAndNoLongerTracked) {
    RecordPayload tree;
    Inline(tree, 5);
    Inline(tree, 6, {{CHILD_CONTAINER, 5}});
    Inline(tree, 7, {{NEXT_CONTAINER, 5}});
    tree.U16(SCENETREE_END);
    const auto last = Tree(tree);
    EXPECT_EQ(last, Tracked(6)) << "the tree stops at the refused container";
    EXPECT_FALSE(Tracked(7));
    EXPECT_FALSE(Tracked(5));
    EXPECT_EQ(m_code, 101u) << m_lines;
}

// The child link is made first, so the next link finds 5 already taken by the same container.
TEST_F(ContainerTrees, ChildAndNextOfOneContainerMustDiffer) {
    RecordPayload tree;
    Inline(tree, 5);
    Inline(tree, 6, {{CHILD_CONTAINER, 5}, {NEXT_CONTAINER, 5}});
    tree.U16(SCENETREE_END);
    const auto last = Tree(tree);
    ASSERT_TRUE(last);
    // The result is still 5, the last container read before the refusal, although it is no longer
    // tracked.
    EXPECT_EQ(last->GetID(), 5u) << "the tree stops at the refused container";
    EXPECT_FALSE(last->GetNext());
    EXPECT_FALSE(Tracked(6));
    EXPECT_FALSE(Tracked(5)) << "a refused link drops its container from the tracked ones";
}

// --- References of layers and directors --------------------------------------------------

TEST_F(ContainerRecords, AStaticPictureBecomesTheLayerTexture) {
    auto image = Object(60, std::make_shared<KRT_Image>());
    const auto layer = Layer(LayerFields(false, true).Ref(60, 0x1060));
    ASSERT_TRUE(layer) << m_lines;
    ASSERT_TRUE(layer->GetTexture());
    EXPECT_EQ(layer->GetTexture()->GetImage(), image);

    Object(61, std::make_shared<KRT_ColorF>());
    // A picture that is there but of another kind fails the layer, while a missing one, as with id
    // 404 above, only leaves it without a texture.
    EXPECT_FALSE(Layer(LayerFields(false, true).Ref(61))) << "a colour is no picture";
    EXPECT_EQ(m_code, 112u);
}

TEST_F(ContainerRecords, ALayerClipOfAnotherKindFailsTheLayer) {
    Object(62, std::make_shared<KRT_ColorF>());
    // Clip 31 is missing and is skipped, so reading goes on to 62, and the wrong kind there fails
    // the layer. The order shows that a missing clip does not end the checks.
    EXPECT_FALSE(Layer(LayerFields(false, false).U32(2).Ref(31).Ref(62)));
    EXPECT_EQ(m_code, 112u);
    EXPECT_TRUE(Logged("ID: 62 is of kind COLOR_F")) << m_lines;
}

TEST_F(ContainerRecords, DirectorsTakeTheirChannelsAndLinks) {
    auto channel = Object(40, std::make_shared<KRT_InterpolateChannel<float>>());
    auto child = Object(50, std::make_shared<KRT_DirectorF>());
    auto next = Object(51, std::make_shared<KRT_DirectorF>());
    RecordPayload payload;
    // The order is the channel count, the channel references, the two flags, the tag count, the
    // name, then child and next.
    payload.I32(1).Ref(40).Bool(false).Bool(true).I32(0).NarrowText("Parent").Ref(50).Ref(51);
    const auto director = Director(&KRTObjectLoader::LoadDirector, payload);
    ASSERT_TRUE(director) << m_lines;
    ASSERT_EQ(director->GetChannelsCount(), 1u);
    EXPECT_EQ(director->GetChannel(0), channel);
    EXPECT_EQ(director->GetChild(), child);
    EXPECT_EQ(director->GetNext(), next);

    // The same next sibling again: a director hangs in one place only.
    RecordPayload again;
    // Director 51 already has a place as the next of "Parent". A second link fails the new
    // director with 101, but the record is well formed, so the cache is kept.
    again.I32(0).Bool(false).Bool(true).I32(0).NarrowText("Other").Ref(0).Ref(51);
    EXPECT_FALSE(Director(&KRTObjectLoader::LoadDirector, again));
    EXPECT_EQ(m_code, 101u) << m_lines;
    EXPECT_FALSE(Purged());
}

// A reference that leads to an object of the wrong kind is not skipped like a missing one. The log
// line says which role the reference had, since channel, child and next share the code 112.
TEST_F(ContainerRecords, DirectorReferencesOfAnotherKindFailTheDirector) {
    Object(41, std::make_shared<KRT_ColorF>());
    Object(52, std::make_shared<KRT_Container>());
    struct Row {
        const char* name;
        RecordPayload payload;
        const char* logged;
    };
    const std::vector<Row> rows = {
        {"a colour as channel",
         RecordPayload().I32(1).Ref(41).Bool(false).Bool(true).I32(0).NarrowText("D").Ref(0).Ref(0),
         "Channel ID: 41 is of kind COLOR_F"},
        {"a container as child",
         RecordPayload().I32(0).Bool(false).Bool(true).I32(0).NarrowText("D").Ref(52).Ref(0),
         "Director first child ID: 52 is of kind CONTAINER_START"},
        {"a colour as next",
         RecordPayload().I32(0).Bool(false).Bool(true).I32(0).NarrowText("D").Ref(0).Ref(41),
         "Director next sibling ID: 41 is of kind COLOR_F"},
    };
    for (const Row& row : rows) {
        // The third layout's reader is used here, and with a tag count of 0 its payload looks the
        // same as in the other layouts.
        EXPECT_FALSE(Director(&KRTObjectLoader::LoadDirector3, row.payload)) << row.name;
        EXPECT_EQ(m_code, 112u) << row.name;
        EXPECT_TRUE(Logged(row.logged)) << row.name << "\n" << m_lines;
        EXPECT_FALSE(Purged()) << row.name;
    }
}

} // namespace

} // namespace KRTObjectLoaderContainers_test
