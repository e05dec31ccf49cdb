/*
 * Checks three channels that act by sending commands or keeping an index, and write no field. A
 * clip channel loads the archive file named by each key, a command channel sends the commands of
 * its property code to the clip each key names, and an action channel only tracks which text is
 * current. Tests fill a channel in the importer's order: key count, lengths, allocation, packed
 * data and key times. They then step through time with Update and compare what the shared
 * recording engine was sent. Each fixture has its own engine, and calls are told apart by clip
 * label.
 */
#include "KRTError.h"
#include "KRTPlatform.h"
#include "PythonOracle.h"
#include "RecordingMediaEngine.h"
#include "TempDir.h"
#include "anim/KRT_ActionChannel.h"
#include "anim/KRT_ChannelBinding.h"
#include "anim/KRT_ClipChannel.h"
#include "anim/KRT_CommandChannel.h"
#include "anim/KRT_DirectorF.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace KRT_MediaChannels_test {

namespace {

using Calls = std::vector<std::string>;
using KRT_ChannelBinding::LinksAnimation;

// The default window is one pass from 0 to 3. A postLoop of 0 repeats the window without end,
// which the repetition tests use.
struct Window {
    float start = 0.0f, end = 3.0f;
    unsigned int postLoop = 1;
};

// The frame count has to be set before any table is filled, because each table is checked against
// it.
void Configure(KRT_ChannelBase& channel, int frameCount, const Window& window) {
    ASSERT_TRUE(channel.SetFrameSize(1));
    ASSERT_TRUE(channel.SetFrameCount(frameCount));
    channel.SetStartTime(window.start);
    channel.SetEndTime(window.end);
    channel.SetPostLoop(window.postLoop);
}

// Lengths are bytes without a closing zero, so a name with a two-byte UTF-8 character counts one
// more than its letters.
std::vector<int> LengthsOf(const std::vector<std::string>& blocks) {
    std::vector<int> lengths;
    for (const std::string& block : blocks)
        lengths.push_back(static_cast<int>(block.size()));
    return lengths;
}

// The blocks are joined with nothing between them. Only the lengths table tells where one ends and
// the next begins.
std::string Packed(const std::vector<std::string>& blocks) {
    std::string packed;
    for (const std::string& block : blocks)
        packed += block;
    return packed;
}

// The table setters take their size in bytes, not in entries: three key times are passed as 12.
int Bytes(const std::vector<float>& values) {
    return static_cast<int>(values.size() * sizeof(float));
}

struct ClipKey {
    std::string name;
    float in, out, time;
};

// A clip channel filled in the order the importer fills it.
std::shared_ptr<KRT_ClipChannel> MakeClipChannel(const std::vector<ClipKey>& keys,
                                                 const Window& window = {}) {
    auto channel = std::make_shared<KRT_ClipChannel>();
    Configure(*channel, static_cast<int>(keys.size()), window);
    std::vector<std::string> names;
    std::vector<float> ins, outs, times;
    for (const ClipKey& key : keys) {
        names.push_back(key.name);
        ins.push_back(key.in);
        outs.push_back(key.out);
        times.push_back(key.time);
    }
    const std::vector<int> lengths = LengthsOf(names);
    const std::string packed = Packed(names);
    EXPECT_TRUE(channel->SetAllFrameLength(lengths.data(), static_cast<int>(lengths.size() * 4)));
    // The lengths come first because they fix how many bytes belong to each name. The allocation
    // makes room for the names, and only then can the packed block be divided.
    channel->AllocateClipNameData();
    EXPECT_TRUE(channel->SetAllFrameStartTime(ins.data(), Bytes(ins)));
    EXPECT_TRUE(channel->SetAllFrameEndTime(outs.data(), Bytes(outs)));
    EXPECT_TRUE(channel->SetAllClipName(packed.data(), static_cast<int>(packed.size())));
    EXPECT_TRUE(channel->SetAllFrameTime(times.data(), Bytes(times)));
    return channel;
}

class MediaChannelTest : public ::testing::Test {
protected:
    // Refusals are written out, so that their log lines are formatted too.
    MediaChannelTest() { m_error.SetConsoleOutput(true); }

    std::wstring Archive(const std::wstring& name) const {
        return KRTPlatform::GetDefaultWorkingDirectory() + L"archives/" + name;
    }
    // Binds the clip as the importer does: target first, then the binding by code.
    void Bind(const std::shared_ptr<KRT_ChannelBase>& channel,
              const std::shared_ptr<KRT_Clip>& clip,
              KRT_Base::TARGET code = KRT_CODE_WHOLE_OBJECT) {
        channel->SetTarget(clip, code);
        ASSERT_TRUE(LinksAnimation(clip, channel, code));
    }
    // The label ties the clip to a short name in the recorder, so expected calls can read "Play A"
    // whatever file name the clip has at the time.
    std::shared_ptr<KRT_Clip> NewClip(const std::string& label) {
        auto clip = std::make_shared<KRT_Clip>();
        m_engine.Name(clip, label);
        return clip;
    }

