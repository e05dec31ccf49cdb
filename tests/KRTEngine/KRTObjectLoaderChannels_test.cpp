/*
 * Feeds hand-built record payloads to the loader's channel and control readers and checks the
 * object built, the bytes consumed and the way a bad record fails. A channel payload starts with
 * the base block from WithBase, to which a test appends the blocks of its kind; the fixture's Load
 * then runs the chosen reader over it. The outcome is left in shared fixture state (m_code,
 * m_lines, Purged() and m_consumed), so it has to be checked before the next load. Two failures
 * are told apart: a refusal gives code 102 and keeps the cache, while a data block that claims
 * more bytes than the payload has empties it.
 */
#include "import/KRTObjectLoader.h"

#include "PythonOracle.h"
#include "RecordReaderFixture.h"
#include "anim/KRT_ActionChannel.h"
#include "anim/KRT_Clip.h"
#include "anim/KRT_ClipChannel.h"
#include "anim/KRT_CommandChannel.h"
#include "anim/KRT_GeometryChannel.h"
#include "anim/KRT_InterpolateChannel.h"
#include "anim/KRT_MediaChannel.h"
#include "anim/KRT_NonInterpolateChannel.h"
#include "scene/KRT_ControlImage.h"
#include "scene/KRT_ControlText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace KRTObjectLoaderChannels_test {

namespace {

using quelm::test::PayloadReader;
using quelm::test::RecordPayload;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The fields of the base block, with defaults that describe a channel of one value a frame, no
// frames and no target. A test sets only the fields it is about.
struct Base {
    uint32_t frameSize = 1;
    uint32_t frameCount = 0;
    float step = 1.0f, start = 0.0f, end = 1.0f;
    uint32_t preLoop = 0;
    bool preSwing = false;
    uint32_t postLoop = 0;
    bool postSwing = false;
    uint32_t targetId = 0, targetCode = 0;
};

// Writes the fields in the order in which LoadChannelBaseData reads them. Nothing in the bytes
// names a field, so a change of order here shifts the meaning of all that follows.
RecordPayload WithBase(const Base& b) {
    RecordPayload p;
    p.U32(b.frameSize).U32(b.frameCount).F32(b.step).F32(b.start).F32(b.end);
    p.U32(b.preLoop).Bool(b.preSwing).U32(b.postLoop).Bool(b.postSwing);
    p.U32(b.targetId).U32(b.targetCode);
    return p;
}

class ChannelRecords : public quelm::test::RecordReaderFixture {
protected:
    using Reader = std::shared_ptr<KRT_ChannelBase> (KRTObjectLoader::*)(BinReader*);
    std::shared_ptr<KRT_ChannelBase> Load(Reader read, const RecordPayload& payload) {
        PayloadReader reader(payload);
        auto channel = Run([&] { return (m_loader.*read)(reader.get()); });
        // Taken whatever the reader returned, so a test can also check how far a reader got that
        // gave back null.
        m_consumed = reader->GetTotalRead();
        return channel;
    }

    // A refusal that fails the record: code 102, the cache left alone.
    void ExpectRefused(const std::shared_ptr<KRT_ChannelBase>& channel, const std::string& name) {
        // The channel argument is a call of Load in these tests. It is evaluated before this body
        // runs, so m_code and Purged() already belong to that record.
        EXPECT_FALSE(channel) << name;
        EXPECT_EQ(m_code, 102u) << name << "\n" << m_lines;
        EXPECT_FALSE(Purged()) << name;
    }
    // A block longer than its payload: the cache is emptied.
    void ExpectPurged(const std::shared_ptr<KRT_ChannelBase>& channel, const std::string& name) {
        // The code is left unchecked here, unlike in ExpectRefused: the emptied cache is what
        // marks this failure.
        EXPECT_FALSE(channel) << name;
        EXPECT_TRUE(Purged()) << name << "\n" << m_lines;
    }

