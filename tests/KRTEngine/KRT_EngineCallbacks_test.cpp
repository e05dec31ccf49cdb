// Callback records and message events. Records are read back by Python's json module.
#include "EngineTest.h"
#include "PythonOracle.h"
#include "RenderTestScene.h"

#include "UtfConverter.h"
#include "anim/KRT_Clip.h"
#include "output/KRT_RenderViewport.h"
#include "runtime/KRT_CallbackRecord.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace KRT_EngineCallbacks_test {

using quelm::test::EngineTest;
using quelm::test::RunPython;
using quelm::test::ToHex;

namespace {

using Members = std::vector<std::pair<std::string, std::wstring>>;

// What Python's json reads from each record: its member names in order and their values.
std::vector<Members> ParseWithPython(const std::vector<std::wstring>& records) {
    // Each record goes out as one line. A raw line feed left in a record would split it in two,
    // and json.loads would fail on the halves, so the line framing itself tests the escaping.
    std::string input;
    for (const auto& record : records)
        input += UtfConverter::ToUtf8(record) + "\n";
    // The split is on the line feed alone because splitlines would also break at other separators
    // a text may hold; [:-1] drops the empty piece after the last newline. The pairs hook keeps
    // order and duplicates, which a dict would lose. Values travel as hex, so spaces, NULs and
    // newlines in them cannot upset the word splitting below; names go as they are and must hold
    // neither a space nor '='.
    const std::string script =
        "import json, sys\n"
        "for line in sys.stdin.buffer.read().decode('utf-8').split('\\n')[:-1]:\n"
        "    pairs = json.loads(line, object_pairs_hook=list)\n"
        "    print(' '.join(k + '=' + v.encode('utf-32-le', 'surrogatepass').hex()\n"
        "                   for k, v in pairs))\n";
    std::istringstream lines(RunPython(script, input));
    std::vector<Members> parsed;
    std::string line;
    // A record without members prints an empty line and still yields an empty entry, so the result
    // stays index for index with the records.
    while (std::getline(lines, line)) {
        Members members;
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            // Hex digits hold no '=', so the first one ends the name. An empty value arrives as
            // "VarName=" and gives zero bytes and an empty string.
            const size_t equals = word.find('=');
            const std::string bytes = quelm::test::FromHex(word.substr(equals + 1));
            // Four bytes make one character: "7" arrives as 37000000 and becomes a single wchar_t.
            // This and the memcpy need a 32-bit little-endian wchar_t, matching utf-32-le in the
            // script.
            std::wstring value(bytes.size() / 4, L'\0');
            std::memcpy(value.data(), bytes.data(), bytes.size());
            members.emplace_back(word.substr(0, equals), value);
        }
        parsed.push_back(std::move(members));
    }
    return parsed;
}

