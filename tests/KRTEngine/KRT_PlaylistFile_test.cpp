/*
 * Loads playlist XML from a temporary directory and checks what KRT_Playlist makes of it: the
 * return code, the settings, the download plan and the ids handed to the controller. String
 * helpers build the XML, the fixture writes it to one path and loads it, and tests that need an
 * unused playlist construct another and load from that path too. LoadXMLData answers 1 for a file
 * it takes and -1 for one it refuses. The last test uses no file and drives KRT_PlaylistTimeline
 * directly.
 */
#include "HeapPeak.h"
#include "PlaylistTestSupport.h"
#include "PythonOracle.h"
#include "TempDir.h"
#include "playback/KRT_Playlist.h"
#include "playback/KRT_PlaylistTimeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace KRT_PlaylistFile_test {

using quelm::test::FakeController;
using quelm::test::PlaylistXmlText;
using quelm::test::RecordingItem;
using quelm::test::RunPython;
using quelm::test::TempDir;
using quelm::test::WritePlaylistFile;
using quelm::test::WriteUtf8Playlist;

namespace {

// Declares two scenes and two videos, so tests can tell the first from the second. An id outside
// a, b, v and w, such as "zz", serves as an undeclared one.
const char* kDeclaration =
    "<Declaration><Scenes>"
    "<Scene id=\"a\" url=\"http://127.0.0.1/a.krt\"/>"
    "<Scene id=\"b\" url=\"http://127.0.0.1/b.krt\"/>"
    "</Scenes><Videos>"
    "<Video id=\"v\" url=\"http://127.0.0.1/v.mp4\"/>"
    "<Video id=\"w\" url=\"http://127.0.0.1/w.mp4\"/>"
    "</Videos></Declaration>\n";

// This and the next helpers paste their arguments into the XML unescaped and unchecked, which lets
// tests pass malformed numbers or entity references.
std::string Track(const std::string& id, const std::string& items) {
    return "<Track id=\"" + id + "\">" + items + "</Track>";
}
std::string Item(const std::string& start, const std::string& end, const std::string& scene = "a") {
    return "<TrackInfo start=\"" + start + "\" end=\"" + end + "\" sceneid=\"" + scene + "\"/>";
}
std::string Video(const std::string& start, const std::string& end, const std::string& video = "v") {
    return "<VideoInfo start=\"" + start + "\" end=\"" + end + "\" videoid=\"" + video + "\"/>";
}
std::string Input(const std::string& number, const std::string& items) {
    return "<VideoInput input=\"" + number + "\">" + items + "</VideoInput>";
}
// The attributes argument replaces the default as a whole, so a caller that adds Loop or Preload
// has to repeat Duration. The VideoInputs element is left out when there are no inputs.
std::string Standard(const std::string& tracks, const std::string& inputs = "",
                     const std::string& attributes = "Duration=\"30\"") {
    return PlaylistXmlText(attributes, std::string(kDeclaration) + "<Tracks>" + tracks + "</Tracks>" +
                                           (inputs.empty() ? "" : "<VideoInputs>" + inputs + "</VideoInputs>"));
}

// GoogleTest builds a new fixture for each test, so each starts with an empty directory and a
// playlist that has loaded nothing.
class PlaylistFile : public ::testing::Test {
protected:
    // Overwrites the file of any earlier load. The false means the preload time is not overridden,
    // so the 0.0f has no effect.
    int Load(const std::string& xml) {
        WriteUtf8Playlist(Path(), xml);
        return m_playlist.LoadXMLData(Path().wstring(), false, 0.0f);
    }
    // The file written by Python's codec of that name.
    int LoadEncoded(const std::string& xml, const std::string& codec, bool bom) {
        WritePlaylistFile(Path(), xml, codec, bom);
        return m_playlist.LoadXMLData(Path().wstring(), false, 0.0f);
    }
    std::filesystem::path Path() const { return m_dir.path() / "list.xml"; }
    // Returns the keys in the order of the plan, for the given playing time.
    std::vector<std::wstring> DownloadKeys(float time) {
        std::vector<PlaylistObjectUsageData*> list;
        m_playlist.GetDownloadFileList(&list, time);
        std::vector<std::wstring> keys;
        for (const PlaylistObjectUsageData* record : list)
            keys.push_back(record->m_strKey);
        return keys;
    }