    uint32_t m_consumed = 0;
};

// --- Base block --------------------------------------------------------------------------

TEST_F(ChannelRecords, BaseBlockIsElevenFieldsOf38BytesReadInOrder) {
    // The bytes come from Python's struct: frame size, frame count, step, start, end,
    // pre-loop, pre-swing, post-loop, post-swing, target id, target property.
    const std::string bytes = quelm::test::FromHex(quelm::test::RunPython(
        "import struct, sys\n"
        "b = struct.pack('<IIfffI?I?II', 2, 3, 0.5, 1.25, 4.0, 7, True, 9, False, 5, 23)\n"
        "sys.stdout.write(b.hex())\n"));
    // The '<' in the format packs without padding, so nine fields of 4 bytes and two bools of 1
    // byte make 38.
    ASSERT_EQ(bytes.size(), 38u);
    RecordPayload payload;
    // One more byte follows the block, so a reader that goes too far is seen in the count of bytes
    // read.
    payload.Bytes(bytes).Bytes(std::string(1, '\x7f'));
    PayloadReader reader(payload);
    KRT_InterpolateChannel<float> channel;
    ASSERT_TRUE(m_loader.LoadChannelBaseData(reader.get(), channel));
    EXPECT_EQ(reader->GetTotalRead(), 38u) << "key data follows the base block";
    // Fields of the same type carry different values (pre-loop 7 and post-loop 9, swings true and
    // false, id 5 and property 23), so two of them read in the wrong order cannot pass.
    EXPECT_EQ(channel.GetFrameSize(), 2);
    EXPECT_EQ(channel.GetFrameCount(), 3);
    EXPECT_EQ(channel.GetStep(), 0.5f);
    EXPECT_EQ(channel.GetStartTime(), 1.25f);
    EXPECT_EQ(channel.GetEndTime(), 4.0f);
    EXPECT_EQ(channel.GetPreLoop(), 7u);
    EXPECT_TRUE(channel.GetPreSwing());
    EXPECT_EQ(channel.GetPostLoop(), 9u);
    EXPECT_FALSE(channel.GetPostSwing());
    EXPECT_EQ(channel.GetTargetID(), 5u);
    EXPECT_EQ(channel.GetTargetName(), 23u);
}

TEST_F(ChannelRecords, TargetIsSetOnlyWhenIdAndPropertyAreBothThere) {
    struct Row {
        uint32_t id, code;
        bool targeted;
    };
    for (const Row& row : {Row{5, 0, false}, Row{0, 1, false}, Row{0, 0, false}, Row{5, 1, true}}) {
        Base base;
        base.targetId = row.id;
        base.targetCode = row.code;
        const RecordPayload payload = WithBase(base);
        PayloadReader reader(payload);
        KRT_InterpolateChannel<float> channel;
        ASSERT_TRUE(m_loader.LoadChannelBaseData(reader.get(), channel));
        // Half a target counts as none. For 5/0 the id reads back as 0, not as the 5 that stands
        // in the record.
        EXPECT_EQ(channel.GetTargetID(), row.targeted ? row.id : 0u) << row.id << "/" << row.code;
        EXPECT_EQ(channel.GetTargetName(), row.targeted ? row.code : 0u)
            << row.id << "/" << row.code;
    }
}

TEST_F(ChannelRecords, BaseBlocksThatCannotBeTakenFailTheRecord) {
    struct Row {
        const char* name;
        RecordPayload payload;
    };
    Base wideFrames;
    wideFrames.frameSize = 4; // a float channel takes 1 to 3 values a frame
    Base hugeCount;
    // One more than INT_MAX, the first count that a signed 32-bit int cannot hold.
    hugeCount.frameCount = 0x80000000u;
    RecordPayload cut = WithBase(Base{});
    RecordPayload shortBase;
    // Without its last byte the target property, the final field, has only three of its four
    // bytes.
    shortBase.Bytes(std::string(cut.bytes().begin(), cut.bytes().end() - 1));
    // With a frame count of 0 the empty float block fits a frame size of 4, so only the frame size
    // itself can be what is refused in that row.
    const std::vector<Row> rows = {
        {"37 bytes", shortBase},
        {"frame size 4", WithBase(wideFrames).FloatBlock({})},
        {"frame count beyond INT_MAX", WithBase(hugeCount).FloatBlock({})},
    };
    for (const Row& row : rows)
        ExpectRefused(Load(&KRTObjectLoader::LoadFloatChannel, row.payload), row.name);
}

// --- Value channels ----------------------------------------------------------------------

TEST_F(ChannelRecords, FloatChannelOfThreeByTwoCarries24Bytes) {
    Base base;
    base.frameSize = 3;
    base.frameCount = 2;
    base.end = 2.0f;
    const RecordPayload payload = WithBase(base).FloatBlock({1, 2, 3, 4, 5, 6});
    const auto channel = Load(&KRTObjectLoader::LoadFloatChannel, payload);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->GetObjectToken(), FLOATCHANNEL);
    // The base block, a 4-byte length and 3 x 2 floats of 4 bytes.
    EXPECT_EQ(m_consumed, 38u + 4u + 24u);
    // The channel writes a whole frame through this bare pointer, so the array needs as many
    // floats as the frame size.
    float field[3] = {};
    ASSERT_TRUE(channel->SetDestinationPointerToPrimitive(field));
    // The track starts at 0 with a step of 1, so time 1.0 falls exactly on the second frame, which
    // holds 4, 5 and 6.
    channel->Update(1.0f);
    EXPECT_EQ(field[0], 4.0f);
    EXPECT_EQ(field[1], 5.0f);
    EXPECT_EQ(field[2], 6.0f);
}