std::wstring Repeat(const std::wstring& piece, size_t times) {
    std::wstring text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// What a record keeps of a text: its start.
std::wstring Kept(const std::wstring& text) {
    // The limit counts characters before escaping, and substr returns a shorter text whole. The
    // repeated text has 5 * 5000 = 25,000 characters; 16,384 is 3276 * 5 + 4, so its cut falls
    // right after a \x01, whose longer escape must still come out complete.
    return text.substr(0, KRT_CallbackRecord::MAX_TEXT_LENGTH);
}

// Texts from a page, a package or a log that must never break a record; the long ones keep
// their first 16,384 characters, whole (escapes are never cut).
const std::wstring kHostile[] = {
    L"plain",
    L"",
    L"quote \" backslash \\ slash / end",
    L"\"},\"Injected\":\"yes",
    L"line\nfeed\ttab\rreturn\x01\x1f",
    std::wstring(L"nul\0inside", 10),
    L"\u00e9\u4e2d\U0001F600",
    L"</script><!--",
    Repeat(L"a\"/\x01\u00e9", 5000),
    std::wstring(16384, L'z') + L"!",
};

// Adds nothing to EngineTest; it only gives these tests a suite name of their own.
class KRT_EngineCallbacks : public EngineTest {};

// Sends each hostile text through seven calls, drains the histories and compares what Python reads
// with the expected members. There is a single window with a single viewport, so each call leaves
// exactly one record; a second window would multiply some of them.
TEST_F(KRT_EngineCallbacks, EveryRecordReadsBackWithItsMembersInOrder) {
    AddWindow(3, 64, 64, 1);
    Show(3, 0, 7, 1);
    Commit();
    auto scene = std::make_shared<KRT_Scene>();
    auto player = std::make_shared<quelm::test::ScenePlayer>();
    player->Id(4242);
    player->m_scenes = {scene};
    // CallTimelineTrigger finds its records through the layers that show the scene, so the player
    // must be in place before the loop. Its id comes back as PlayableID.
    m_engine->GetViewport(3, 0)->SetPlayableObject(0, player);

    for (const std::wstring& text : kHostile) {
        m_engine->SetVariableValue(7, 1, text, text);
        m_engine->SetServerCommand(7, 1, text);
        m_engine->SetPublish(7, 1, 2, text, text);
        m_engine->CallUserScript(3, text, text);
        m_engine->CallTimelineTrigger(scene, text, text, text);
        m_engine->PostCBMessage(1, 104, 0, text);
        m_engine->PostCBMessage(2, -3, 0, text);
    }
    std::vector<std::wstring> records;
    struct Reader {
        std::wstring (KRT_Engine::*front)() const;
        void (KRT_Engine::*pop)();
    };
    // The order of this table is the order of the collected records, and the expected list below
    // has to follow it. Error and status messages share the last history.
    const Reader readers[] = {
        {&KRT_Engine::GetVariableHistoryFront, &KRT_Engine::PopVariableHistory},
        {&KRT_Engine::GetServerCommandHistoryFront, &KRT_Engine::PopServerCommandHistory},
        {&KRT_Engine::GetPublishHistoryFront, &KRT_Engine::PopPublishHistory},
        {&KRT_Engine::GetJScriptCallByLuaFront, &KRT_Engine::PopJScriptCallByLuaHistory},
        {&KRT_Engine::GetTimelineHistoryFront, &KRT_Engine::PopTimelineHistory},
        {&KRT_Engine::GetLastErrorFront, &KRT_Engine::PopLastErrorHistory},
    };
    // An empty front means the history is empty. That works as an end mark here because even an
    // empty text is wrapped in a JSON object, so no record in these histories is itself empty.
    for (const Reader& reader : readers) {
        for (std::wstring front = (m_engine.get()->*reader.front)(); !front.empty();
             front = (m_engine.get()->*reader.front)()) {
            records.push_back(front);
            (m_engine.get()->*reader.pop)();
        }
    }

    // Grouped by history, not by call: all variable records first, then all server commands, and
    // so on. Within a group the texts keep their order in kHostile.
    std::vector<Members> expected;
    for (const std::wstring& text : kHostile)
        expected.push_back({{"StationID", L"7"},
                            {"ChannelID", L"1"},
                            {"VarName", Kept(text)},
                            {"VarValue", Kept(text)}});
    for (const std::wstring& text : kHostile)
        expected.push_back(
            {{"StationID", L"7"}, {"ChannelID", L"1"}, {"CommandString", Kept(text)}});
    for (const std::wstring& text : kHostile)
        expected.push_back({{"StationID", L"7"},
                            {"ChannelID", L"1"},
                            {"Layer", L"2"},
                            {"URL", Kept(text)},
                            {"Param", Kept(text)}});
    for (const std::wstring& text : kHostile)
        expected.push_back({{"FunctionName", Kept(text)}, {"Param", Kept(text)}});
    for (const std::wstring& text : kHostile)
        expected.push_back({{"PlayableID", L"4242"},
                            {"DirectorName", Kept(text)},
                            {"TagName", Kept(text)},
                            {"Param", Kept(text)}});
    // Both message groups land in one history in the order they were posted, so for each text the
    // error record is followed by its status record.
    for (const std::wstring& text : kHostile) {
        expected.push_back(
            {{"ErrorCode", L"104"}, {"ErrorString", L"CRC32 Error"}, {"AddString", Kept(text)}});
        expected.push_back({{"StatusCode", L"-3"}, {"LogString", Kept(text)}});
    }
    // Ten texts times seven calls make 70 records. Both sizes are asserted, not just expected,
    // because the loop below indexes all three lists with the same i.
    ASSERT_EQ(records.size(), expected.size());
    const std::vector<Members> parsed = ParseWithPython(records);
    ASSERT_EQ(parsed.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(parsed[i], expected[i]) << "record " << i << ": " << UtfConverter::ToUtf8(records[i]);
}

// Compares the raw text because a JSON reader turns "\/" and "/" into the same character and could
// not tell Add from AddSlashEscaped. Numbers are written as quoted strings; 4294967295 would come
// out as -1 if it passed through a signed 32-bit type.
TEST(KRT_CallbackRecord, EscapedMembersKeepTheBackslashBeforeASlash) {
    const std::wstring record = KRT_CallbackRecord()
                                    .Add("VarName", L"a/b")
                                    .AddSlashEscaped("VarValue", L"http://x/\"y\"")
                                    .Add("Count", static_cast<uint32_t>(4294967295u))
                                    .Add("Code", static_cast<int32_t>(-5))
                                    .Text();
    EXPECT_EQ(record,
              L"{\"VarName\":\"a/b\",\"VarValue\":\"http:\\/\\/x\\/\\\"y\\\"\",\"Count\":\"4294967295\","
              L"\"Code\":\"-5\"}");
    EXPECT_EQ(KRT_CallbackRecord().Text(), L"{}");
}

// 0xD800 is a lone surrogate and 0x110000 is one past the last code point, 0x10FFFF. Each becomes
// one U+FFFD, so the length stays 3. The strict UTF-8 decoding in the script would reject either
// one if it were encoded as it stands.
TEST(KRT_CallbackRecord, CharactersOutsideUnicodeBecomeReplacementCharacters) {
    const std::wstring record =
        KRT_CallbackRecord().Add("V", std::wstring(L"a") + wchar_t(0xD800) + wchar_t(0x110000)).Text();
    const std::vector<Members> parsed = ParseWithPython({record});
    ASSERT_EQ(parsed.size(), 1u);
    EXPECT_EQ(parsed[0], (Members{{"V", L"a\uFFFD\uFFFD"}}));
}

// Window 1 shows the channel in two viewports, window 2 in one, and window 3 shows another
// station. The count goes by window, not by viewport: two records and two events, not three.
TEST_F(KRT_EngineCallbacks, AVariableChangeReachesEveryWindowShowingTheChannelOnce) {
    AddWindow(1, 64, 64, 2);
    AddWindow(2, 64, 64, 1);
    AddWindow(3, 64, 64, 1);
    Show(1, 0, 7, 1);
    Show(1, 1, 7, 1);
    Show(2, 0, 7, 1);
    Show(3, 0, 8, 1);
    Commit();
    m_engine->SetVariableValue(7, 1, L"score", L"10");
    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"score"), L"10");
    const std::wstring record = L"{\"StationID\":\"7\",\"ChannelID\":\"1\",\"VarName\":\"score\","
                                L"\"VarValue\":\"10\"}";
    EXPECT_EQ(m_engine->GetHistory().size(EngineHistory::HISTORY_VARIABLE), 2u);
    EXPECT_EQ(m_engine->GetVariableHistoryFront(), record);
    m_engine->PopVariableHistory();
    EXPECT_EQ(m_engine->GetVariableHistoryFront(), record);
    m_engine->PopVariableHistory();
    EXPECT_TRUE(m_engine->IsVariableHistoryEmpty());
    // Events are kept apart from the records: both records have been popped by now, yet each
    // window still has its event. The second read for window 1 proves that its two viewports did
    // not post twice.
    EXPECT_EQ(m_engine->GetNextMessageEvent(1), L"WM_KRT_VARCHANGE");
    EXPECT_EQ(m_engine->GetNextMessageEvent(1), L"");
    EXPECT_EQ(m_engine->GetNextMessageEvent(2), L"WM_KRT_VARCHANGE");
    EXPECT_EQ(m_engine->GetNextMessageEvent(3), L"");
}