    TempDir m_dir;
    KRT_Playlist m_playlist{7, 1234};
};

// The codec name is one that Python knows, since Python writes the file.
struct EncodingCase {
    const char* m_szCodec;
    bool m_bBom;
};

class PlaylistEncoding : public PlaylistFile, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(PlaylistEncoding, ReadsTheSameProgrammeInEveryEncoding) {
    // The text holds characters of two, three and four bytes in UTF-8. The last of them needs a
    // surrogate pair in UTF-16, so a reader that took single 16-bit units as characters would get
    // the url wrong.
    const std::string xml = PlaylistXmlText(
        "version=\"1.0-\xc3\xa9\" Loop=\"true\" Duration=\"30.5\" Preload=\"-1\"",
        "<Declaration><Scenes>"
        "<Scene id=\"\xc3\xa9t\xc3\xa9\" url=\"http://127.0.0.1/\xe2\x82\xac/\xf0\x9f\x98\x80.krt\"/>"
        "</Scenes></Declaration>"
        "<Tracks><Track id=\"3\"><TrackInfo start=\"0\" end=\"5\" sceneid=\"\xc3\xa9t\xc3\xa9\"/></Track>"
        "<Track id=\"4\"/></Tracks>");
    ASSERT_EQ(1, LoadEncoded(xml, GetParam().m_szCodec, GetParam().m_bBom));
    EXPECT_EQ(L"1.0-\u00e9", m_playlist.GetVersion());
    EXPECT_TRUE(m_playlist.IsLooping());
    EXPECT_FLOAT_EQ(30.5f, m_playlist.GetDuration());
    // The second track has no items and still counts.
    EXPECT_EQ(2u, m_playlist.GetTrackCount());
    std::vector<PlaylistObjectUsageData*> list;
    m_playlist.GetDownloadFileList(&list, 0.0f);
    ASSERT_EQ(1u, list.size());
    // Scene keys are the declared id with "s_" in front.
    EXPECT_EQ(L"s_\u00e9t\u00e9", list[0]->m_strKey);
    EXPECT_EQ(L"http://127.0.0.1/\u20ac/\U0001F600.krt", list[0]->m_strUrl);
}

// The last case is UTF-16 without a byte order mark, where the encoding has to be found from the
// content itself.
INSTANTIATE_TEST_SUITE_P(Codecs, PlaylistEncoding,
                         ::testing::Values(EncodingCase{"utf-8", false}, EncodingCase{"utf-8", true},
                                           EncodingCase{"utf-16-le", true},
                                           EncodingCase{"utf-16-be", true},
                                           EncodingCase{"utf-16-le", false}));

// The expected ids are computed independently with Python's zlib and compared as text, one line of
// location and object id per call.
TEST_F(PlaylistFile, ItemIdsAreTheRunningHashOfUrlWindowAndKeyAsZlibComputesThem) {
    FakeController controller;
    m_playlist.SetHwnd(-5);
    ASSERT_EQ(1, Load(Standard(Track("1", Item("0", "5", "a") + Item("6", "9", "b")))));
    m_playlist.ExecuteDownload(0.0f);
    const std::vector<FakeController::Call> calls = controller.Calls();
    // Scene b starts at 6 but is requested at time 0 as well, because a playlist without a Preload
    // attribute uses -1, which sets no limit on how far ahead it loads.
    ASSERT_EQ(2u, calls.size());

    std::ostringstream ours;
    for (const FakeController::Call& call : calls)
        ours << call.m_uiLocation << " " << call.m_uiObject << "\n";
    // zlib inverts the CRC at the end, and the XOR with 0xFFFFFFFF undoes that to give the running
    // value. The location hashes the url and then the window value -5 as a signed 32-bit integer.
    // The object id hashes a zero word, that location and the key, so it depends on the url and
    // window too. Text is hashed as UTF-32 little-endian, four bytes per character.
    const std::string expected = RunPython(R"(
import struct, zlib
def running(data):
    return zlib.crc32(data) ^ 0xFFFFFFFF
for scene in ('a', 'b'):
    url = 'http://127.0.0.1/%s.krt' % scene
    location = running(url.encode('utf-32-le') + struct.pack('<i', -5))
    key = 's_' + scene
    print(location, running(struct.pack('<II', 0, location) + key.encode('utf-32-le')))
)");
    EXPECT_EQ(expected, ours.str());

    // The track event carries the same id: the item reported under it is shown.
    auto item = std::make_shared<RecordingItem>(calls[0].m_uiObject);
    // The item carries the object id of the first call, for scene a. Time 1.0 lies within its span
    // of 0 to 5 on track 1, so Show must make it the current object there.
    m_playlist.ReportFinishLoadScene(item);
    m_playlist.Show(1.0f);
    EXPECT_EQ(item, m_playlist.GetCurrentPlayableObject(1));
}

// One file and the code its load must return; the name identifies the case in a failure message.
struct RuleCase {
    const char* m_szName;
    std::string m_strXml;
    int m_iExpected;
};

// Most refusals sit next to an accepted neighbour that marks the border of the rule. Spans may
// touch but not overlap: 0-5 with 5-8 loads, 0-5 with 4-8 does not. Items of a track have to be
// listed in time order, while videos of an input may come in any order. A repeated track id or
// input number is refused when both carry items and accepted when both are empty.
std::vector<RuleCase> RuleCases() {
    // The smallest valid track, reused so that a case differs from a valid file in the one thing
    // it is about.
    const std::string one = Track("1", Item("0", "5"));
    return {
        {"valid", Standard(one), 1},
        {"duration missing", Standard(one, "", ""), -1},
        {"duration zero", Standard(one, "", "Duration=\"0\""), -1},
        {"duration negative", Standard(one, "", "Duration=\"-30\""), -1},
        {"duration not a number", Standard(one, "", "Duration=\"NaN\""), -1},
        {"duration infinite", Standard(one, "", "Duration=\"inf\""), -1},
        {"duration with trailing text", Standard(one, "", "Duration=\"12abc\""), 1},
        {"two empty tracks with one id", Standard(one + Track("2", "") + Track("2", "")), 1},
        {"two tracks with items and one id", Standard(one + Track("1", Item("0", "5"))), -1},
        {"items end to start", Standard(Track("1", Item("0", "5") + Item("5", "8"))), 1},
        {"items overlapping", Standard(Track("1", Item("0", "5") + Item("4", "8"))), -1},
        {"item ending before it starts", Standard(Track("1", Item("3", "2"))), -1},
        {"item of no length", Standard(Track("1", Item("3", "3"))), -1},
        {"first item before 0", Standard(Track("1", Item("-1", "2"))), -1},
        {"item start missing", Standard(Track("1", "<TrackInfo end=\"5\" sceneid=\"a\"/>")), -1},
        {"item scene missing", Standard(Track("1", "<TrackInfo start=\"0\" end=\"5\"/>")), -1},
        {"item of an undeclared scene", Standard(Track("1", Item("0", "5", "zz"))), -1},
        {"track id missing", Standard("<Track>" + Item("0", "5") + "</Track>"), -1},
        {"no track", Standard(""), -1},
        {"videos out of order", Standard(one, Input("1", Video("5", "8") + Video("0", "3"))), 1},
        {"videos overlapping the first", Standard(one, Input("1", Video("0", "5") + Video("4", "8"))), -1},
        {"videos overlapping a later one",
         Standard(one, Input("1", Video("0", "2") + Video("5", "8") + Video("4", "6"))), -1},
        {"video covering another", Standard(one, Input("1", Video("3", "4") + Video("2", "6"))), -1},
        {"video of an undeclared video", Standard(one, Input("1", Video("0", "5", "zz"))), -1},
        {"input 0", Standard(one, Input("0", Video("0", "5"))), -1},
        {"input 5", Standard(one, Input("5", Video("0", "5"))), -1},
        {"input 4", Standard(one, Input("4", Video("0", "5"))), 1},
        {"input twice", Standard(one, Input("2", Video("0", "5")) + Input("2", Video("6", "7"))), -1},
        {"input twice without items", Standard(one, Input("2", "") + Input("2", "")), 1},
        {"scene declared twice",
         PlaylistXmlText("Duration=\"30\"",
                         "<Declaration><Scenes><Scene id=\"a\" url=\"x\"/><Scene id=\"a\" url=\"y\"/>"
                         "</Scenes></Declaration><Tracks>" + one + "</Tracks>"), -1},
        {"scene without url",
         PlaylistXmlText("Duration=\"30\"", "<Declaration><Scenes><Scene id=\"a\"/></Scenes></Declaration>"
                                            "<Tracks>" + one + "</Tracks>"), -1},
        {"no declaration", PlaylistXmlText("Duration=\"30\"", "<Tracks>" + one + "</Tracks>"), -1},
        {"scenes without a scene",
         PlaylistXmlText("Duration=\"30\"", "<Declaration><Scenes/></Declaration><Tracks>" + one + "</Tracks>"), -1},
        {"names in other letter cases",
         "<PLAYLIST DURATION=\"30\"><declaration><SCENES><scene ID=\"a\" URL=\"x\"/></SCENES></declaration>"
         "<tracks><TRACK Id=\"1\"><trackinfo START=\"0\" End=\"5\" SceneId=\"a\"/></TRACK></tracks></PLAYLIST>", 1},
        {"not well-formed", "<Playlist Duration=\"30\"><Declaration>", -1},
        {"another top element", "<Programme Duration=\"30\"/>", -1},
        {"empty file", "", -1},
    };
}

TEST_F(PlaylistFile, AppliesTheRulesOfTheFormat) {
    for (const RuleCase& rule : RuleCases()) {
        // A new playlist for each case keeps the result of one file from affecting the next.
        KRT_Playlist playlist(1, 0);
        WriteUtf8Playlist(Path(), rule.m_strXml);
        EXPECT_EQ(rule.m_iExpected, playlist.LoadXMLData(Path().wstring(), false, 0.0f)) << rule.m_szName;
    }
}

TEST_F(PlaylistFile, LoopsOnlyOnTheExactWordTrue) {
    // The value is compared with its letter case, unlike element and attribute names, which are
    // accepted in any case. Other values, the empty one included, still load and simply do not
    // loop.
    for (const char* value : {"true", "True", "TRUE", "1", "yes", ""}) {
        KRT_Playlist playlist(1, 0);
        WriteUtf8Playlist(Path(), Standard(Track("1", Item("0", "5")), "",
                                           "Duration=\"30\" Loop=\"" + std::string(value) + "\""));
        ASSERT_EQ(1, playlist.LoadXMLData(Path().wstring(), false, 0.0f)) << value;
        EXPECT_EQ(std::string(value) == "true", playlist.IsLooping()) << value;
    }
}

TEST_F(PlaylistFile, PreloadComesFromTheFileUnlessTheCallerOverridesIt) {
    // Scene b starts at 12 and the file asks for 10 seconds of preload. At time 0 the plan reaches
    // to 10 and holds only a; at 2.5 it reaches to 12.5 and includes b.
    const std::string tracks = Track("1", Item("0", "5", "a") + Item("12", "15", "b"));
    ASSERT_EQ(1, Load(Standard(tracks, "", "Duration=\"30\" Preload=\"10\"")));
    EXPECT_FLOAT_EQ(10.0f, m_playlist.GetPreloadTime());
    EXPECT_EQ(std::vector<std::wstring>{L"s_a"}, DownloadKeys(0.0f));
    EXPECT_EQ((std::vector<std::wstring>{L"s_a", L"s_b"}), DownloadKeys(2.5f));

    // The next two playlists read the file written above with its Preload of 10, so they have to
    // load before it is rewritten. An override wins over the file, and one that is not a number
    // becomes -1.
    KRT_Playlist overridden(2, 0);
    ASSERT_EQ(1, overridden.LoadXMLData(Path().wstring(), true, -1.0f));
    EXPECT_FLOAT_EQ(-1.0f, overridden.GetPreloadTime());
    KRT_Playlist notANumber(3, 0);
    ASSERT_EQ(1, notANumber.LoadXMLData(Path().wstring(), true, std::nanf("")));
    EXPECT_FLOAT_EQ(-1.0f, notANumber.GetPreloadTime());
    KRT_Playlist absent(4, 0);
    WriteUtf8Playlist(Path(), Standard(tracks));
    // The 5.0 is ignored because the override flag is false, so the missing attribute gives -1.
    ASSERT_EQ(1, absent.LoadXMLData(Path().wstring(), false, 5.0f));
    EXPECT_FLOAT_EQ(-1.0f, absent.GetPreloadTime());
}

TEST_F(PlaylistFile, PlansOneRecordPerSceneAtItsEarliestStartInTimeOrder) {
    // Scene a is used at 6 on track 2 and at 4 on track 1, so its record gets 4. Scene b is used
    // at 8 and at 0 and gets 0. Videos are planned together with scenes, under keys that begin
    // with "v_".
    ASSERT_EQ(1, Load(Standard(Track("2", Item("6", "7", "a") + Item("8", "9", "b")) +
                                   Track("1", Item("0", "1", "b") + Item("4", "5", "a")),
                               Input("1", Video("3", "4", "w") + Video("0", "1", "v")))));
    std::vector<PlaylistObjectUsageData*> list;
    m_playlist.GetDownloadFileList(&list, 0.0f);
    std::vector<std::pair<std::wstring, float>> plan;
    for (const PlaylistObjectUsageData* record : list)
        plan.emplace_back(record->m_strKey, record->m_fFirstUseTime);
    // Equal times keep key order.
    const std::vector<std::pair<std::wstring, float>> expected{
        {L"s_b", 0.0f}, {L"v_v", 0.0f}, {L"v_w", 3.0f}, {L"s_a", 4.0f}};
    EXPECT_EQ(expected, plan);
}

TEST_F(PlaylistFile, HostileFilesAreRefusedOrReadWithoutExpansion) {
    // Entities of a document type are never expanded: neither a nest of them nor one
    // that names a file.
    std::string laughs = "<!DOCTYPE Playlist [\n<!ENTITY lol \"lol\">\n";
    // Each level refers ten times to the one below, so expanding lol9 would give 10 to the power
    // of 9 copies of "lol", about three billion characters.
    for (int level = 1; level <= 9; ++level) {
        laughs += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&lol" + (level == 1 ? std::string() : std::to_string(level - 1)) + ";";
        laughs += "\">\n";
    }
    laughs += "<!ENTITY file SYSTEM \"file:///etc/passwd\">\n]>\n";
    const std::string body = PlaylistXmlText(
        "Duration=\"30\"",
        "<Declaration><Scenes><Scene id=\"a\" url=\"&lol9;\"/><Scene id=\"b\" url=\"&file;\"/>"
        "</Scenes></Declaration><Tracks><Track id=\"1\">" +
            Item("0", "5", "a") + Item("5", "6", "b") + "</Track></Tracks>");
    // The document type has to stand before the root element, so whatever the helper puts ahead of
    // <Playlist is cut off and the declarations take its place.
    ASSERT_EQ(1, Load(laughs + body.substr(body.find("<Playlist"))));
    std::vector<PlaylistObjectUsageData*> list;
    m_playlist.GetDownloadFileList(&list, 0.0f);
    ASSERT_EQ(2u, list.size());
    // Scene a starts at 0 and b at 5, which fixes their order in the list. The references come
    // through as literal text.
    EXPECT_EQ(L"&lol9;", list[0]->m_strUrl);
    EXPECT_EQ(L"&file;", list[1]->m_strUrl);
}

TEST_F(PlaylistFile, DeepNestingIsReadWithoutRecursion) {
    // A parser that called itself once per level would need 200000 nested stack frames here. The
    // elements are unknown to the format and stand beside a valid track, so the file still loads.
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    for (int i = 0; i < 200000; ++i)
        deep += "</a>";
    EXPECT_EQ(1, Load(Standard(Track("1", Item("0", "5")) + deep)));
}

TEST_F(PlaylistFile, HugeNumbersStayFinite) {
    // 1e999 is too large even for a double, and the track id exceeds 64 bits. Both are accepted,
    // unlike a Duration written as "inf" or "NaN", which is refused.
    ASSERT_EQ(1, Load(Standard(Track("99999999999999999999", Item("0", "1e999")), "",
                               "Duration=\"1e999\" Preload=\"-1e999\"")));
    EXPECT_TRUE(std::isfinite(m_playlist.GetDuration()));
    // A duration that fell back to 0 would have been refused, so the value has to saturate
    // upwards.
    EXPECT_GT(m_playlist.GetDuration(), 0.0f);
    EXPECT_TRUE(std::isfinite(m_playlist.GetPreloadTime()));
    // An item whose start and end both saturate has no length.
    KRT_Playlist saturated(2, 0);
    WriteUtf8Playlist(Path(), Standard(Track("1", Item("1e999", "2e999"))));
    EXPECT_EQ(-1, saturated.LoadXMLData(Path().wstring(), false, 0.0f));
}

TEST_F(PlaylistFile, TimelinesHaveABoundedNumberOfItems) {
    // Builds items of one second laid end to end. They touch without overlapping, so the count is
    // the only reason for a refusal.
    const auto items = [](unsigned count) {
        std::string text;
        for (unsigned i = 0; i < count; ++i)
            text += Item(std::to_string(i), std::to_string(i + 1));
        return text;
    };
    EXPECT_EQ(1, Load(Standard(Track("1", items(KRT_PlaylistTimeline::MAX_EVENTS)))));
    KRT_Playlist second(2, 0);
    WriteUtf8Playlist(Path(), Standard(Track("1", items(KRT_PlaylistTimeline::MAX_EVENTS + 1))));
    EXPECT_EQ(-1, second.LoadXMLData(Path().wstring(), false, 0.0f));
}

TEST_F(PlaylistFile, OversizedUnreadableAndBadlyEncodedFilesFailCleanly) {
    EXPECT_EQ(-1, m_playlist.LoadXMLData((m_dir.path() / "missing.xml").wstring(), false, 0.0f));
    // The path of a directory, which exists but cannot be read as a file.
    EXPECT_EQ(-1, m_playlist.LoadXMLData(m_dir.path().wstring(), false, 0.0f));

    WriteUtf8Playlist(Path(), "<Playlist Duration=\"30\">" + std::string(5u << 20, ' ') + "</Playlist>");
    KRT_Playlist big(2, 0);
    EXPECT_EQ(-1, big.LoadXMLData(Path().wstring(), false, 0.0f));

    // Bytes that are not UTF-8 in a text: read, the text taken as empty.
    std::string xml = Standard(Track("1", Item("0", "5")));
    // The 6 is the length of "/a.krt", whose first occurrence is in the url of scene a. The bytes
    // ff and fe never occur in UTF-8. A url that is present but unreadable still loads, whereas a
    // scene without the attribute is refused.
    xml.replace(xml.find("/a.krt"), 6, "/\xff\xfe.krt");
    WriteUtf8Playlist(Path(), xml);
    KRT_Playlist badText(3, 0);
    EXPECT_EQ(1, badText.LoadXMLData(Path().wstring(), false, 0.0f));
}

// A playlist is read as the bytes it has, not as a buffer of the largest file it may be: a
// short one takes a small part of that bound (every load, and every page's).
TEST_F(PlaylistFile, AShortFileTakesAFractionOfTheSizeBound) {
    if (!quelm::test::HeapPeak::Available())
        GTEST_SKIP() << "the heap is counted only in the sanitizer build";
    // Written before the counting starts, so that building and writing the XML does not add to the
    // peak.
    WriteUtf8Playlist(Path(), Standard(Track("1", Item("0", "5"))));
    int64_t peak = 0;
    {
        const quelm::test::HeapPeak heap;
        EXPECT_EQ(1, m_playlist.LoadXMLData(Path().wstring(), false, 0.0f));
        // Read while the counter is still in scope; the peak covers the load and the small path
        // strings made for it.
        peak = heap.Bytes();
    }
    EXPECT_LT(peak, static_cast<int64_t>(KRT_Playlist::MAX_FILE_SIZE / 8));
}

TEST_F(PlaylistFile, ARaisedCancelFlagStopsTheLoad) {
    std::atomic<bool> cancel{true};
    m_playlist.SetCancelFlag(&cancel);
    EXPECT_EQ(-1, Load(Standard(Track("1", Item("0", "5")))));
    cancel = false;
    // The same file loads once the flag is lowered, which shows that the flag caused the refusal
    // and not the content.
    KRT_Playlist again(2, 0);
    again.SetCancelFlag(&cancel);
    EXPECT_EQ(1, again.LoadXMLData(Path().wstring(), false, 0.0f));
}

TEST(PlaylistTimeline, KeepsEventsInTimeOrderWithoutOverlaps) {
    // The four accepted events take different ways in: into an empty list, before the first,
    // between two, and after the last.
    KRT_PlaylistTimeline timeline(0);
    EXPECT_EQ(1, timeline.AddTimelineEvent(10, 12, L"c", 0));
    EXPECT_EQ(1, timeline.AddTimelineEvent(0, 2, L"a", 0));
    EXPECT_EQ(1, timeline.AddTimelineEvent(5, 8, L"b", 0));
    EXPECT_EQ(1, timeline.AddTimelineEvent(20, 21, L"d", 0));
    // The refused spans cover three kinds of overlap: 7-9 runs into the end of b (5-8), 4-13
    // encloses b and c, and 11-11.5 lies inside c (10-12).
    EXPECT_EQ(-1, timeline.AddTimelineEvent(7, 9, L"x", 0));
    EXPECT_EQ(-1, timeline.AddTimelineEvent(4, 13, L"x", 0));
    EXPECT_EQ(-1, timeline.AddTimelineEvent(11, 11.5f, L"x", 0));
    std::wstring forwards;
    // Keeps the last event reached, from which the walk back begins. Walking both ways checks the
    // next and previous links separately and shows that no refused event was linked in.
    const KRT_Playlist_Event* last = nullptr;
    for (const KRT_Playlist_Event* event = timeline.GetFirstEvent(); event; event = event->GetNext()) {
        forwards += event->GetName();
        last = event;
    }
    std::wstring backwards;
    for (const KRT_Playlist_Event* event = last; event; event = event->GetPrevious())
        backwards += event->GetName();
    EXPECT_EQ(L"abcd", forwards);
    EXPECT_EQ(L"dcba", backwards);
    // The first event added stays the current one.
    EXPECT_EQ(L"c", timeline.GetCurrentEvent()->GetName());
}

} // namespace

} // namespace KRT_PlaylistFile_test