TEST_F(ChannelRecords, EveryValueKindReadsItsChannel) {
    Base base;
    base.frameCount = 2;
    struct Row {
        Reader read;
        KRT_TOKEN kind;
        RecordPayload payload;
    };
    // The two kinds that do not interpolate carry a block of key times after their values, and the
    // other two have none. The bool text is built with an explicit length of 2, since the string
    // would otherwise end at its zero byte.
    const std::vector<Row> rows = {
        {&KRTObjectLoader::LoadIntChannel, INTCHANNEL, WithBase(base).IntBlock({-1, 7})},
        {&KRTObjectLoader::LoadUnsignedIntChannel, UNSIGNEDINTCHANNEL,
         WithBase(base).IntBlock({1, 7})},
        {&KRTObjectLoader::LoadIntChannelNoInterpolation, INTCHANNELNOINTERPOLATION,
         WithBase(base).IntBlock({1, 7}).FloatBlock({0.0f, 0.5f})},
        {&KRTObjectLoader::LoadBoolChannel, BOOLCHANNEL,
         WithBase(base).ByteBlock(std::string("\x01\x00", 2)).FloatBlock({0.0f, 0.5f})},
    };
    for (const Row& row : rows) {
        const auto channel = Load(row.read, row.payload);
        ASSERT_TRUE(channel) << row.kind;
        EXPECT_EQ(channel->GetObjectToken(), row.kind);
        // The whole payload has to be used up, which shows that the key times were read where the
        // kind has them.
        EXPECT_EQ(m_consumed, row.payload.size()) << row.kind;
    }
}

TEST_F(ChannelRecords, BoolChannelSwitchesAtItsKeyTimes) {
    Base base;
    base.frameCount = 3;
    // The end is moved to 3 so that the last probe, at 2.5, lies inside the range of the channel.
    base.end = 3.0f;
    const RecordPayload payload =
        WithBase(base).ByteBlock(std::string("\x01\x00\x01", 3)).FloatBlock({0.0f, 1.0f, 2.0f});
    const auto channel = Load(&KRTObjectLoader::LoadBoolChannel, payload);
    ASSERT_TRUE(channel);
    bool field = false;
    ASSERT_TRUE(channel->SetDestinationPointerToPrimitive(&field));
    // A value holds from its key until the next one: 0.5 still sees key 0 (true), 1.5 sees key 1
    // (false) and 2.5 sees key 2 (true).
    channel->Update(0.5f);
    EXPECT_TRUE(field);
    channel->Update(1.5f);
    EXPECT_FALSE(field);
    channel->Update(2.5f);
    EXPECT_TRUE(field);
}

TEST_F(ChannelRecords, ValueBlocksThatDoNotFitTheFramesAreRefused) {
    Base threeByTwo;
    threeByTwo.frameSize = 3;
    threeByTwo.frameCount = 2;
    Base two;
    two.frameCount = 2;
    struct Row {
        const char* name;
        Reader read;
        RecordPayload payload;
    };
    // Three values by two frames need exactly six floats, neither five nor seven, and a length of
    // 6 bytes is no multiple of 4. NaN is tried in both places because comparisons with it are
    // false: a check that only looks for a time below the one before would let it through. A
    // missing block is refused like these, whereas a length that overruns the payload empties the
    // cache.
    const std::vector<Row> rows = {
        {"five floats for six", &KRTObjectLoader::LoadFloatChannel,
         WithBase(threeByTwo).FloatBlock({1, 2, 3, 4, 5})},
        {"seven floats for six", &KRTObjectLoader::LoadFloatChannel,
         WithBase(threeByTwo).FloatBlock({1, 2, 3, 4, 5, 6, 7})},
        {"a length of half a float", &KRTObjectLoader::LoadFloatChannel,
         WithBase(threeByTwo).I32(6).Bytes(std::string(6, '\0'))},
        {"a negative length", &KRTObjectLoader::LoadIntChannel,
         WithBase(two).I32(-8).IntBlock({1, 2})},
        {"three bools for two keys", &KRTObjectLoader::LoadBoolChannel,
         WithBase(two).ByteBlock(std::string(3, '\1')).FloatBlock({0, 1})},
        {"one time for two keys", &KRTObjectLoader::LoadIntChannelNoInterpolation,
         WithBase(two).IntBlock({1, 2}).FloatBlock({0})},
        {"times out of order", &KRTObjectLoader::LoadIntChannelNoInterpolation,
         WithBase(two).IntBlock({1, 2}).FloatBlock({1, 0.5f})},
        {"a time that is not a number", &KRTObjectLoader::LoadBoolChannel,
         WithBase(two).ByteBlock(std::string(2, '\1')).FloatBlock({0, kNaN})},
        {"a first time that is not a number", &KRTObjectLoader::LoadBoolChannel,
         WithBase(two).ByteBlock(std::string(2, '\1')).FloatBlock({kNaN, 1})},
        {"no time block", &KRTObjectLoader::LoadBoolChannel,
         WithBase(two).ByteBlock(std::string(2, '\1'))},
    };
    for (const Row& row : rows)
        ExpectRefused(Load(row.read, row.payload), row.name);
}