// Channel 2 of station 7 and station 9 are shown nowhere. The calls that return a status give -4,
// and the variable is not even stored, so it reads back empty. The last call repeats the command
// on the channel that is shown, to prove that the channel alone made the difference.
TEST_F(KRT_EngineCallbacks, AnUnregisteredChannelGetsNoRecordAndNoEvent) {
    AddWindow(1, 64, 64, 1);
    Show(1, 0, 7, 1);
    Commit();
    EXPECT_EQ(m_engine->SetServerCommand(7, 2, L"go"), -4);
    EXPECT_EQ(m_engine->SetPublish(9, 1, 0, L"u", L"p"), -4);
    m_engine->SetVariableValue(7, 2, L"v", L"1");
    EXPECT_EQ(m_engine->GetVariableValue(7, 2, L"v"), L"");
    EXPECT_TRUE(m_engine->IsServerCommandHistoryEmpty());
    EXPECT_TRUE(m_engine->IsPublishHistoryEmpty());
    EXPECT_TRUE(m_engine->IsVariableHistoryEmpty());
    EXPECT_EQ(m_engine->GetMessageEvents().Size(), 0u);
    EXPECT_EQ(m_engine->SetServerCommand(7, 1, L"go"), 1);
    EXPECT_EQ(m_engine->GetNextMessageEvent(1), L"WM_KRT_SRVCMD");
}

