#include "import/KRTObjectLoader.h"

#include "RecordReaderFixture.h"
#include "anim/KRT_Director.h"
#include "anim/KRT_DirectorF.h"
#include "anim/KRT_StopTag.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Texture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quelm::test::PayloadReader;
using quelm::test::RecordPayload;

class ContainerRecords : public quelm::test::RecordReaderFixture {
protected:
    std::shared_ptr<KRT_Container> Container(const RecordPayload& payload) {
        PayloadReader reader(payload);
        auto container = Run([&] { return m_loader.LoadContainer(reader.get()); });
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
    std::shared_ptr<KRT_Director> Director(DirectorReader read, const RecordPayload& payload) {
        PayloadReader reader(payload);
        auto director = Run(
            [&] { return (m_loader.*read)(reader.get(), static_cast<uint32_t>(payload.size())); });
        m_consumed = reader->GetTotalRead();
        return director;
    }

    uint32_t m_consumed = 0;
};

// --- Containers --------------------------------------------------------------------------

TEST_F(ContainerRecords, IdHashAndEndMakeAnEmptyContainer) {
    RecordPayload payload;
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
    EXPECT_EQ(m_consumed, 10u) << "the container ends at its end mark";
}

TEST_F(ContainerRecords, AMissingObjectIsLoggedWithItsLinkKindAndFailsTheContainer) {
    RecordPayload payload;
    payload.U32(17).U32(0).U16(MATERIAL).U32(7).U16(CONTAINER_END);
    EXPECT_FALSE(Container(payload));
    EXPECT_EQ(m_code, 111u);
    EXPECT_TRUE(Logged("Object: MATERIAL, ID: 7"));
}

TEST_F(ContainerRecords, ChildAndNextMustNameContainersReadBefore) {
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
    RecordPayload p;
    p.F32(0.1f).F32(0.2f).F32(0.3f).F32(0.4f).F32(0.5f).I32(6);
    p.F32(0.7f).F32(0.8f).F32(0.9f).F32(1.0f).I32(2);
    p.Bool(localClip).Bool(stillPicture);
    return p;
}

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

TEST_F(ContainerRecords, AMissingStaticPictureLeavesTheLayerWithoutTexture) {
    const auto layer = Layer(LayerFields(false, true).Ref(404, 1));
    ASSERT_TRUE(layer);
    EXPECT_TRUE(layer->IsOnlyStaticPicture());
    EXPECT_FALSE(layer->GetTexture());
    EXPECT_TRUE(Logged("Object: IMAGE, ID: 404"));
}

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
    EXPECT_EQ(m_consumed, LayerFields(true, false).size() + 4u + 24u);
}

TEST_F(ContainerRecords, LyingLayerRecordsAreRefused) {
    struct Row {
        const char* name;
        RecordPayload payload;
    };
    RecordPayload cut = LayerFields(false, false);
    RecordPayload shortFields;
    shortFields.Bytes(std::string(cut.bytes().begin(), cut.bytes().end() - 1));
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
    p.I32(0).Bool(true).Bool(false);
    p.Bytes(std::string(tags.bytes().begin(), tags.bytes().end()));
    p.NarrowText(name).Ref(child).Ref(next);
    return p;
}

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
        EXPECT_EQ(m_consumed, payload.size()) << row.name;
    }
}

TEST_F(ContainerRecords, SecondAndThirdLayoutTagsAreRecords) {
    RecordPayload tags2;
    tags2.I32(2);
    tags2.NarrowText("out").F32(3.0f).U32(KRT_StopTag::KRT_TAG_PAUSE).F32(0.5f).U32(1);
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
    const bool defaultReverse = KRT_DirectorF().GetReverse();
    const auto plain = Director(&KRTObjectLoader::LoadDirector, without);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetReverse(), defaultReverse);

    RecordPayload with = DirectorRecord(RecordPayload().I32(0), "D");
    with.Bool(!defaultReverse);
    const auto reversed = Director(&KRTObjectLoader::LoadDirector, with);
    ASSERT_TRUE(reversed);
    EXPECT_EQ(reversed->GetReverse(), !defaultReverse);
    EXPECT_EQ(m_consumed, with.size());
}

TEST_F(ContainerRecords, AnEmptyOrOverlongDirectorNameEmptiesTheCache) {
    struct Row {
        const char* name;
        RecordPayload payload;
    };
    RecordPayload overlong;
    overlong.I32(0).Bool(true).Bool(true).I32(0).I32(100).Bytes("Main").Ref(0).Ref(0);
    const std::vector<Row> rows = {
        {"length 0", DirectorRecord(RecordPayload().I32(0), "")},
        {"a name that reads empty", DirectorRecord(RecordPayload().I32(0), std::string(3, '\0'))},
        {"longer than the payload", overlong},
        {"a tag-time block longer than the payload",
         RecordPayload().I32(0).Bool(true).Bool(true).I32(2).I32(64).F32(1)},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(Director(&KRTObjectLoader::LoadDirector, row.payload)) << row.name;
        EXPECT_TRUE(Purged()) << row.name;
    }
}

TEST_F(ContainerRecords, LyingDirectorRecordsAreRefusedWithoutEmptyingTheCache) {
    struct Row {
        const char* name;
        DirectorReader read;
        RecordPayload payload;
    };
    RecordPayload negativeName;
    negativeName.I32(0).Bool(true).Bool(true).I32(0).I32(-5).Ref(0).Ref(0);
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

} // namespace