TEST_F(ChannelRecords, ABlockLongerThanThePayloadEmptiesTheCache) {
    Base two;
    two.frameCount = 2;
    struct Row {
        const char* name;
        Reader read;
        RecordPayload payload;
    };
    // Each row claims more than is left: 12 bytes where 8 follow, 400 where 4 follow, INT_MAX
    // where none do, 3 where 2 follow. The first row also disagrees with its frames, as two floats
    // need 8 bytes, and the overrun still decides the outcome.
    const std::vector<Row> rows = {
        {"float values", &KRTObjectLoader::LoadFloatChannel, WithBase(two).I32(12).F32(1).F32(2)},
        {"key times", &KRTObjectLoader::LoadBoolChannel,
         WithBase(two).ByteBlock("ab").I32(400).F32(0)},
        {"clip lengths", &KRTObjectLoader::LoadClipChannel, WithBase(two).I32(0x7fffffff)},
        {"action texts", &KRTObjectLoader::LoadActionChannel,
         WithBase(two).IntBlock({1, 1}).I32(3).Bytes("ab")},
        {"geometry data", &KRTObjectLoader::LoadGeometryChannel,
         [] {
             // Property 39 takes 12 bytes an element, so a length of 12 is right for one element.
             // Only 4 bytes follow it, which leaves the overrun as the one thing wrong.
             Base geometry;
             geometry.frameCount = 1;
             geometry.targetId = 9;
             geometry.targetCode = 39;
             return WithBase(geometry).IntBlock({1}).I32(12).F32(0);
         }()},
    };
    for (const Row& row : rows)
        ExpectPurged(Load(row.read, row.payload), row.name);
}

// --- Clip, action and command channels ---------------------------------------------------

RecordPayload ClipRecord(const Base& base, std::initializer_list<int32_t> lengths,
                         const std::string& names, int32_t namesLength,
                         std::initializer_list<float> times) {
    // Lays out a clip record: name lengths, two float tables with one entry a clip (zeros, then
    // the end times, all 1), the packed names and the key times. The length of the names is a
    // parameter of its own so that a test can let it differ from the lengths table.
    RecordPayload p = WithBase(base);
    p.IntBlock(lengths);
    std::vector<float> zeros(lengths.size(), 0.0f);
    // Block lengths are in bytes, so two clips give 8.
    p.I32(static_cast<int32_t>(zeros.size() * 4));
    for (float z : zeros)
        p.F32(z);
    p.I32(static_cast<int32_t>(zeros.size() * 4));
    for (float z : zeros)
        p.F32(z + 1.0f);
    p.I32(namesLength).Bytes(names);
    p.FloatBlock(times);
    return p;
}

TEST_F(ChannelRecords, ClipChannelCutsItsNamesByTheLengthTable) {
    Base base;
    base.frameCount = 2;
    const RecordPayload payload = ClipRecord(base, {5, 6}, "a.mp4b.webm", 11, {0.0f, 2.0f});
    // Checks the builder before the loader: a block of two 4-byte entries is 12 bytes with its
    // length, and the names are 11 with 4 in front.
    ASSERT_EQ(payload.size(), 38u + 12u + 12u + 12u + 4u + 11u + 12u);
    const auto channel = Load(&KRTObjectLoader::LoadClipChannel, payload);
    ASSERT_TRUE(channel);
    const auto clips = std::dynamic_pointer_cast<KRT_ClipChannel>(channel);
    ASSERT_TRUE(clips);
    ASSERT_TRUE(clips->GetClipNameElement(1));
    // The names are packed without separators. Lengths 5 and 6 cut the 11 bytes after "a.mp4" and
    // leave "b.webm" for the second.
    EXPECT_EQ(*clips->GetClipNameElement(0), "a.mp4");
    EXPECT_EQ(*clips->GetClipNameElement(1), "b.webm");
    EXPECT_EQ(clips->GetEndTimeElements(), (std::vector<float>{1.0f, 1.0f}));
    EXPECT_EQ(clips->GetTimeOfElements(), (std::vector<float>{0.0f, 2.0f}));
}