TEST_F(KRT_EngineCallbacks, ErrorAndStatusRecordsArePostedOncePerWindow) {
    m_engine->PostCBMessage(1, 104, 0, L"nobody");
    EXPECT_TRUE(m_engine->IsLastErrorHistoryEmpty()) << "no window, no record";
    // These windows have no viewports: error records go by window and need nothing to be shown.
    // Two windows give two equal records, which is why every check below is followed by two pops.
    AddWindow(1, 64, 64, 0);
    AddWindow(2, 64, 64, 0);
    m_engine->PostCBMessage(1, 104, 99, L"file");
    EXPECT_EQ(m_engine->GetHistory().size(EngineHistory::HISTORY_LAST_ERROR), 2u);
    EXPECT_EQ(m_engine->GetLastErrorFront(),
              L"{\"ErrorCode\":\"104\",\"ErrorString\":\"CRC32 Error\",\"AddString\":\"file\"}");
    m_engine->PopLastErrorHistory();
    m_engine->PopLastErrorHistory();
    // A code without a known text still leaves a record, with an empty ErrorString.
    m_engine->PostCBMessage(1, 99999, 0, L"x");
    EXPECT_EQ(m_engine->GetLastErrorFront(),
              L"{\"ErrorCode\":\"99999\",\"ErrorString\":\"\",\"AddString\":\"x\"}");
    m_engine->PopLastErrorHistory();
    m_engine->PopLastErrorHistory();
    // Group 3 stores the text itself, with no JSON around it and the quote left unescaped.
    m_engine->PostCBMessage(3, 1, 0, L"as it is \"");
    EXPECT_EQ(m_engine->GetLastErrorFront(), L"as it is \"");
    EXPECT_EQ(m_engine->GetMessageEvents().Size(), 0u) << "no event for these records";
}

