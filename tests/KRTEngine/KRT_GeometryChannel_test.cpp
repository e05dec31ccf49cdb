/*
 * Tests animation channels that replace a whole array of a geometry, such as its vertices or
 * indices, with one stored frame after another. A channel gets its timing, target code, table of
 * element counts and packed data in that order, and is then linked to a geometry. Updates pick a
 * frame from the time and point the geometry at the channel's own storage, clearing its ready flag
 * when the frame changes. The tests also cover refused tables and data, odd timing, wrong targets
 * and the clean-up when a channel goes away.
 */
#include "KRTError.h"
#include "PythonOracle.h"
#include "TempDir.h"
#include "anim/KRT_ChannelBinding.h"
#include "anim/KRT_Clip.h"
#include "anim/KRT_GeometryChannel.h"
#include "anim/KRT_InterpolateChannel.h"
#include "scene/KRT_GeometryFGL.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace KRT_GeometryChannel_test {

namespace {

using KRT_ChannelBinding::LinksAnimation;

// The defaults fit three frames: keys at 0, 0.5 and 1.0, with the last one held until the end at
// 1.5.
struct Timing {
    float start = 0.0f, end = 1.5f, step = 0.5f;
    unsigned int postLoop = 1;
};

// A channel of the code's kind over frames given as packed bytes with their counts, filled
// in the order the importer fills it.
std::shared_ptr<KRT_GeometryChannel> MakeChannel(KRT_Base::TARGET code,
                                                 const std::vector<int>& counts,
                                                 const std::string& packed, const Timing& t = {}) {
    auto channel = std::make_shared<KRT_GeometryChannel>();
    EXPECT_TRUE(channel->SetFrameSize(1));
    EXPECT_TRUE(channel->SetFrameCount(static_cast<int>(counts.size())));
    channel->SetStep(t.step);
    channel->SetStartTime(t.start);
    channel->SetEndTime(t.end);
    channel->SetPostLoop(t.postLoop);
    // The code has to be set before the data arrives, because it decides how many bytes an element
    // takes and so which data size is accepted.
    channel->SetTargetID(3, code);
    // The table's size is given in bytes, four per count.
    EXPECT_TRUE(channel->SetAllFrameLength(counts.data(), static_cast<int>(counts.size() * 4)));
    channel->AllocateData();
    EXPECT_TRUE(channel->SetAllData(packed.data(), static_cast<int>(packed.size())));
    return channel;
}

std::string FloatBytes(const std::vector<float>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

class GeometryChannelTest : public ::testing::Test {
protected:
    GeometryChannelTest() { m_error.SetConsoleOutput(true); }

    void Bind(const std::shared_ptr<KRT_GeometryChannel>& channel) {
        channel->SetTarget(m_geometry, channel->GetTargetName());
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(LinksAnimation(m_geometry, channel, channel->GetTargetName()));
    }

    quelm::test::ScopedCacheDir m_cache;
    KRTError m_error;
    std::shared_ptr<KRT_GeometryFGL> m_geometry = std::make_shared<KRT_GeometryFGL>();
};

// Three vertex frames of 1, 2 and 3 vertices.
std::shared_ptr<KRT_GeometryChannel> VertexFrames(const Timing& t = {}) {
    // Each vertex stores its frame, its index and 1, so a pointer into the data shows which frame
    // it belongs to. The three frames hold 6 vertices, or 18 floats.
    std::vector<float> values;
    for (int frame = 0; frame < 3; ++frame)
        for (int v = 0; v <= frame; ++v)
            values.insert(values.end(), {float(frame), float(v), 1.0f});
    return MakeChannel(39, {1, 2, 3}, FloatBytes(values), t);
}

TEST_F(GeometryChannelTest, FramesAreSwappedAtTheirKeyTimesNeverBlended) {
    auto channel = VertexFrames();
    Bind(channel);
    EXPECT_TRUE(m_geometry->IsAnimated());
    EXPECT_FALSE(m_geometry->IsLeaf());
    // Linking already installs frame 0, while the current index stays at -1 until the first
    // update.
    EXPECT_EQ(m_geometry->GetVertexPointer(), channel->GetDataElement(0));
    EXPECT_EQ(m_geometry->GetVertexCount(), 1);
    EXPECT_EQ(channel->GetCurrentIndex(), -1);

    // A time, the frame expected at it, and what Update returns: true before the end time, false
    // from it on. Time -1 lands one period of 1.5 later, at 0.5, which is frame 1. The times 0.74
    // and 0.76 lie on either side of the midpoint between two keys and give the same frame, so the
    // time is not rounded to the nearest key.
    struct Step {
        float time;
        int frame;
        bool ahead;
    } const steps[] = {{-1.0f, 1, true} /* repeats backwards */,
                       {0.0f, 0, true},
                       {0.49f, 0, true},
                       {0.5f, 1, true},
                       {0.74f, 1, true},
                       {0.76f, 1, true},
                       {1.0f, 2, true},
                       {1.4f, 2, true},
                       {1.5f, 2, false},
                       {9.0f, 2, false}};
    for (const Step& step : steps) {
        // Set before every update, so a cleared flag can only come from the update under test.
        m_geometry->SetReady(true);
        const int before = channel->GetCurrentIndex();
        EXPECT_EQ(channel->Update(step.time), step.ahead) << step.time;
        EXPECT_EQ(channel->GetCurrentIndex(), step.frame) << step.time;
        EXPECT_EQ(m_geometry->GetVertexPointer(), channel->GetDataElement(step.frame)) << step.time;
        EXPECT_EQ(m_geometry->GetVertexCount(), step.frame + 1) << step.time;
        // Marked for upload only when the frame changed.
        EXPECT_EQ(m_geometry->IsReady(), before == step.frame) << step.time;
    }
    // Float 6 is the first value of vertex 2: its frame number, 2. The next float is the vertex
    // index, also 2.
    EXPECT_EQ(m_geometry->GetVertexPointer()[3 * 2], 2.0f);
    EXPECT_EQ(m_geometry->GetVertexPointer()[3 * 2 + 1], 2.0f);
}

TEST_F(GeometryChannelTest, StopAndStartInstallTheFrameAgain) {
    auto channel = VertexFrames();
    Bind(channel);
    channel->Update(0.6f);
    // Runs the same sequence for both notifications, since each must make the channel forget that
    // its frame is already installed.
    for (auto notify : {&KRT_GeometryChannel::Stop, &KRT_GeometryChannel::Start}) {
        m_geometry->SetReady(true);
        // Time 0.6 is still frame 1, so nothing is installed and the flag stays set.
        channel->Update(0.6f);
        EXPECT_TRUE(m_geometry->IsReady());
        ((*channel).*notify)();
        // The time and the frame are the same as before, yet the array is installed again and the
        // geometry is marked for upload.
        channel->Update(0.6f);
        EXPECT_FALSE(m_geometry->IsReady());
        EXPECT_EQ(channel->GetCurrentIndex(), 1);
    }
}

TEST_F(GeometryChannelTest, EachCodeDrivesItsOwnArrayWithItsOwnElementSize) {
    // Two frames per code, laid out by an independent writer.
    const std::string packed = quelm::test::FromHex(quelm::test::RunPython(R"PY(
import struct, sys
out = struct.pack('<3H', 0, 1, 2) + struct.pack('<6H', 2, 1, 0, 0, 2, 3)
out += struct.pack('<6f', *range(6)) + struct.pack('<3f', 7, 8, 9)
out += struct.pack('<2f', .25, .5) + struct.pack('<4f', 1, 0, 0, 1)
out += struct.pack('<3f', 0, 0, 1) + struct.pack('<6f', 0, 1, 0, 1, 0, 0)
sys.stdout.write(out.hex())
)PY"));
    // Nine 2-byte indices, three 12-byte vertices, three 8-byte texture coordinates and three
    // 12-byte normals.
    ASSERT_EQ(packed.size(), 18u + 36u + 24u + 36u);
    // One target code with the counts of its two frames, where its bytes lie in the packed data,
    // and how to read the matching array and count from a geometry.
    struct Row {
        KRT_Base::TARGET code;
        std::vector<int> counts;
        size_t offset, bytes;
        const void* (*array)(const KRT_Geometry&);
        int (*count)(const KRT_Geometry&);
    } const rows[] = {
        {38,
         {3, 6},
         0,
         18,
         [](const KRT_Geometry& g) -> const void* { return g.GetIndexPointer(); },
         [](const KRT_Geometry& g) { return g.GetIndexCount(); }},
        {39,
         {2, 1},
         18,
         36,
         [](const KRT_Geometry& g) -> const void* { return g.GetVertexPointer(); },
         [](const KRT_Geometry& g) { return g.GetVertexCount(); }},
        {40,
         {1, 2},
         54,
         24,
         [](const KRT_Geometry& g) -> const void* { return g.GetTexCoordPointer(); },
         [](const KRT_Geometry& g) { return g.GetTexCoordCount(); }},
        {41,
         {1, 2},
         78,
         36,
         [](const KRT_Geometry& g) -> const void* { return g.GetNormalPointer(); },
         [](const KRT_Geometry& g) { return g.GetNormalCount(); }},
    };
    for (const Row& row : rows) {
        auto geometry = std::make_shared<KRT_GeometryFGL>();
        const std::string frames = packed.substr(row.offset, row.bytes);
        // One step of 1 over a length of 1 puts the second frame exactly at the end time, so the
        // update to 1.0 below installs it and still returns false.
        auto channel = MakeChannel(row.code, row.counts, frames, {0.0f, 1.0f, 1.0f, 1});
        // Another element size does not fit the same bytes.
        KRT_GeometryChannel mismatched(2u);
        // Read as vertices, the nine index counts would need 108 bytes instead of 18; read as
        // indices, three vertices would need 6 instead of 36.
        mismatched.SetTargetID(3, row.code == 38 ? 39 : 38);
        ASSERT_TRUE(mismatched.SetAllFrameLength(row.counts.data(), 8));
        EXPECT_FALSE(mismatched.SetAllData(frames.data(), static_cast<int>(frames.size())));
        channel->SetTarget(geometry, row.code);
        ASSERT_TRUE(LinksAnimation(geometry, channel, row.code)) << row.code;
        EXPECT_EQ(row.count(*geometry), row.counts[0]) << row.code;
        // Compares the first frame alone by taking the second frame's bytes off the total. For
        // vertices that is 36 / 3 = 12 bytes per element, so 36 - 12 * 1 = 24 bytes for two
        // vertices.
        EXPECT_EQ(
            std::memcmp(row.array(*geometry), packed.data() + row.offset,
                        row.bytes - (row.bytes / (row.counts[0] + row.counts[1])) * row.counts[1]),
            0)
            << row.code;
        EXPECT_FALSE(channel->Update(1.0f));
        EXPECT_EQ(row.count(*geometry), row.counts[1]) << row.code;
        // The geometry refers to the channel's frame itself, not to a copy, so the array has to be
        // taken away when the channel dies.
        EXPECT_EQ(row.array(*geometry), channel->GetDataElement(1)) << row.code;
        // The other arrays are untouched.
        EXPECT_EQ(geometry->GetColorPointer(), nullptr);
        // Drops the last reference held here; the geometry must then show an empty array rather
        // than point at freed frames.
        channel.reset();
        EXPECT_EQ(row.array(*geometry), nullptr) << row.code;
        EXPECT_EQ(row.count(*geometry), 0) << row.code;
    }
}

TEST_F(GeometryChannelTest, DestroyingTheChannelLeavesNoArrayOfItsKind) {
    // An array the channel does not drive, set by hand, which has to survive the channel's
    // destruction.
    m_geometry->SetNormalPointer(std::vector<float>{0, 0, 1});
    auto channel = VertexFrames();
    Bind(channel);
    channel->Update(1.2f);
    channel.reset();
    EXPECT_EQ(m_geometry->GetVertexPointer(), nullptr);
    EXPECT_EQ(m_geometry->GetVertexCount(), 0);
    EXPECT_EQ(m_geometry->GetNormalCount(), 1);
}

TEST_F(GeometryChannelTest, TablesMustMatchTheFramesAndTheData) {
    auto channel = std::make_shared<KRT_GeometryChannel>();
    ASSERT_TRUE(channel->SetFrameCount(2));
    channel->SetTargetID(3, 39);
    const int counts[] = {1, 2};
    // Two frames need a table of exactly 8 bytes; 4 and 12 would describe one and three frames.
    EXPECT_FALSE(channel->SetAllFrameLength(counts, 4));
    EXPECT_FALSE(channel->SetAllFrameLength(counts, 12));
    EXPECT_FALSE(channel->SetAllFrameLength(nullptr, 8));
    const int negative[] = {1, -2};
    EXPECT_FALSE(channel->SetAllFrameLength(negative, 8));
    // Each count is valid alone, but their sum does not fit an int, so the table is refused.
    const int overflowing[] = {INT_MAX, 1};
    EXPECT_FALSE(channel->SetAllFrameLength(overflowing, 8));
    // None of the refused tables left anything behind.
    EXPECT_EQ(channel->GetLengthElements(), 0);

    // Without a frame table nothing is stored.
    const std::vector<float> values(9, 1.0f);
    EXPECT_FALSE(channel->SetAllData(values.data(), 36));
    ASSERT_TRUE(channel->SetAllFrameLength(counts, 8));
    EXPECT_EQ(channel->GetAllLength(), 3);
    channel->AllocateData();
    // Exactly the bytes the counts name: 3 vertices of 12 bytes.
    EXPECT_FALSE(channel->SetAllData(values.data(), 24));
    // One byte short is refused too; the data is neither cut nor padded.
    EXPECT_FALSE(channel->SetAllData(values.data(), 35));
    EXPECT_FALSE(channel->SetAllData(nullptr, 36));
    // Refused data leaves the frames empty even after AllocateData.
    EXPECT_EQ(channel->GetDataElement(0), nullptr);
    ASSERT_TRUE(channel->SetAllData(values.data(), 36));

    // Frames handed over whole must hold their count and fit the code's layout.
    EXPECT_FALSE(channel->SetGeomFrameValue(0, std::vector<float>(5), 2));
    // Frame 2 is past the end, as the channel has frames 0 and 1.
    EXPECT_FALSE(channel->SetGeomFrameValue(2, std::vector<float>(3), 1));
    EXPECT_FALSE(channel->SetGeomFrameValue(0, std::vector<float>(3), -1));
    // Code 39 stores floats, so 16-bit values are refused although the number of values matches
    // the count.
    EXPECT_FALSE(channel->SetGeomFrameValue(0, std::vector<uint16_t>(3), 3));
    // Two vertices need 6 floats; the seventh is accepted, and the count stays at 2.
    EXPECT_TRUE(channel->SetGeomFrameValue(1, std::vector<float>(7, 2.0f), 2));
    EXPECT_EQ(channel->GetLength(1), 2);
    // Asking for a frame that does not exist gives null and 0 instead of failing.
    EXPECT_EQ(channel->GetDataElement(5), nullptr);
    EXPECT_EQ(channel->GetLength(5), 0);

    // Another code stores nothing.
    auto other = std::make_shared<KRT_GeometryChannel>(2u);
    other->SetTargetID(3, 42);
    // Even zero bytes are refused here, so the refusal depends on the code and not on the size.
    EXPECT_FALSE(other->SetAllData(values.data(), 0));
}

TEST_F(GeometryChannelTest, ChannelsWithoutFramesOrWithoutAStepDoNothingHarmful) {
    // No frames at all: binding installs nothing and updates do nothing.
    auto empty = MakeChannel(39, {}, "");
    // The geometry's own single vertex, which a channel without frames must leave in place.
    m_geometry->SetVertexPointer(std::vector<float>{1, 2, 3});
    Bind(empty);
    EXPECT_EQ(m_geometry->GetVertexCount(), 1);
    EXPECT_FALSE(empty->Update(0.5f));
    EXPECT_FALSE(empty->Update(5.0f));
    EXPECT_EQ(empty->GetCurrentIndex(), -1);

    // Counted construction: empty frames with count 0.
    auto counted = std::make_shared<KRT_GeometryChannel>(2u);
    counted->SetTargetID(3, 41);
    counted->SetEndTime(1.0f);
    counted->SetStep(0.5f);
    counted->SetTarget(m_geometry, 41);
    ASSERT_TRUE(LinksAnimation(m_geometry, counted, 41));
    EXPECT_EQ(m_geometry->GetNormalPointer(), nullptr);
    EXPECT_EQ(counted->GetAllLength(), 0);

    // A step of 0, a negative step and times that are not numbers stay inside the frames.
    for (float step : {0.0f, -0.5f}) {
        // The last value sets the post loop to 0, where the other tests use 1.
        auto channel = VertexFrames({0.0f, 1.5f, step, 0});
        Bind(channel);
        // Covers the start, the inside, the end, both sides beyond the range, and a time that is
        // not a number.
        for (float t : {0.0f, 0.7f, 1.5f, 2.0f, -3.0f, std::nanf("")}) {
            channel->Update(t);
            // Whatever the time, the result has to be one of the three frames; any other index
            // would read outside the frame table.
            EXPECT_GE(channel->GetCurrentIndex(), 0);
            EXPECT_LE(channel->GetCurrentIndex(), 2);
        }
    }

    // Without a geometry the channel does nothing.
    auto unbound = VertexFrames();
    // With no geometry to install into, the update returns false and the index does not move from
    // -1.
    EXPECT_FALSE(unbound->Update(0.7f));
    EXPECT_EQ(unbound->GetCurrentIndex(), -1);
}

TEST_F(GeometryChannelTest, OnlyGeometriesAndArrayCodesBind) {
    auto channel = VertexFrames();
    auto clip = std::make_shared<KRT_Clip>();
    EXPECT_FALSE(LinksAnimation(clip, channel, 39));
    // A refused link must not leave the channel holding a target.
    EXPECT_EQ(channel->GetGeometry(), nullptr);

    auto wrongCode = std::make_shared<KRT_GeometryChannel>(1u);
    // The link below asks for 39, a valid array code, but the channel's own code 49 is not one,
    // and that is enough to refuse it.
    wrongCode->SetTargetID(3, 49);
    EXPECT_FALSE(LinksAnimation(m_geometry, wrongCode, 39));
    EXPECT_FALSE(m_geometry->IsAnimated());

    // A value channel cannot take a geometry.
    auto value = std::make_shared<KRT_InterpolateChannel<float>>();
    EXPECT_FALSE(LinksAnimation(m_geometry, value, 39));
    EXPECT_FALSE(channel->GetValueKind());
    EXPECT_FALSE(channel->TakesObjectDestination());
    // The channel drives one array of a geometry, so it cannot be linked to the object as a whole.
    EXPECT_FALSE(LinksAnimation(m_geometry, channel, KRT_CODE_WHOLE_OBJECT));
}

TEST(GeometryChannel, DestinationsOtherThanAGeometryAreRefused) {
    KRTError log;
    float field = 0.0f;
    KRT_GeometryChannel channel;
    // A plain float is no geometry: the call fails, logs error 112 and leaves the field as it was.
    EXPECT_FALSE(channel.SetDestinationPointerToPrimitive(&field));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    // Being an object is not enough either; a clip is refused with the same error.
    EXPECT_FALSE(channel.SetDestinationPointerToObject(std::make_shared<KRT_Clip>()));
    EXPECT_EQ(log.GetLastErrorID(), 112u);
    EXPECT_FALSE(channel.GetGeometry());
    EXPECT_EQ(field, 0.0f);
}

TEST(GeometryChannelDeathTest, MisuseByOurOwnCodeStops) {
    // A null geometry is treated as a programming error and stops the process, unlike the wrong
    // targets above, which are logged and refused.
    EXPECT_DEATH(KRT_GeometryChannel().SetGeometry(nullptr), "geometry");
}

} // namespace

} // namespace KRT_GeometryChannel_test