TEST_F(ChannelRecords, ChannelsWithoutAnyBytesAreDroppedAfterTheirBlocks) {
    Base two;
    two.frameCount = 2;
    Base geometry;
    geometry.frameCount = 2;
    geometry.targetId = 3;
    geometry.targetCode = 38;
    struct Row {
        const char* name;
        Reader read;
        RecordPayload payload;
    };
    // All lengths in these tables are 0 and agree with the empty data, so the records are well
    // formed and merely have nothing to play.
    const std::vector<Row> rows = {
        {"clip", &KRTObjectLoader::LoadClipChannel, ClipRecord(two, {0, 0}, "", 0, {0, 1})},
        {"action", &KRTObjectLoader::LoadActionChannel,
         WithBase(two).IntBlock({0, 0}).I32(0).FloatBlock({0, 1})},
        {"geometry", &KRTObjectLoader::LoadGeometryChannel,
         WithBase(geometry).IntBlock({0, 0}).I32(0)},
    };
    for (const Row& row : rows) {
        // Null alone does not mean failure: here the code stays 0 and the reader stands at the end
        // of the record. A caller has to accept a null channel without an error.
        EXPECT_FALSE(Load(row.read, row.payload)) << row.name;
        EXPECT_EQ(m_consumed, row.payload.size()) << row.name << ": the blocks are consumed";
        EXPECT_EQ(m_code, 0u) << row.name << ": no failure";
    }
}

TEST_F(ChannelRecords, PackedBlocksMustHoldExactlyWhatTheTableNames) {
    Base two;
    two.frameCount = 2;
    struct Row {
        const char* name;
        Reader read;
        RecordPayload payload;
    };
    // The table says 5 + 6 = 11, so 10 and 12 bytes of names are both refused. The entries -1 and
    // 1 add up to the 0 bytes present, so a check of the sum alone would accept them and each
    // entry has to be tested. Three lengths of 1 match their three bytes as well, and fail only
    // because there are two keys. 0x7fffffff + 1 does not fit a signed 32-bit sum.
    const std::vector<Row> rows = {
        {"clip names one byte short", &KRTObjectLoader::LoadClipChannel,
         ClipRecord(two, {5, 6}, "a.mp4b.web", 10, {0, 1})},
        {"clip names one byte over", &KRTObjectLoader::LoadClipChannel,
         ClipRecord(two, {5, 6}, "a.mp4b.webmX", 12, {0, 1})},
        {"a negative clip-name length", &KRTObjectLoader::LoadClipChannel,
         ClipRecord(two, {5, 6}, "", -11, {0, 1})},
        {"a negative entry", &KRTObjectLoader::LoadClipChannel,
         ClipRecord(two, {-1, 1}, "", 0, {0, 1})},
        {"lengths summing past INT_MAX", &KRTObjectLoader::LoadActionChannel,
         WithBase(two).IntBlock({0x7fffffff, 1}).I32(0).FloatBlock({0, 1})},
        {"three lengths for two keys", &KRTObjectLoader::LoadActionChannel,
         WithBase(two).IntBlock({1, 1, 1}).I32(3).Bytes("abc").FloatBlock({0, 1})},
        {"action texts short", &KRTObjectLoader::LoadActionChannel,
         WithBase(two).IntBlock({1, 2}).I32(2).Bytes("ab").FloatBlock({0, 1})},
        {"action times out of order", &KRTObjectLoader::LoadActionChannel,
         WithBase(two).IntBlock({1, 2}).I32(3).Bytes("abc").FloatBlock({1, 0})},
        {"clip times out of order", &KRTObjectLoader::LoadClipChannel,
         ClipRecord(two, {5, 6}, "a.mp4b.webm", 11, {2, 1})},
        {"command parameters short", &KRTObjectLoader::LoadCommandChannel,
         WithBase(two).IntBlock({4, 4}).ByteBlock("1234567").FloatBlock({0, 1})},
        {"command times out of order", &KRTObjectLoader::LoadCommandChannel,
         WithBase(two).IntBlock({4, 4}).ByteBlock("12345678").FloatBlock({1, 0})},
    };
    for (const Row& row : rows)
        ExpectRefused(Load(row.read, row.payload), row.name);
}