// No window is added: an event is filed under whatever handle it is posted with, negative ones
// included. Handle 12 is read before the older event of handle 5, so a read must skip other
// handles' events without losing them, and 7 must not match -7.
TEST_F(KRT_EngineCallbacks, MessageEventsAreTakenPerWindowInOrder) {
    m_engine->PostMessageEvent(5, L"WM_KRT_VARCHANGE");
    m_engine->PostMessageEvent(12, L"WM_KRT_TIMELINE");
    m_engine->PostMessageEvent(-7, L"WM_KRT_SRVCMD");
    m_engine->PostMessageEvent(12, L"WM_KRT_PUBLISH");
    struct Case {
        int handle;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {12, L"WM_KRT_TIMELINE"}, {12, L"WM_KRT_PUBLISH"}, {12, L""},   {7, L""},
        {-7, L"WM_KRT_SRVCMD"},   {5, L"WM_KRT_VARCHANGE"}, {5, L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_engine->GetNextMessageEvent(c.handle), c.expected) << "handle " << c.handle;
}

// The player holds the scene as its second one and sits in three layers: two viewports of window 1
// and one of window 2. Triggers count by layer, so window 1 gets two records and two events,
// unlike a variable change, which counts by window.
TEST_F(KRT_EngineCallbacks, TimelineTriggersAndScriptCallsFollowTheLayersShowingTheScene) {
    AddWindow(1, 64, 64, 2);
    AddWindow(2, 64, 64, 1);
    auto scene = std::make_shared<KRT_Scene>();
    auto other = std::make_shared<KRT_Scene>();
    auto player = std::make_shared<quelm::test::ScenePlayer>();
    player->Id(9);
    player->m_scenes = {other, scene};
    m_engine->GetViewport(1, 0)->SetPlayableObject(0, player);
    m_engine->GetViewport(1, 1)->SetPlayableObject(2, player);
    m_engine->GetViewport(2, 0)->SetPlayableObject(1, player);

    m_engine->CallTimelineTrigger(scene, L"Main", L"end", L"p");
    EXPECT_EQ(m_engine->GetHistory().size(EngineHistory::HISTORY_TIMELINE), 3u);
    EXPECT_EQ(m_engine->GetTimelineHistoryFront(),
              L"{\"PlayableID\":\"9\",\"DirectorName\":\"Main\",\"TagName\":\"end\",\"Param\":\"p\"}");
    EXPECT_EQ(m_engine->GetNextMessageEvent(1), L"WM_KRT_TIMELINE");
    EXPECT_EQ(m_engine->GetNextMessageEvent(1), L"WM_KRT_TIMELINE");
    EXPECT_EQ(m_engine->GetNextMessageEvent(2), L"WM_KRT_TIMELINE");
    // A null scene and a scene that no layer shows are both ignored, so the count stays at 3.
    m_engine->CallTimelineTrigger(nullptr, L"Main", L"end", L"p");
    m_engine->CallTimelineTrigger(std::make_shared<KRT_Scene>(), L"Main", L"end", L"p");
    EXPECT_EQ(m_engine->GetHistory().size(EngineHistory::HISTORY_TIMELINE), 3u);

    // The three timeline events were all taken above, so an event queue of size 0 afterwards shows
    // that this call posted nothing.
    m_engine->CallUserScript(scene, L"f", L"x");
    EXPECT_EQ(m_engine->GetHistory().size(EngineHistory::HISTORY_JSCRIPT_CALL_BY_LUA), 3u);
    EXPECT_EQ(m_engine->GetMessageEvents().Size(), 0u) << "the scene variant posts no event";
    m_engine->CallUserScript(44, L"f", L"x");
    EXPECT_EQ(m_engine->GetNextMessageEvent(44), L"WM_KRT_USER_SCRIPT") << "with or without a window";
}

// The variable records and events belong to a window and go with it. The error message left one
// record for each of the two windows, but those carry no owner, so both outlive window 1.
TEST_F(KRT_EngineCallbacks, TheRecordsOfARemovedWindowLeaveWithIt) {
    AddWindow(1, 64, 64, 1);
    AddWindow(2, 64, 64, 1);
    Show(1, 0, 7, 1);
    Show(2, 0, 7, 1);
    Commit();
    m_engine->SetVariableValue(7, 1, L"a", L"1");
    m_engine->PostCBMessage(2, 1, 0, L"kept");
    m_engine->RemoveRenderWindow(1);
    EXPECT_EQ(m_engine->GetHistory().size(EngineHistory::HISTORY_VARIABLE), 1u);
    EXPECT_EQ(m_engine->GetNextMessageEvent(1), L"");
    EXPECT_EQ(m_engine->GetNextMessageEvent(2), L"WM_KRT_VARCHANGE");
    EXPECT_EQ(m_engine->GetHistory().size(EngineHistory::HISTORY_LAST_ERROR), 2u)
        << "records of no window stay";
}

TEST_F(KRT_EngineCallbacks, AGroupKeepsItsNewestRecordsAndCountsWhatItDropped) {
    AddWindow(1, 64, 64, 0);
    const size_t extra = 6;
    // Record i holds the text i, so after the six oldest are dropped the front reads "6", the same
    // number as the dropped count.
    for (size_t i = 0; i < EngineHistory::MAX_RECORDS + extra; ++i)
        m_engine->PostCBMessage(3, 0, 0, std::to_wstring(i));
    EngineHistory& history = m_engine->GetHistory();
    EXPECT_EQ(history.size(EngineHistory::HISTORY_LAST_ERROR), EngineHistory::MAX_RECORDS);
    EXPECT_EQ(history.GetDroppedCount(EngineHistory::HISTORY_LAST_ERROR), extra);
    EXPECT_EQ(m_engine->GetLastErrorFront(), std::to_wstring(extra));
    EXPECT_EQ(history.GetDroppedCount(EngineHistory::HISTORY_VARIABLE), 0u);

    // Each event has a handle of its own, so the limit must hold for all handles together. Two too
    // many push out those of handles 0 and 1, and handle 2 becomes the oldest.
    for (size_t i = 0; i < KRT_MessageEvents::MAX_EVENTS + 2; ++i)
        m_engine->PostMessageEvent(static_cast<int>(i), L"E");
    EXPECT_EQ(m_engine->GetMessageEvents().Size(), KRT_MessageEvents::MAX_EVENTS);
    EXPECT_EQ(m_engine->GetMessageEvents().GetDroppedCount(), 2u);
    EXPECT_EQ(m_engine->GetNextMessageEvent(0), L"") << "the oldest went";
    EXPECT_EQ(m_engine->GetNextMessageEvent(2), L"E");
}

TEST_F(KRT_EngineCallbacks, AGroupKeepsAtMostItsBytesAndTextsWithoutARecordAreCut) {
    AddWindow(1, 64, 64, 0);
    EngineHistory& history = m_engine->GetHistory();
    // Plain texts (group 3 and the other kinds of group 2) keep their start too.
    m_engine->PostCBMessage(3, 0, 0, std::wstring(100000, L'p'));
    m_engine->PushCallbackInteractivityObject(std::wstring(100000, L'n'));
    EXPECT_EQ(m_engine->GetLastErrorFront(), Kept(std::wstring(100000, L'p')));
    EXPECT_EQ(m_engine->GetCallbackInteractivityObject(), Kept(std::wstring(100000, L'n')));

    // Records of 256 Ki characters (1 MiB each) pushed straight into a group: the newest
    // that fit in MAX_BYTES stay; one larger than a whole group never enters.
    const size_t length = size_t{1} << 18;
    // The index in front tells the records apart, so the front shows which ones were dropped.
    const auto record = [length](size_t i) {
        return std::to_wstring(i) + std::wstring(length, L'r');
    };
    for (size_t i = 0; i < 20; ++i)
        history.push_log(EngineHistory::HISTORY_TIMELINE, record(i));
    const size_t kept = history.size(EngineHistory::HISTORY_TIMELINE);
    EXPECT_LE(history.bytes(EngineHistory::HISTORY_TIMELINE), EngineHistory::MAX_BYTES);
    // The 100 bytes leave room for the index digits, at most 8 bytes, and for any fixed cost per
    // record. They matter when the limit is a whole number of MiB: 16 MiB, for instance, would
    // hold 15 such records, not 16.
    EXPECT_EQ(kept, EngineHistory::MAX_BYTES / (length * sizeof(wchar_t) + 100));
    EXPECT_EQ(history.GetDroppedCount(EngineHistory::HISTORY_TIMELINE), 20 - kept);
    EXPECT_EQ(m_engine->GetTimelineHistoryFront(), record(20 - kept));
    // The text alone takes up the whole limit. The record is refused before anything is evicted,
    // so the size stays the same, yet it counts as dropped: 20 - kept becomes 21 - kept.
    history.push_log(EngineHistory::HISTORY_TIMELINE,
                     std::wstring(EngineHistory::MAX_BYTES / sizeof(wchar_t), L'x'));
    EXPECT_EQ(history.size(EngineHistory::HISTORY_TIMELINE), kept);
    EXPECT_EQ(history.GetDroppedCount(EngineHistory::HISTORY_TIMELINE), 21 - kept);

    // What leaves a group gives its bytes back, however it leaves.
    m_engine->PopTimelineHistory();
    // Three ways out are tried: a pop, a take by window and the removal of the window. The loop
    // then pops the records that have no window. A path that forgot to subtract its bytes would
    // leave the total above 0 on an empty group.
    history.push_log(EngineHistory::HISTORY_TIMELINE, L"small", 1);
    EXPECT_TRUE(history.take_window_log(EngineHistory::HISTORY_TIMELINE, 1));
    history.push_log(EngineHistory::HISTORY_TIMELINE, L"of window 1", 1);
    m_engine->RemoveRenderWindow(1);
    while (!m_engine->IsTimelineHistoryEmpty())
        m_engine->PopTimelineHistory();
    EXPECT_EQ(history.bytes(EngineHistory::HISTORY_TIMELINE), 0u);
}

// Without a window nothing is recorded. With two there is still a single record, unlike error
// messages, which leave one per window. The null call at the end shows that metadata without a
// source leaves no record even though windows exist.
TEST_F(KRT_EngineCallbacks, VideoStatusRecordsNeedAWindow) {
    auto clip = std::make_shared<KRT_Clip>();
    m_engine->PostVideoStatus(clip, L"http://v/1", L"END_OF_MEDIA");
    EXPECT_TRUE(m_engine->IsVideoStatusHistoryEmpty());
    AddWindow(1, 64, 64, 0);
    AddWindow(2, 64, 64, 0);
    m_engine->PostVideoStatus(clip, L"http://v/1", L"END_OF_MEDIA");
    EXPECT_EQ(m_engine->GetHistory().size(EngineHistory::HISTORY_VIDEO_STATUS), 1u) << "once";
    EXPECT_EQ(m_engine->GetVideoStatusHistoryFront(),
              L"{\"PlayableID\":\"0\",\"VideoURL\":\"http://v/1\",\"VideoStatus\":\"END_OF_MEDIA\"}");
    EXPECT_EQ(m_engine->GetMessageEvents().Size(), 0u);
    m_engine->FireDecoderMetadata(nullptr, "data");
    EXPECT_TRUE(m_engine->IsDecoderMetadataHistoryEmpty());
}

} // namespace

} // namespace KRT_EngineCallbacks_test