    // Declared first, so it is set up before the error log and the engine and torn down after
    // them.
    quelm::test::ScopedCacheDir m_cache;
    KRTError m_error;
    RecordingMediaEngine m_engine;
};

// ---------------------------------------------------------------------------------------
// Clip channel

TEST_F(MediaChannelTest, ClipChannelLoadsEachKeyFromTheArchiveFolderAsTimePasses) {
    auto channel = MakeClipChannel({{"intro.mp4", 1.9f, 7.2f, 0.0f},
                                    {"b\xC3\xA9.wav", 0.0f, 0.0f, 1.0f},
                                    {"c.mov", -2.5f, 3e10f, 2.0f}});
    // The keys above try three name and range cases: a plain pair, a name whose bytes C3 A9 are
    // one UTF-8 letter, and positions that are negative or too large for an int.
    auto clip = NewClip("A");
    Bind(channel, clip);
    EXPECT_EQ(channel->GetClip(), clip);

    struct Step {
        float time;
        bool ahead;
        Calls calls;
    } const steps[] = {
        {0.0f, true, {}}, // time 0 never acts, even on a key at 0
        {0.5f, true, {"LoadAndPlay A 1.9 7.2"}},
        {0.9f, true, {}},
        {1.0f, true, {"LoadAndPlay A 0 0"}},
        {1.7f, true, {}},
        {2.5f, true, {"LoadAndPlay A -2.5 3e+10"}},
        {3.0f, false, {}}, // the outer end: last key, already current
        {9.0f, false, {}},
    };
    // A key is reached when the time equals its own, so 1.0 already loads the second file. Between
    // keys nothing is sent, because the current key has not changed.
    for (const Step& step : steps) {
        EXPECT_EQ(channel->Update(step.time), step.ahead) << step.time;
        EXPECT_EQ(m_engine.Take(), step.calls) << step.time;
    }
    EXPECT_EQ(m_engine.m_paths,
              (std::vector<std::wstring>{Archive(L"intro.mp4"), Archive(L"b\u00e9.wav"),
                                         Archive(L"c.mov")}));
    EXPECT_EQ(clip->GetClipName(), Archive(L"c.mov"));
    // The engine got the positions as floats, but the clip stores whole numbers. -2.5 loses its
    // fraction and becomes -2, and 3e10 does not fit an int and is held at INT_MAX.
    EXPECT_EQ(clip->GetClipInPosition(), -2);
    EXPECT_EQ(clip->GetClipOutPosition(), INT_MAX);
    EXPECT_TRUE(clip->GetIsArchive());
    EXPECT_FALSE(clip->IsPaused());

    // A restart sends the reached key's command again.
    channel->Start();
    EXPECT_FALSE(channel->Update(9.0f));
    EXPECT_EQ(m_engine.Take(), Calls{"LoadAndPlay A -2.5 3e+10"});
}

TEST_F(MediaChannelTest, ClipChannelNotificationsFollowThePausedState) {
    auto channel = MakeClipChannel({{"a.mp4", 0.0f, 0.0f, 1.0f}});
    // Without a clip nothing is sent.
    channel->Reset();
    channel->Stop();
    channel->Continue();
    channel->Show(1.0f);
    EXPECT_TRUE(m_engine.Take().empty());

    auto clip = NewClip("A");
    Bind(channel, clip);
    // Stop and Continue look at the clip's paused state first, so a repeated call sends nothing.
    // Show and Reset pause whatever the state is: the second "Pause A" comes from Show(2.9), which
    // then seeks to 2 with the fraction cut off.
    channel->Stop(); // paused from the start: nothing to pause
    channel->Continue();
    channel->Continue();
    channel->Stop();
    channel->Stop();
    channel->Show(2.9f);
    channel->Continue();
    channel->Reset();
    EXPECT_EQ(m_engine.Take(),
              (Calls{"Play A", "Pause A", "Pause A", "Seek A 2", "Play A", "Pause A", "Seek A 0"}));
    EXPECT_TRUE(clip->IsPaused());
}

TEST_F(MediaChannelTest, ClipChannelLoadsOnlyForItsLoadCodes) {
    struct Row {
        KRT_Base::TARGET code;
        bool loads;
    } const rows[] = {{KRT_ClipChannel::LOAD_AND_PLAY_CODE, true},
                      {KRT_CODE_WHOLE_OBJECT, true},
                      {37, false},
                      {0, false}};
    for (const Row& row : rows) {
        auto channel = MakeClipChannel({{"a.mp4", 0.0f, 0.0f, 0.5f}});
        auto clip = NewClip("A");
        // The code and the clip are set directly here. LinksAnimation would refuse a field code
        // such as 37, and the channel could not be brought into that state through it.
        channel->SetTargetID(9, row.code);
        channel->SetDestinationPointerToObject(clip);
        channel->Update(1.0f);
        EXPECT_EQ(m_engine.Take().size(), row.loads ? 1u : 0u) << row.code;
        EXPECT_EQ(clip->GetIsArchive(), row.loads) << row.code;
    }
}

TEST_F(MediaChannelTest, ClipNamesThatLeaveTheArchiveFolderAreRefused) {
    // The list covers separators of both kinds, a leading dot, two dots inside a name, an empty
    // name, bytes that are not UTF-8, and zero bytes. The explicit length of 7 keeps the zero
    // inside the string, where a plain literal would end at it.
    const std::string refused[] = {"../evil.mp4",
                                   "a/b.mp4",
                                   "/etc/passwd",
                                   "a\\b.mp4",
                                   "..",
                                   ".hidden.mp4",
                                   "a..b.mp4",
                                   "",
                                   std::string("a\0b.mp4", 7),
                                   std::string("ok.mp4\0", 7),
                                   "\xFF\xFE.mp4"};
    for (const std::string& name : refused) {
        auto channel = MakeClipChannel({{name, 1.0f, 2.0f, 0.5f}});
        auto clip = NewClip("A");
        clip->SetClipName(L"before");
        Bind(channel, clip);
        m_error.GetLastErrorID();
        // A refused name does not end the channel: Update still answers true, since time 1.0 lies
        // inside the window. The refusal shows only in error 101 and in the clip keeping its old
        // state.
        EXPECT_TRUE(channel->Update(1.0f));
        EXPECT_TRUE(m_engine.Take().empty()) << name;
        EXPECT_EQ(m_error.GetLastErrorID(), 101u) << name;
        EXPECT_EQ(clip->GetClipName(), L"before");
        EXPECT_FALSE(clip->GetIsArchive());
        EXPECT_TRUE(clip->IsPaused());
    }
}

TEST_F(MediaChannelTest, ClipChannelTablesMustMatchTheKeysAndTheData) {
    auto channel = std::make_shared<KRT_ClipChannel>();
    // Two keys mean that each table of ints or floats must be exactly 8 bytes; 4 and 12 stand for
    // one key too few and one too many.
    Configure(*channel, 2, {});
    const int lengths[] = {3, 4};
    const float two[] = {1.0f, 2.0f};
    // Tables of another key count or with no data behind them are refused.
    EXPECT_FALSE(channel->SetAllFrameLength(lengths, 4));
    EXPECT_FALSE(channel->SetAllFrameLength(lengths, 12));
    EXPECT_FALSE(channel->SetAllFrameLength(nullptr, 8));
    // The sum of -1 and 8 is a harmless-looking 7, so each length has to be checked by itself and
    // not just the total.
    const int negative[] = {-1, 8};
    EXPECT_FALSE(channel->SetAllFrameLength(negative, 8));
    // INT_MAX plus 1 cannot be held in an int. The total has to be refused before it is used as
    // the size of the packed block.
    const int overflowing[] = {INT_MAX, 1};
    EXPECT_FALSE(channel->SetAllFrameLength(overflowing, 8));
    // None of the refused tables left anything behind; the channel still has no lengths.
    EXPECT_EQ(channel->GetLengthElements(), 0);
    EXPECT_FALSE(channel->SetAllFrameTime(two, 4));
    EXPECT_FALSE(channel->SetAllFrameStartTime(two, 12));
    EXPECT_FALSE(channel->SetAllFrameEndTime(two, -8));

    ASSERT_TRUE(channel->SetAllFrameLength(lengths, 8));
    EXPECT_EQ(channel->GetAllLength(), 7);
    channel->AllocateClipNameData();
    // Allocation makes room but gives no names. An element stays null until a packed block has
    // been accepted.
    EXPECT_EQ(channel->GetClipNameElement(0), nullptr);
    // The packed block must be exactly what the lengths name.
    const char block[] = "abcdefgh";
    EXPECT_FALSE(channel->SetAllClipName(block, 6));
    EXPECT_FALSE(channel->SetAllClipName(block, 8));
    EXPECT_FALSE(channel->SetAllClipName(nullptr, 7));
    EXPECT_EQ(channel->GetClipNameElement(1), nullptr);
    // Lengths 3 and 4 divide the seven bytes into "abc" and "defg"; the "h" behind them is not
    // part of the block.
    ASSERT_TRUE(channel->SetAllClipName(block, 7));
    EXPECT_EQ(*channel->GetClipNameElement(0), "abc");
    EXPECT_EQ(*channel->GetClipNameElement(1), "defg");

    // Without key times the channel has no keys and does nothing.
    auto clip = NewClip("A");
    Bind(channel, clip);
    // Time 1.0 lies inside the window, yet the answer is false: the names are there, but without
    // key times no key can ever be reached.
    EXPECT_FALSE(channel->Update(1.0f));
    EXPECT_TRUE(m_engine.Take().empty());

    // Out-of-range indices do nothing.
    EXPECT_FALSE(channel->SetClipFrameValue(2, "x", 1, 0.0f, 0.0f));
    EXPECT_FALSE(channel->SetClipFrameValue(0, "x", -1, 0.0f, 0.0f));
    // These setters return nothing, so the test is only that an index past the two keys has no
    // effect and does no harm.
    channel->SetFrameTime(2, &two[0]);
    channel->SetFrameStartTime(5, 1.0f);
    channel->SetFrameEndTime(5, 1.0f);
    EXPECT_EQ(channel->GetClipNameElement(7), nullptr);
    EXPECT_EQ(channel->GetLength(9), 0);
}

TEST_F(MediaChannelTest, ZeroLengthNamesAndCountedConstructionLeaveZeroedKeys) {
    auto counted = std::make_shared<KRT_ClipChannel>(3u);
    EXPECT_EQ(counted->GetFrameCount(), 3);
    EXPECT_EQ(counted->GetTimeOfElements(), std::vector<float>(3, 0.0f));
    EXPECT_EQ(counted->GetStartTimeElements(), std::vector<float>(3, 0.0f));
    EXPECT_EQ(counted->GetEndTimeElements(), std::vector<float>(3, 0.0f));
    EXPECT_EQ(counted->GetClipNameElement(0), nullptr);
    EXPECT_EQ(counted->GetAllLength(), 0);
    // Setting one key by itself also updates the total: the seven bytes of "one.mp4" are counted
    // while the other two keys still have no name.
    ASSERT_TRUE(counted->SetClipFrameValue(1, "one.mp4", 7, 2.0f, 4.0f));
    EXPECT_EQ(counted->GetAllLength(), 7);
    EXPECT_EQ(counted->GetStartTimeElements()[1], 2.0f);

    auto channel = MakeClipChannel({{"", 0.0f, 0.0f, 0.5f}, {"", 0.0f, 0.0f, 1.0f}});
    // An empty name that was supplied is an empty string, not a null pointer. Null means that no
    // name was ever set, as in the counted channel above.
    ASSERT_NE(channel->GetClipNameElement(0), nullptr);
    EXPECT_TRUE(channel->GetClipNameElement(0)->empty());
    Bind(channel, NewClip("A"));
    m_error.GetLastErrorID();
    channel->Update(0.7f);
    EXPECT_TRUE(m_engine.Take().empty());
    // The empty name is refused when its key is reached, not when it is stored.
    EXPECT_EQ(m_error.GetLastErrorID(), 101u);
}

// ---------------------------------------------------------------------------------------
// Command channel

struct CommandKey {
    // Four bytes of clip id, followed by text that may be missing.
    std::string param;
    float time; // from the start time
};

class CommandChannelTest : public MediaChannelTest {
protected:
    std::shared_ptr<KRT_CommandChannel> MakeCommandChannel(KRT_Base::TARGET code,
                                                           const std::vector<CommandKey>& keys,
                                                           const Window& window = {}) {
        auto channel = std::make_shared<KRT_CommandChannel>();
        Configure(*channel, static_cast<int>(keys.size()), window);
        // Only the property code matters for these channels. The clip is not bound here; it comes
        // from the parameter of the key that is reached.
        channel->SetTargetID(5, code);
        std::vector<std::string> params;
        std::vector<float> times;
        for (const CommandKey& key : keys) {
            params.push_back(key.param);
            times.push_back(key.time);
        }
        const std::vector<int> lengths = LengthsOf(params);
        const std::string packed = Packed(params);
        EXPECT_TRUE(
            channel->SetAllFrameLength(lengths.data(), static_cast<int>(lengths.size() * 4)));
        channel->AllocateParamData();
        // The loader is asked while the parameters are stored, not during Update. Clips that the
        // keys should find must therefore be in m_objects before this helper is called.
        EXPECT_TRUE(channel->SetAllParam(packed.data(), static_cast<int>(packed.size()), Loader()));
        EXPECT_TRUE(channel->SetAllFrameTime(times.data(), Bytes(times)));
        return channel;
    }
    // Notes each lookup with its mode and answers null for an id that is not in the map. It
    // captures the fixture, so it must not be called after the test has ended.
    KRT_CommandChannel::ObjectLoader Loader() {
        return [this](uint32_t id, int mode) -> std::shared_ptr<KRT_Base> {
            m_lookups.emplace_back(id, mode);
            auto it = m_objects.find(id);
            return it == m_objects.end() ? nullptr : it->second;
        };
    }
    static std::string Param(uint32_t id, const std::string& rest = "") {
        std::string bytes(4, '\0');
        // The id is copied in the byte order of the machine. That matches the little-endian form
        // the channel reads on a little-endian machine.
        std::memcpy(bytes.data(), &id, 4);
        return bytes + rest;
    }