TEST_F(ChannelRecords, ActionChannelKeepsItsTexts) {
    Base two;
    two.frameCount = 2;
    const RecordPayload payload =
        WithBase(two).IntBlock({2, 3}).I32(5).Bytes("goend").FloatBlock({0.0f, 1.0f});
    const auto channel = Load(&KRTObjectLoader::LoadActionChannel, payload);
    const auto actions = std::dynamic_pointer_cast<KRT_ActionChannel>(channel);
    ASSERT_TRUE(actions);
    EXPECT_EQ(*actions->GetActionStringAt(0), "go");
    EXPECT_EQ(*actions->GetActionStringAt(1), "end");
}

TEST_F(ChannelRecords, CommandChannelIsReturnedEvenWithoutParameters) {
    Base two;
    two.frameCount = 2;
    // The same empty table makes a clip, action or geometry channel null. A command channel is
    // returned nonetheless.
    const auto empty = Load(&KRTObjectLoader::LoadCommandChannel,
                            WithBase(two).IntBlock({0, 0}).I32(0).FloatBlock({0, 1}));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetObjectToken(), COMMANDCHANNEL);

    // Two parameters, cut by the lengths 4 and 6: the clip id 7 as four little-endian bytes, then
    // the id 8 followed by "xy". The length of 10 is given because the text contains zero bytes.
    const std::string params("\x07\x00\x00\x00\x08\x00\x00\x00xy", 10);
    const auto channel = Load(&KRTObjectLoader::LoadCommandChannel,
                              WithBase(two).IntBlock({4, 6}).ByteBlock(params).FloatBlock({0, 1}));
    const auto commands = std::dynamic_pointer_cast<KRT_CommandChannel>(channel);
    ASSERT_TRUE(commands);
    ASSERT_TRUE(commands->GetParamElement(1));
    // The parameter is kept whole, its 4 id bytes included, which makes 6 with the "xy".
    EXPECT_EQ(commands->GetParamElement(1)->size(), 6u);
    // An id that finds no clip leaves the element null and does not fail the channel.
    EXPECT_EQ(commands->GetClipElement(0), nullptr) << "no clip 7 was loaded";

    // Each parameter's clip is looked up among the objects loaded already.
    auto clip = Object(7, std::make_shared<KRT_Clip>());
    const auto bound = std::dynamic_pointer_cast<KRT_CommandChannel>(
        Load(&KRTObjectLoader::LoadCommandChannel,
             WithBase(two).IntBlock({4, 6}).ByteBlock(params).FloatBlock({0, 1})));
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->GetClipElement(0), clip);
    EXPECT_EQ(bound->GetClipElement(1), nullptr) << "no clip 8 was loaded";
}

// --- Geometry channel --------------------------------------------------------------------

TEST_F(ChannelRecords, GeometryDataIsSizedByTheTargetProperty) {
    struct Row {
        const char* name;
        uint32_t code;
        int32_t dataLength;
        bool loads;
    };
    // The property decides the bytes an element takes: 2 for 38, 12 for 39 and 41, and 8 for 40.
    // The data has to be exactly the count times that size, so three elements need 6, 36 or 24
    // bytes; 38 bytes for three vertices are refused although they hold more than enough.
    const std::vector<Row> rows = {
        {"3 indices of 2 bytes", 38, 6, true},
        {"3 indices in 4-byte elements", 38, 12, false},
        {"3 vertices of 12 bytes", 39, 36, true},
        {"3 vertices read as indices", 39, 6, false},
        {"3 vertices, 38 bytes", 39, 38, false},
        {"3 texture coordinates of 8 bytes", 40, 24, true},
        {"3 normals of 12 bytes", 41, 36, true},
    };
    for (const Row& row : rows) {
        Base base;
        base.frameCount = 1;
        base.targetId = 4;
        base.targetCode = row.code;
        // As many bytes follow as the length says, so a row that fails does so through the size
        // check and not through an overrun.
        const RecordPayload payload = WithBase(base)
                                          .IntBlock({3})
                                          .I32(row.dataLength)
                                          .Bytes(std::string(row.dataLength, 'x'));
        const auto channel = Load(&KRTObjectLoader::LoadGeometryChannel, payload);
        EXPECT_EQ(static_cast<bool>(channel), row.loads) << row.name;
        if (channel) {
            const auto geometry = std::dynamic_pointer_cast<KRT_GeometryChannel>(channel);
            ASSERT_TRUE(geometry);
            EXPECT_NE(geometry->GetDataElement(0), nullptr) << row.name;
            EXPECT_EQ(m_consumed, payload.size()) << row.name;
        } else {
            EXPECT_EQ(m_code, 102u) << row.name;
        }
    }
}

TEST_F(ChannelRecords, GeometryChannelOfAnotherPropertyReadsOnlyTheDataLength) {
    Base base;
    base.frameCount = 1;
    base.targetId = 4;
    base.targetCode = 7;
    const RecordPayload payload = WithBase(base).IntBlock({3}).I32(6).Bytes("abcdef");
    const auto channel = Load(&KRTObjectLoader::LoadGeometryChannel, payload);
    ASSERT_TRUE(channel);
    // Property 7 has no element size here, so the reader stops after the length: 38 + 8 + 4 = 50
    // of 56 bytes. The channel is returned all the same, without data, and the six bytes are left
    // unread.
    EXPECT_EQ(m_consumed, payload.size() - 6);
    EXPECT_EQ(std::dynamic_pointer_cast<KRT_GeometryChannel>(channel)->GetDataElement(0), nullptr);
}

// --- Media channel -----------------------------------------------------------------------

struct Keyframe {
    float time;
    uint32_t command;
    std::u16string name;
};

// Writes the keyframes right behind the base block. No block length is written, so the frame count
// is all that says how many there are, and extraCount makes it claim more than is written.
RecordPayload MediaRecord(const std::vector<Keyframe>& keyframes, int extraCount = 0) {
    Base base;
    base.frameCount = static_cast<uint32_t>(keyframes.size() + extraCount);
    RecordPayload p = WithBase(base);
    for (const Keyframe& k : keyframes)
        p.F32(k.time).U32(k.command).WideText(k.name);
    return p;
}

TEST_F(ChannelRecords, MediaChannelKeepsItsKeyframes) {
    const auto none = Load(&KRTObjectLoader::LoadMediaChannel, MediaRecord({}));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetObjectToken(), MEDIACHANNEL);
    // No keyframes still give a channel, unlike a clip channel without names.
    EXPECT_EQ(std::dynamic_pointer_cast<KRT_MediaChannel>(none)->GetMediaKeyframeCount(), 0u);

    // The first two keyframes share the time 1.0, so times may repeat and only must not fall.
    const auto channel = Load(
        &KRTObjectLoader::LoadMediaChannel,
        MediaRecord({{1.0f, 0, u"intro.mp4"}, {1.0f, 1, u""}, {3.0f, 3, u"\u00e9t\u00e9.mov"}}));
    const auto media = std::dynamic_pointer_cast<KRT_MediaChannel>(channel);
    ASSERT_TRUE(media);
    ASSERT_EQ(media->GetMediaKeyframeCount(), 3u);
    EXPECT_EQ(media->GetMediaKeyframeAt(0)->fileName, L"intro.mp4");
    EXPECT_EQ(media->GetMediaKeyframeAt(0)->command, KRT_MediaChannel::MEDIA_LOAD);
    EXPECT_EQ(media->GetMediaKeyframeAt(1)->fileName, L"") << "a 0-length name stays empty";
    EXPECT_EQ(media->GetMediaKeyframeAt(1)->command, KRT_MediaChannel::MEDIA_PLAY);
    EXPECT_EQ(media->GetMediaKeyframeAt(2)->fileName, L"\u00e9t\u00e9.mov");
    EXPECT_EQ(media->GetMediaKeyframeAt(2)->time, 3.0f);
    // An index one past the end gives null.
    EXPECT_EQ(media->GetMediaKeyframeAt(3), nullptr);
}

TEST_F(ChannelRecords, MediaKeyframesFromLyingRecordsAreRefused) {
    RecordPayload surrogate = MediaRecord({});
    {
        Base base;
        base.frameCount = 1;
        surrogate = WithBase(base);
        // The name length counts bytes, so 4 covers two UTF-16 units: a high surrogate and a plain
        // letter where its low half would have to be.
        surrogate.F32(0).U32(0).I32(4).U16(0xD800).U16(u'a');
    }
    RecordPayload negative = WithBase([] {
        Base base;
        base.frameCount = 1;
        return base;
    }());
    negative.F32(0).U32(0).I32(-2).U32(0);
    RecordPayload overLong = WithBase([] {
        Base base;
        base.frameCount = 1;
        return base;
    }());
    // Claims 40 bytes of name where 8 follow. This is refused with the cache kept, unlike an
    // overrun of a value block.
    overLong.F32(0).U32(0).I32(40).Bytes(std::string(8, 'a'));
    struct Row {
        const char* name;
        RecordPayload payload;
    };
    // A keyframe takes at least 12 bytes (time, command and name length), so the count can be held
    // against the bytes left: the first row claims two keyframes and has 12 bytes for them. The
    // name rows show the rule for clips: a bare file name with no folder part, no leading dot and
    // fewer than 256 characters.
    const std::vector<Row> rows = {
        {"more keyframes than 12 bytes each can hold", MediaRecord({{0, 0, u""}}, 1)},
        {"a count in the billions", MediaRecord({}, 0x7ffffff0)},
        {"times out of order", MediaRecord({{2, 0, u"a"}, {1, 1, u"a"}})},
        {"a time that is not a number", MediaRecord({{kNaN, 0, u"a"}})},
        {"a name leaving the archive folder", MediaRecord({{0, 0, u"../secret"}})},
        {"a name with a folder", MediaRecord({{0, 0, u"clips/a.mp4"}})},
        {"a hidden name", MediaRecord({{0, 0, u".profile"}})},
        {"a name of 256 characters", MediaRecord({{0, 0, std::u16string(256, u'a')}})},
        {"an unpaired surrogate", surrogate},
        {"a negative name length", negative},
        {"a name longer than the payload", overLong},
    };
    for (const Row& row : rows)
        ExpectRefused(Load(&KRTObjectLoader::LoadMediaChannel, row.payload), row.name);

    // The other side of the limit: 256 characters are refused above and 255 still load, so the
    // bound cannot shift by one unnoticed.
    EXPECT_TRUE(
        Load(&KRTObjectLoader::LoadMediaChannel, MediaRecord({{0, 0, std::u16string(255, u'a')}})))
        << "255 characters are a file name";
}