    std::map<uint32_t, std::shared_ptr<KRT_Base>> m_objects;
    std::vector<std::pair<uint32_t, int>> m_lookups;
};

TEST_F(CommandChannelTest, ParametersNameTheirClipsByALittleEndianId) {
    // The packed block and its lengths as a writer would lay them out.
    const std::string packed = quelm::test::FromHex(quelm::test::RunPython(R"PY(
import struct, sys
params = [struct.pack('<I', 0x11223344) + b'extra', struct.pack('<I', 0xA0B0C0D0), struct.pack('<I', 7)]
sys.stdout.write((struct.pack('<3i', *map(len, params)) + b''.join(params)).hex())
)PY"));
    // Three lengths take 12 bytes. The parameters take 9, 4 and 4, which makes 17: the first
    // carries the five letters of "extra" behind its id.
    ASSERT_EQ(packed.size(), 12u + 17u);
    auto clip = NewClip("A");
    m_objects[0x11223344] = clip;
    // This id is found, but the object is of another kind. The channel has to check the type and
    // keep null, just as for the id that is not found at all.
    m_objects[7] = std::make_shared<KRT_ClipChannel>(); // not a clip

    auto channel = std::make_shared<KRT_CommandChannel>();
    Configure(*channel, 3, {});
    ASSERT_TRUE(channel->SetAllFrameLength(reinterpret_cast<const int*>(packed.data()), 12));
    EXPECT_EQ(channel->GetAllLength(), 17);
    channel->AllocateParamData();
    // The parameters start right behind the 12 bytes of lengths, and their size must equal the
    // total of 17.
    ASSERT_TRUE(channel->SetAllParam(packed.data() + 12, 17, Loader()));
    EXPECT_EQ(m_lookups,
              (std::vector<std::pair<uint32_t, int>>{{0x11223344u, 1}, {0xA0B0C0D0u, 1}, {7u, 1}}));
    EXPECT_EQ(channel->GetClipElement(0), clip);
    EXPECT_EQ(channel->GetClipElement(1), nullptr);
    EXPECT_EQ(channel->GetClipElement(2), nullptr);
    EXPECT_EQ(channel->GetParamElement(0)->substr(4), "extra");
}

TEST_F(CommandChannelTest, PropertyCodeChoosesTheCommands) {
    struct Row {
        KRT_Base::TARGET code;
        Calls calls;
    } const rows[] = {
        {52, {"Load A -1 -1", "Rewind A"}},
        {53, {"Pause A", "Seek A 0"}},
        {54, {}},
        {55, {"Play A"}},
        {56, {"Pause A"}},
        {57, {"Seek A 0", "Play A"}},
        {58, {}},
        {KRT_CODE_WHOLE_OBJECT, {}},
    };
    m_objects[1] = NewClip("A");
    // Each row gets a fresh channel whose key at time 0 is reached by the update at 0.1. Codes 54,
    // 58 and the whole-object code send nothing, though the key is reached and its clip is known.
    for (const Row& row : rows) {
        auto channel = MakeCommandChannel(row.code, {{Param(1), 0.0f}});
        EXPECT_TRUE(channel->Update(0.1f));
        EXPECT_EQ(m_engine.Take(), row.calls) << row.code;
    }
}

TEST_F(CommandChannelTest, SendsOncePerKeyChangeNotPerRepetition) {
    m_objects[1] = NewClip("A");
    // One key in an endlessly repeating window: sent once.
    auto single = MakeCommandChannel(57, {{Param(1), 0.0f}}, {0.0f, 1.0f, 0});
    // The window of length 1 starts over at 1.0, 2.0 and 3.0, but with a single key the current
    // key stays the same and nothing is sent again.
    for (float t : {0.5f, 1.5f, 2.5f, 3.25f})
        EXPECT_TRUE(single->Update(t));
    EXPECT_EQ(m_engine.Take(), (Calls{"Seek A 0", "Play A"}));

    // Three keys naming the same clip, window [10, 13] repeating: each key change sends.
    auto three = MakeCommandChannel(57, {{Param(1), 0.0f}, {Param(1), 1.0f}, {Param(1), 2.0f}},
                                    {10.0f, 13.0f, 0});
    // The window is 3 long, so a time is brought back into 10 to 13 before the key is looked up.
    // 9.5 becomes 12.5 and lands on key 2, 13.5 becomes 10.5 and key 0, 14.1 becomes 11.1 and key
    // 1.
    struct Step {
        float time;
        int sends;
    } const steps[] = {{9.5f, 1} /* repeats backwards: key 2 */,
                       {10.2f, 1},
                       {10.7f, 0},
                       {11.0f, 1},
                       {12.5f, 1},
                       {13.5f, 1},
                       {13.9f, 0},
                       {14.1f, 1},
                       {14.2f, 0}};
    for (const Step& step : steps) {
        EXPECT_TRUE(three->Update(step.time));
        // Code 57 sends a seek and a play for each key change, so the number of calls is twice the
        // number of sends. That the keys name the same clip does not hold a send back.
        EXPECT_EQ(m_engine.Take().size(), 2u * step.sends) << step.time;
    }
}

TEST_F(CommandChannelTest, KeysWaitForTheFirstKeyTimeAndRestAtTheOuterEnd) {
    m_objects[1] = NewClip("A");
    m_objects[2] = NewClip("B");
    auto channel = MakeCommandChannel(55, {{Param(1), 0.5f}, {Param(2), 1.5f}}, {10.0f, 12.0f, 1});
    // Key times count from the window's start: 0.5 and 1.5 are reached at 10.5 and 11.5. At 12.0
    // the last key is already current, so the end sends nothing more.
    struct Step {
        float time;
        bool ahead;
        Calls calls;
    } const steps[] = {{10.4f, true, {}},         {10.6f, true, {"Play A"}}, {11.4f, true, {}},
                       {11.5f, true, {"Play B"}}, {12.0f, false, {}},        {20.0f, false, {}}};
    for (const Step& step : steps) {
        EXPECT_EQ(channel->Update(step.time), step.ahead) << step.time;
        EXPECT_EQ(m_engine.Take(), step.calls) << step.time;
    }
    EXPECT_EQ(channel->GetCurrentClip(), m_objects[2]);
}

TEST_F(CommandChannelTest, ShortParametersAreDroppedAndUnknownClipsSendNothing) {
    m_objects[1] = NewClip("A");
    auto channel =
        MakeCommandChannel(55, {{"ab", 0.0f}, {Param(1), 1.0f}, {Param(99), 2.0f}, {"", 2.5f}});
    // Two bytes cannot hold a four-byte id, so the parameter is dropped and its element stays
    // null. The empty one at index 3 goes the same way, and the loader is asked for neither.
    EXPECT_EQ(channel->GetParamElement(0), nullptr);
    EXPECT_EQ(channel->GetParamElement(3), nullptr);
    EXPECT_EQ(m_lookups.size(), 1u + 1u); // ids 1 and 99 only

    m_error.GetLastErrorID();
    EXPECT_FALSE(channel->SetCommandFrameValue(1, "abc", 3));
    EXPECT_EQ(m_error.GetLastErrorID(), 101u);
    EXPECT_FALSE(channel->SetCommandFrameValue(4, Param(1).data(), 4));
    // The refused three-byte value did not replace the parameter key 1 already had.
    EXPECT_EQ(*channel->GetParamElement(1), Param(1));

    channel->Update(0.5f); // a dropped parameter: no clip yet
    channel->Update(1.5f); // clip A
    channel->Update(2.2f); // id 99 resolves to nothing: no current clip
    channel->Update(2.7f); // no parameter: the current clip stays (none)
    // A key whose id is unknown clears the current clip, while a key without a parameter leaves it
    // as it is. Either way there is no clip to command after 1.5, so "Play A" stays the only call.
    EXPECT_EQ(m_engine.Take(), Calls{"Play A"});
    EXPECT_EQ(channel->GetCurrentClip(), nullptr);
}

TEST_F(CommandChannelTest, NotificationsDriveTheCurrentClip) {
    auto channel = MakeCommandChannel(55, {{Param(1), 0.0f}});
    channel->Reset();
    channel->Stop();
    channel->Continue();
    channel->Show(1.0f);
    EXPECT_TRUE(m_engine.Take().empty());

    auto clip = NewClip("A");
    // A reset of this channel seeks to the clip's in position, hence "Seek A 40" and not 0.
    clip->SetClipInPosition(40);
    Bind(channel, clip);
    EXPECT_EQ(channel->GetCurrentClip(), clip);
    // Reset seeks first and pauses second, the reverse of the clip channel. Stop then sends its
    // own pause although the clip was just paused: this channel does not look at the paused state.
    // Show cuts 4.7 to 4 and -4.7 to -4.
    channel->Reset();
    channel->Stop();
    channel->Continue();
    channel->Show(4.7f);
    channel->Show(-4.7f);
    EXPECT_EQ(m_engine.Take(),
              (Calls{"Seek A 40", "Pause A", "Pause A", "Play A", "Seek A 4", "Seek A -4"}));

    // The key's parameter names no known clip: reaching it leaves no clip to command.
    channel->Update(0.5f);
    EXPECT_TRUE(m_engine.Take().empty());
    EXPECT_EQ(channel->GetCurrentClip(), nullptr);
}

TEST_F(CommandChannelTest, RestartSendsTheReachedKeyAgain) {
    m_objects[1] = NewClip("A");
    auto channel = MakeCommandChannel(56, {{Param(1), 0.0f}});
    channel->Update(0.5f);
    channel->Update(0.6f);
    // Start forgets the current key, so the same time 0.6 that sent nothing before now sends the
    // pause again.
    channel->Start();
    channel->Update(0.6f);
    EXPECT_EQ(m_engine.Take(), (Calls{"Pause A", "Pause A"}));
}

TEST_F(CommandChannelTest, WithoutAMediaEngineNothingIsSentAndNothingBreaks) {
    m_objects[1] = NewClip("A");
    auto channel = MakeCommandChannel(57, {{Param(1), 0.0f}});
    // With no engine set, each path that would send a command has to check for it: a key being
    // reached, a reset and a show, and a load in the clip channel.
    KRT_IMediaEngine::Set(nullptr);
    EXPECT_TRUE(channel->Update(0.5f));
    channel->Reset();
    channel->Show(1.0f);
    auto clipChannel = MakeClipChannel({{"a.mp4", 0.0f, 0.0f, 0.5f}});
    Bind(clipChannel, std::static_pointer_cast<KRT_Clip>(m_objects[1]));
    EXPECT_TRUE(clipChannel->Update(1.0f));
    KRT_IMediaEngine::Set(&m_engine);
    EXPECT_TRUE(m_engine.Take().empty());
}

TEST_F(CommandChannelTest, ADirectorDrivesBothKindsThroughPlayback) {
    auto a = NewClip("A");
    m_objects[2] = NewClip("B");
    std::static_pointer_cast<KRT_Clip>(m_objects[2])->SetClipInPosition(3);
    auto clipChannel = MakeClipChannel({{"a.mp4", 0.0f, 0.0f, 0.5f}}, {0.0f, 2.0f, 1});
    // Only the clip channel gets its clip by binding. The command channel has none until its key
    // at 1.0 is reached, which is why the stop and the continue below concern clip A alone.
    Bind(clipChannel, a);
    auto command = MakeCommandChannel(55, {{Param(2), 1.0f}}, {0.0f, 2.0f, 1});
    auto director = std::make_shared<KRT_DirectorF>();
    director->SetNeedToProcess(true);
    ASSERT_TRUE(director->AddChannel(clipChannel));
    ASSERT_TRUE(director->AddChannel(command));
    director->CalculateTimeFrame();

    // Advance takes a step, not a time: 0.25, 0.5 and 0.5 add up to 1.25. The reset shows both
    // orders, pause then seek for A and seek to its in position then pause for B. After the
    // restart, one step of 2.5 passes the end at 2.0 and still sends both keys again.
    struct Step {
        const char* what;
        std::function<void()> act;
        Calls calls;
    } const steps[] = {
        {"start at 0", [&] { director->_Start(); }, {}},
        {"0.25", [&] { director->Advance(0.25f, nullptr); }, {}},
        {"0.75", [&] { director->Advance(0.5f, nullptr); }, {"LoadAndPlay A 0 0"}},
        {"stop", [&] { director->_Stop(); }, {"Pause A"}},
        {"continue", [&] { director->_Continue(false); }, {"Play A"}},
        {"1.25", [&] { director->Advance(0.5f, nullptr); }, {"Play B"}},
        {"show 1.9", [&] { director->_Show(1.9f); }, {"Pause A", "Seek A 1", "Seek B 1"}},
        {"reset", [&] { director->_Reset(); }, {"Pause A", "Seek A 0", "Seek B 3", "Pause B"}},
        {"restart", [&] { director->_Start(); }, {}},
        {"2.5", [&] { director->Advance(2.5f, nullptr); }, {"LoadAndPlay A 0 0", "Play B"}},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(m_engine.Take(), step.calls) << step.what;
    }
}

// ---------------------------------------------------------------------------------------
// Action channel

TEST_F(MediaChannelTest, ActionChannelFollowsItsKeysAndKeepsTheTexts) {
    auto channel = std::make_shared<KRT_ActionChannel>();
    Configure(*channel, 3, {1.0f, 4.0f, 0});
    const std::vector<std::string> texts = {"jump", "", "land"};
    const std::vector<int> lengths = LengthsOf(texts);
    const std::string packed = Packed(texts);
    const std::vector<float> times = {0.0f, 1.0f, 2.0f};
    ASSERT_TRUE(channel->SetAllFrameLength(lengths.data(), 12));
    channel->AllocateActionString();
    // The texts are 4, 0 and 4 bytes long, so the block must be exactly 8. The empty middle text
    // is a legal key of its own.
    EXPECT_FALSE(channel->SetAllActionString(packed.data(), 9));
    ASSERT_TRUE(channel->SetAllActionString(packed.data(), 8));
    ASSERT_TRUE(channel->SetAllFrameTime(times.data(), Bytes(times)));
    EXPECT_EQ(*channel->GetActionStringAt(0), "jump");
    EXPECT_TRUE(channel->GetActionStringAt(1)->empty());
    EXPECT_EQ(channel->GetActionStringAt(3), nullptr);

    // The window from 1 to 4 repeats without end. 4.5 comes back to 1.5, half a second after the
    // start and on key 0; 5.5 comes back to 2.5 and key 1.
    struct Step {
        float time;
        int key;
    } const steps[] = {{1.5f, 0}, {2.0f, 1}, {2.9f, 1}, {3.5f, 2}, {4.5f, 0}, {5.5f, 1}};
    for (const Step& step : steps) {
        EXPECT_TRUE(channel->Update(step.time));
        EXPECT_EQ(channel->GetCurrentIndex(), step.key) << step.time;
    }
    EXPECT_TRUE(channel->SetActionStringValue(1, "fly", 3));
    // The new text replaces an empty one and adds three bytes: 4, 3 and 4 make 11.
    EXPECT_EQ(channel->GetAllLength(), 11);
    EXPECT_FALSE(channel->SetActionStringValue(3, "x", 1));
    EXPECT_TRUE(m_engine.Take().empty());
}

TEST_F(MediaChannelTest, BindingHooksAnswerForTheMediaKinds) {
    auto clip = NewClip("A");
    auto action = std::make_shared<KRT_ActionChannel>();
    auto command = std::make_shared<KRT_CommandChannel>();
    auto clipChannel = std::make_shared<KRT_ClipChannel>();
    for (const std::shared_ptr<KRT_ChannelBase>& channel :
         std::initializer_list<std::shared_ptr<KRT_ChannelBase>>{action, command, clipChannel}) {
        EXPECT_FALSE(channel->GetValueKind());
        // A field binding is refused: these channels write no field.
        EXPECT_FALSE(LinksAnimation(clip, channel, 37));
        EXPECT_FALSE(LinksAnimation(clip, channel, 39));
    }
    EXPECT_EQ(clip->GetVolume(), 0);
    EXPECT_FALSE(action->TakesObjectDestination());
    // The action channel takes no object, so even the whole-object code with a real clip is
    // refused; the other two kinds accept the same binding.
    EXPECT_FALSE(LinksAnimation(clip, action, KRT_CODE_WHOLE_OBJECT));
    EXPECT_TRUE(LinksAnimation(clip, command, KRT_CODE_WHOLE_OBJECT));
    EXPECT_TRUE(LinksAnimation(clip, clipChannel, KRT_CODE_WHOLE_OBJECT));
    // An object that is not a clip is refused and leaves the channels' clip as it was.
    EXPECT_FALSE(LinksAnimation(action, clipChannel, KRT_CODE_WHOLE_OBJECT));
    EXPECT_FALSE(LinksAnimation(action, command, KRT_CODE_WHOLE_OBJECT));
    // The refused object was itself a channel. Both channels still hold the clip from the accepted
    // binding, so a failed link does not undo an earlier one.
    EXPECT_EQ(clipChannel->GetClip(), clip);
    EXPECT_EQ(command->GetCurrentClip(), clip);
    auto unbound = std::make_shared<KRT_ClipChannel>();
    EXPECT_FALSE(LinksAnimation(action, unbound, KRT_CODE_WHOLE_OBJECT));
    EXPECT_EQ(unbound->GetClip(), nullptr);
}

TEST_F(MediaChannelTest, DestinationsTheKindsCannotTakeAreRefused) {
    int field = 0;
    KRT_ClipChannel clipChannel;
    KRT_CommandChannel command;
    KRT_ActionChannel action;
    // The casts give the three pointers one common type, which the braced list needs for the loop.
    for (KRT_ChannelBase* channel : {static_cast<KRT_ChannelBase*>(&clipChannel),
                                     static_cast<KRT_ChannelBase*>(&command),
                                     static_cast<KRT_ChannelBase*>(&action)}) {
        m_error.GetLastErrorID();
        EXPECT_FALSE(channel->SetDestinationPointerToPrimitive(&field));
        EXPECT_EQ(m_error.GetLastErrorID(), 112u);
    }
    // A clip is refused here because the action channel has no use for one, with the same error
    // 112 as a pointer to a field.
    EXPECT_FALSE(action.SetDestinationPointerToObject(std::make_shared<KRT_Clip>()));
    EXPECT_EQ(m_error.GetLastErrorID(), 112u);
    EXPECT_EQ(field, 0);
}

} // namespace

} // namespace KRT_MediaChannels_test