// --- Controls ----------------------------------------------------------------------------

TEST_F(ChannelRecords, ControlsReadNameValueAndTarget) {
    using ControlReader = std::shared_ptr<KRT_ControlBase> (KRTObjectLoader::*)(BinReader*);
    struct Row {
        ControlReader read;
        KRT_TOKEN kind;
    };
    // Text and image controls share one layout, name, value and target id, so one payload serves
    // both readers.
    for (const Row& row : {Row{&KRTObjectLoader::LoadControlText, CONTROLTEXT},
                           Row{&KRTObjectLoader::LoadControlImage, CONTROLIMAGE}}) {
        RecordPayload payload;
        payload.WideText(u"Title").WideText(u"Nouvelles \u00e0 midi").I32(42);
        PayloadReader reader(payload);
        // Controls are no channels and do not pass through Load. The reader is called without Run
        // here, so m_code says nothing about these two calls.
        const auto control = (m_loader.*row.read)(reader.get());
        ASSERT_TRUE(control);
        EXPECT_EQ(control->GetObjectToken(), row.kind);
        EXPECT_EQ(control->GetControlName(), L"Title");
        EXPECT_EQ(control->GetControlValue(), L"Nouvelles \u00e0 midi");
        EXPECT_EQ(control->GetControlTargetId(), 42u);
    }
}

TEST_F(ChannelRecords, ControlWithNameLength0KeepsItsDefaultName) {
    // The default is taken from a fresh control, so the test holds whatever that name is.
    const std::wstring defaultName = KRT_ControlText().GetControlName();
    RecordPayload payload;
    // Two lengths of 0 and the target id. An empty text leaves the field as the constructor set it
    // instead of clearing it, for the value as well as for the name.
    payload.I32(0).I32(0).I32(9);
    PayloadReader reader(payload);
    const auto control = m_loader.LoadControlText(reader.get());
    ASSERT_TRUE(control);
    EXPECT_EQ(control->GetControlName(), defaultName);
    EXPECT_EQ(control->GetControlValue(), KRT_ControlText().GetControlValue());
    EXPECT_EQ(control->GetControlTargetId(), 9u);
}

TEST_F(ChannelRecords, ControlsFromLyingRecordsAreRefused) {
    struct Row {
        const char* name;
        RecordPayload payload;
    };
    RecordPayload negative, overLong, noTarget;
    // Each payload breaks one field. The value of the second claims 100 bytes where 6 are left,
    // and the third has 2 bytes where the target id needs 4.
    negative.I32(-4).WideText(u"v").I32(1);
    overLong.WideText(u"Title").I32(100).U16(u'v').I32(1);
    noTarget.WideText(u"Title").WideText(u"v").U16(1);
    for (const Row& row :
         {Row{"a negative name length", negative}, Row{"a value longer than the payload", overLong},
          Row{"no room for the target id", noTarget}}) {
        PayloadReader reader(row.payload);
        // Goes through Run so that the code and the state of the cache checked next belong to this
        // record.
        EXPECT_FALSE(Run([&] { return m_loader.LoadControlImage(reader.get()); })) << row.name;
        EXPECT_EQ(m_code, 102u) << row.name;
        // A text that overruns a control record costs only that record; the cache stays.
        EXPECT_FALSE(Purged()) << row.name;
    }
}

} // namespace

} // namespace KRTObjectLoaderChannels_test
