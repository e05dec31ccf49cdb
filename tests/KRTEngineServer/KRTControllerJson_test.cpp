// JSON command texts: each record as one queued entry with its tick, refused records that
// queue nothing and draw no tick, what a station may name from the network, and texts that
// are no command at all. The workers hand every entry they are given to the test.
#include "CommandTestDoubles.h"
#include "EngineTest.h"
#include "Eventually.h"
#include "PythonOracle.h"
#include "../KRTEngine/ViewportTestDoubles.h"

#include "KRTController.h"
#include "KRT_ASIONetwork.h"
#include "output/KRT_IdGenerator.h"
#include "playback/KRT_PlaybackResult.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KRTControllerJson_test {

namespace {

using quelm::test::CountingDownloads;
using quelm::test::Eventually;
using quelm::test::ManualClock;

// Widens byte by byte and decodes nothing, so it is right for ASCII only. The JSON texts here keep
// to that: characters beyond ASCII come in as escapes, or are put into a wide text directly.
std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// Runs texts through the real parsing, numbering and queueing, but both processors only store the
// entry, so no command is carried out. What a test sees is the entry exactly as a worker received
// it.
class KRTControllerJson : public ::testing::Test {
protected:
    KRTControllerJson() {
        KRTController::Processors processors;
        processors.import = [this](KRT_CommandEntry& entry, KRT_FileLoader&) { Keep(entry); };
        processors.general = [this](KRT_CommandEntry& entry) { Keep(entry); };
        m_controller = std::make_unique<KRTController>(m_clock, &m_downloads, processors);
    }
    // The workers call Keep, which uses m_lock and m_kept. Those two are declared after
    // m_controller and would be destroyed before it, so the controller has to go here, while they
    // still exist.
    ~KRTControllerJson() override { m_controller.reset(); }

    // The result tells only whether the text was a JSON object: 1 even when every record in it was
    // refused, 0 otherwise. Whether something was queued has to be checked with Ran or
    // ExpectPipeUntouched.
    int Run(const std::string& text, bool fromNetwork = false, unsigned long station = 0) {
        return m_controller->ExecuteJsonText(Wide(text), fromNetwork, station);
    }

    // The entries the workers ran since the last call, once there are count of them, in the
    // order they ran.
    std::vector<KRT_CommandEntry> Ran(size_t count) {
        EXPECT_TRUE(Eventually([&] { return Kept().size() >= count; }));
        // The wait above ends as soon as there are enough entries; this pause gives a surplus one
        // time to arrive, so that the size check can catch it.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<KRT_CommandEntry> kept = std::move(m_kept);
        // A moved-from vector has no guaranteed content, so it is emptied explicitly before the
        // workers add to it again.
        m_kept.clear();
        EXPECT_EQ(kept.size(), count);
        return kept;
    }

    // Nothing was queued or numbered on pipe: a record queued after it runs alone, tick 1.
    void ExpectPipeUntouched(uint32_t pipe, const std::string& what) {
        // A wait of 0 serves as the probe. Had an earlier record drawn a tick on this pipe, the
        // probe would get 2 instead of 1; had one been queued on any other pipe, Ran(1) would find
        // two entries. The probe draws a tick itself, so a caller that wants to check the same
        // pipe again must clear it first.
        ASSERT_EQ(Run(R"({"Command":"Wait","Time":"0","PipeID":")" + std::to_string(pipe) +
                      R"("})"),
                  1);
        const std::vector<KRT_CommandEntry> ran = Ran(1);
        ASSERT_FALSE(ran.empty()) << what;
        EXPECT_EQ(ran[0].m_eCommand, KRT_COMMAND_WAIT) << what;
        EXPECT_EQ(ran[0].m_uiTick, 1u) << what;
    }

    // Returns a copy taken under the lock and removes nothing, so Ran can poll it while the
    // workers are still adding.
    std::vector<KRT_CommandEntry> Kept() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_kept;
    }

    // Must stand before m_controller, so that it is built earlier and outlives it.
    KRT_ASIONetwork m_network; // the file loader downloads through it
    ManualClock m_clock;       // a worker's sleep moves it on, so waits pass at once
    CountingDownloads m_downloads;
    std::unique_ptr<KRTController> m_controller;

private:
    // Called on the controller's worker threads, hence the lock; the entry is copied because it is
    // handed over by reference.
    void Keep(const KRT_CommandEntry& entry) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_kept.push_back(entry);
    }
    std::mutex m_lock;
    std::vector<KRT_CommandEntry> m_kept;
};

TEST_F(KRTControllerJson, StartWithNumbersAsTextsAimsAtStationChannelAndLayer) {
    // An empty director counts as given, unlike a null one, which is refused in the test of wrong
    // types below.
    ASSERT_EQ(Run(R"({"Command":"Start","PipeID":"4","StationID":"9","ChannelID":"1",
                      "Layer":"0","Director":""})"),
              1);
    const std::vector<KRT_CommandEntry> ran = Ran(1);
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].m_eCommand, KRT_COMMAND_START);
    EXPECT_EQ(ran[0].m_eKind, KRT_CMD_KIND_SCL);
    EXPECT_EQ(ran[0].m_ulPipeID, 4u);
    EXPECT_EQ(ran[0].m_uiTick, 1u);
    EXPECT_EQ(ran[0].m_ulStationID, 9u);
    EXPECT_EQ(ran[0].m_ulChannelID, 1u);
    EXPECT_EQ(ran[0].m_uiLayer, 0u);
    EXPECT_EQ(ran[0].m_strText, L"") << "the default director";
}

// One row per command name: the members it needs (besides "Command" and "PipeID") and the
// texts each of its three text fields gets from the full record below.
struct NameCase {
    const char* name;
    KRT_COMMAND code;
    std::vector<std::string> required;
    // Members the record is queued without just as well; only Publish has one, its data.
    std::vector<std::string> optional;
    // True when the entry's instance id is generated from the station, the scene or playlist
    // number and "Ext"; for the other names it stays 0.
    bool formsInstance;
    const wchar_t* text;
    const wchar_t* text2;
    const wchar_t* text3;
};

// A value for every member any record has; "Data" is a pair list for the two codes that
// take pairs and a text for the others.
std::string MemberJson(const std::string& key, KRT_COMMAND code) {
    // Station, channel, layer and scene have different numbers, so a value that lands in the wrong
    // field is noticed. SceneID, PlaylistID and TrackID share 13 because all three end up in
    // m_ulSceneID. Reverse is a bare JSON boolean, while the numbers are texts.
    static const std::map<std::string, std::string> values = {
        {"StationID", R"("11")"}, {"ChannelID", R"("12")"},  {"Layer", R"("2")"},
        {"SceneID", R"("13")"},   {"PlaylistID", R"("13")"}, {"TrackID", R"("13")"},
        {"File", R"("f")"},       {"Name", R"("n")"},        {"Director", R"("d")"},
        {"Tag", R"("t")"},        {"Progress", R"("p")"},    {"InOut", R"("io")"},
        {"Number", R"("num")"},   {"Time", R"("2.5")"},      {"Reverse", "true"},
    };
    if (key == "Data")
        return code == KRT_COMMAND_SETVARLIST || code == KRT_COMMAND_SETCONTROLLIST
                   ? R"([{"Key":"k","Value":"v"}])"
                   : R"("data")";
    // at() throws for a key without a value, so a misspelt member in the table fails the test
    // instead of producing a wrong record.
    return values.at(key);
}

// Writes the record without the member leftOut; an empty leftOut drops nothing. For Wait on pipe 3
// the full record is {"Command":"Wait","PipeID":"3","Ext":"e","Time":"2.5"}. Command and PipeID
// are written whatever leftOut says, and the test of missing members cuts them out of the text by
// their exact spelling, so a change of format here must be followed there.
std::string Record(const NameCase& c, const std::string& pipe, const std::string& leftOut) {
    std::string json = R"({"Command":")" + std::string(c.name) + R"(","PipeID":")" + pipe +
                       R"(","Ext":"e")";
    std::vector<std::string> keys = c.required;
    keys.insert(keys.end(), c.optional.begin(), c.optional.end());
    for (const std::string& key : keys)
        if (key != leftOut)
            json += ",\"" + key + "\":" + MemberJson(key, c.code);
    return json + "}";
}

const std::vector<NameCase>& NameCases() {
    const std::vector<std::string> scl = {"StationID", "ChannelID", "Layer"};
    const std::vector<std::string> dir = {"StationID", "ChannelID", "Layer", "Director"};
    // Takes the first list by value, so scl and dir stay as they are for the next row.
    const auto plus = [](std::vector<std::string> keys, std::vector<std::string> more) {
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    };
    // The three texts follow one pattern: the first holds the file, director or progress name, the
    // second the name, tag or in-out director, the third the number name or a textual "Data". Pair
    // lists go to m_vecKeyValues instead and leave the third text empty.
    static const std::vector<NameCase> cases = {
        {"Import", KRT_COMMAND_IMPORT, {"StationID", "File", "SceneID"}, {}, false, L"f", L"", L""},
        {"Load", KRT_COMMAND_LOAD, {"StationID", "SceneID"}, {}, true, L"", L"", L""},
        {"LoadImage", KRT_COMMAND_LOADIMAGE, {"StationID", "File", "Name"}, {}, false, L"f", L"n",
         L""},
        {"LoadPlaylist", KRT_COMMAND_PLAYLIST_LOAD, {"StationID", "File", "PlaylistID"}, {}, true,
         L"f", L"", L""},
        {"Unload", KRT_COMMAND_UNLOAD, {"StationID", "SceneID"}, {}, true, L"", L"", L""},
        {"TakeIn", KRT_COMMAND_TAKEIN, plus(scl, {"SceneID"}), {}, true, L"", L"", L""},
        {"Start", KRT_COMMAND_START, dir, {}, false, L"d", L"", L""},
        {"Stop", KRT_COMMAND_STOP, dir, {}, false, L"d", L"", L""},
        {"Reset", KRT_COMMAND_RESET, dir, {}, false, L"d", L"", L""},
        {"Continue", KRT_COMMAND_CONTINUE, dir, {}, false, L"d", L"", L""},
        {"Show", KRT_COMMAND_SHOW, plus(dir, {"Time"}), {}, false, L"d", L"", L""},
        {"SetReverse", KRT_COMMAND_SETREVERSE, plus(dir, {"Reverse"}), {}, false, L"d", L"", L""},
        {"PlaylistNext", KRT_COMMAND_PLAYLIST_NEXT, plus(scl, {"TrackID"}), {}, false, L"", L"",
         L""},
        {"PlaylistPrev", KRT_COMMAND_PLAYLIST_PREVIOUS, plus(scl, {"TrackID"}), {}, false, L"",
         L"", L""},
        {"SetVariable", KRT_COMMAND_SETVARLIST, {"StationID", "ChannelID", "Data"}, {}, false, L"",
         L"", L""},
        {"ShowTag", KRT_COMMAND_SHOWTAG, plus(dir, {"Tag"}), {}, false, L"d", L"t", L""},
        {"PlayToTag", KRT_COMMAND_PLAYTOTAG, plus(dir, {"Tag"}), {}, false, L"d", L"t", L""},
        {"PlayToTime", KRT_COMMAND_PLAYTOTIME, plus(dir, {"Time"}), {}, false, L"d", L"", L""},
        {"SetTagData", KRT_COMMAND_SETTAGDATA, plus(dir, {"Tag", "Data"}), {}, false, L"d", L"t",
         L"data"},
        {"SetDownloading", KRT_COMMAND_SETDOWNLOADING,
         {"StationID", "Progress", "InOut", "Number", "SceneID"}, {}, true, L"p", L"io", L"num"},
        {"SetStreaming", KRT_COMMAND_SETSTREAMING, {"StationID", "Progress", "InOut", "SceneID"},
         {}, true, L"p", L"io", L""},
        {"SetControlChannel", KRT_COMMAND_SETCONTROLLIST, plus(scl, {"Data"}), {}, false, L"",
         L"", L""},
        {"SrvCmd", KRT_COMMAND_SETSRVCMD, {"StationID", "ChannelID", "Data"}, {}, false, L"", L"",
         L"data"},
        {"Publish", KRT_COMMAND_PUBLISH, plus(scl, {"File"}), {"Data"}, false, L"f", L"", L"data"},
        {"Wait", KRT_COMMAND_WAIT, {"Time"}, {}, false, L"", L"", L""},
    };
    return cases;
}

// Looks through the optional members too, since the full record carries them as well.
bool Has(const NameCase& c, const std::string& key) {
    for (const auto* keys : {&c.required, &c.optional})
        for (const std::string& k : *keys)
            if (k == key)
                return true;
    return false;
}

TEST_F(KRTControllerJson, EveryCommandNameQueuesItsCodeWithItsMembers) {
    for (const NameCase& c : NameCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Run(Record(c, "3", "")), 1);
        const std::vector<KRT_CommandEntry> ran = Ran(1);
        ASSERT_EQ(ran.size(), 1u);
        const KRT_CommandEntry& e = ran[0];
        // The kind follows from the numeric order of the codes: everything up to
        // KRT_COMMAND_PLAYLIST_LOAD is import work. A new code placed on the wrong side of it
        // changes which kind it is expected to have.
        EXPECT_EQ(e.m_eCommand, c.code);
        EXPECT_EQ(e.m_eKind, c.code <= KRT_COMMAND_PLAYLIST_LOAD ? KRT_CMD_KIND_IMPORT
                                                                  : KRT_CMD_KIND_SCL);
        EXPECT_EQ(e.m_ulPipeID, 3u);
        // A member the command does not have leaves its field at 0; the same holds for the
        // channel, layer and scene below.
        EXPECT_EQ(e.m_ulStationID, Has(c, "StationID") ? 11u : 0u);
        EXPECT_EQ(e.m_ulChannelID, Has(c, "ChannelID") ? 12u : 0u);
        EXPECT_EQ(e.m_uiLayer, Has(c, "Layer") ? 2u : 0u);
        const bool scene = Has(c, "SceneID") || Has(c, "PlaylistID") || Has(c, "TrackID");
        EXPECT_EQ(e.m_ulSceneID, scene ? 13u : 0u);
        EXPECT_EQ(e.m_ulInstanceID,
                  c.formsInstance ? KRT_IdGenerator::GeneratePlayableObjectID(11, 13, L"e") : 0u);
        EXPECT_EQ(e.m_strText, c.text);
        EXPECT_EQ(e.m_strText2, c.text2);
        EXPECT_EQ(e.m_strText3, c.text3);
        EXPECT_EQ(e.m_bFlag, Has(c, "Reverse"));
        // "2.5" is cut to 2 whole seconds, 2000 ms, for a wait, while the other commands with a
        // time keep the fraction in m_fValue.
        if (c.code == KRT_COMMAND_WAIT)
            EXPECT_EQ(e.m_uiWaitMs, 2000u) << "whole seconds";
        else
            EXPECT_EQ(e.m_fValue, Has(c, "Time") ? 2.5f : 0.0f);
        const bool pairs = c.code == KRT_COMMAND_SETVARLIST || c.code == KRT_COMMAND_SETCONTROLLIST;
        const std::vector<KeyValPair> expectedPairs =
            pairs ? std::vector<KeyValPair>{{L"k", L"v"}} : std::vector<KeyValPair>{};
        EXPECT_EQ(e.m_vecKeyValues, expectedPairs);
        // The wait still holds pipe 3 (2 s on a clock that the workers' sleeps move on); a
        // fresh pipe numbering for the next name.
        m_controller->ClearPipeCommand(3);
        ExpectPipeUntouched(3, "after the clear");
    }
}

TEST_F(KRTControllerJson, ARecordMissingAnyRequiredMemberIsRefusedWithoutATick) {
    for (const NameCase& c : NameCases()) {
        std::vector<std::string> leftOut = c.required;
        // These two are needed by every command and therefore are not listed in the table.
        leftOut.push_back("PipeID");
        leftOut.push_back("Command");
        for (const std::string& key : leftOut) {
            const std::string what = std::string(c.name) + " without " + key;
            std::string record = Record(c, "6", key == "PipeID" ? "" : key);
            // Record cannot leave this member out, so its 13 characters, comma included, are
            // removed from the finished text.
            if (key == "PipeID")
                record.replace(record.find(R"("PipeID":"6",)"), 13, "");
            // Only the key and the opening quote, 11 characters, are replaced. The command's name
            // stays as the value of "Other", so the text is still valid JSON and the missing
            // command is its only fault.
            if (key == "Command")
                record.replace(record.find(R"("Command":")"), 11, R"("Other":")");
            ASSERT_EQ(Run(record), 1) << what;
            ExpectPipeUntouched(6, what);
            // The probe itself drew tick 1 on pipe 6; without the clear the next probe would get 2
            // and fail.
            m_controller->ClearPipeCommand(6);
        }
    }
    EXPECT_EQ(m_downloads.Increases(), 0) << "no refused load counted a download";
    // A publish needs no data.
    ASSERT_EQ(Run(R"({"Command":"Publish","PipeID":"6","StationID":"1","ChannelID":"2",
                      "Layer":"0","File":"f"})"),
              1);
    const std::vector<KRT_CommandEntry> ran = Ran(1);
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].m_eCommand, KRT_COMMAND_PUBLISH);
    EXPECT_EQ(ran[0].m_strText, L"f");
    EXPECT_EQ(ran[0].m_strText3, L"");
}

TEST_F(KRTControllerJson, MembersOfTheWrongJsonTypeCountAsMissing) {
    // Each record has one flaw: a number or null where a text belongs, a text where the boolean
    // belongs, an unknown or differently cased command name, or "Data" of the wrong form. One bad
    // pair refuses the whole record: the good pair "a" next to it is not set either.
    const char* const records[] = {
        R"({"Command":"Start","PipeID":4,"StationID":"9","ChannelID":"1","Layer":"0","Director":""})",
        R"({"Command":"Start","PipeID":"4","StationID":9,"ChannelID":"1","Layer":"0","Director":""})",
        R"({"Command":"Start","PipeID":"4","StationID":"9","ChannelID":"1","Layer":"0","Director":null})",
        R"({"Command":"SetReverse","PipeID":"4","StationID":"9","ChannelID":"1","Layer":"0",
            "Director":"","Reverse":"true"})",
        R"({"Command":"Wait","PipeID":"4","Time":1})",
        R"({"Command":9,"PipeID":"4"})",
        R"({"Command":"start","PipeID":"4","StationID":"9","ChannelID":"1","Layer":"0","Director":""})",
        R"({"Command":"","PipeID":"4"})",
        R"({"Command":"SetVariable","PipeID":"4","StationID":"1","ChannelID":"1","Data":"a"})",
        R"({"Command":"SetVariable","PipeID":"4","StationID":"1","ChannelID":"1",
            "Data":[{"Key":"a","Value":"1"},{"Key":"b"}]})",
        R"({"Command":"SetVariable","PipeID":"4","StationID":"1","ChannelID":"1",
            "Data":[{"Key":"a","Value":"1"},"b"]})",
        R"({"Command":"SetControlChannel","PipeID":"4","StationID":"1","ChannelID":"1",
            "Layer":"0","Data":[{"Key":"a","Value":1}]})",
        R"({"Command":"SrvCmd","PipeID":"4","StationID":"1","ChannelID":"1","Data":[]})",
    };
    for (const char* record : records) {
        ASSERT_EQ(Run(record), 1) << record;
        ExpectPipeUntouched(4, record);
        m_controller->ClearPipeCommand(4);
    }
}

TEST_F(KRTControllerJson, AWaitCountsWholeSecondsOnly) {
    // The number is read from the front of the text and cut to whole seconds: "1.9" gives 1000 and
    // " 3x" gives 3000, while text without a number and negative times give 0. 4294967 seconds are
    // 4294967000 ms and still fit into 32 bits; one second more would not, so the result stops at
    // UINT32_MAX.
    const std::pair<const char*, uint32_t> cases[] = {
        {"1.9", 1000u}, {"2", 2000u},   {"0.99", 0u},          {"-2", 0u},
        {"-0.5", 0u},   {"abc", 0u},    {"", 0u},              {"4294967.9", 4294967000u},
        {"4294968", UINT32_MAX},        {"1e30", UINT32_MAX},  {" 3x", 3000u},
    };
    uint32_t pipe = 100; // a pipe each: a wait holds its pipe
    for (const auto& [time, ms] : cases) {
        ASSERT_EQ(Run(R"({"Command":"Wait","Time":")" + std::string(time) + R"(","PipeID":")" +
                      std::to_string(++pipe) + R"("})"),
                  1);
    }
    const std::vector<KRT_CommandEntry> ran = Ran(std::size(cases));
    // Entries on different pipes may run in any order, so each is found again by its pipe and not
    // by its place in the list.
    std::map<uint32_t, uint32_t> waits;
    for (const KRT_CommandEntry& e : ran)
        waits[e.m_ulPipeID] = e.m_uiWaitMs;
    // Starts over at the same number, so that the first case is looked up on pipe 101 again, where
    // it was queued.
    pipe = 100;
    for (const auto& [time, ms] : cases)
        EXPECT_EQ(waits[++pipe], ms) << time;
}

TEST_F(KRTControllerJson, ACommandsListQueuesItsGoodRecordsWithConsecutiveTicks) {
    // The Stop record has no pipe and the next four elements are no objects; all are passed over
    // without stopping the list. They draw no tick, so Reset gets 2 directly after Continue's 1.
    ASSERT_EQ(Run(R"({"Commands":[
        {"Command":"Continue","PipeID":"3","StationID":"1","ChannelID":"1","Layer":"0","Director":"a"},
        {"Command":"Stop","StationID":"1","ChannelID":"1","Layer":"0","Director":"b"},
        7, null, [], "Stop",
        {"Command":"Reset","PipeID":"3","StationID":"1","ChannelID":"1","Layer":"0","Director":"c"}
    ]})"),
              1);
    const std::vector<KRT_CommandEntry> ran = Ran(2);
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0].m_eCommand, KRT_COMMAND_CONTINUE);
    // The number is checked besides the name, here and for Reset below, so renumbering the codes
    // fails this test even if the names still match.
    EXPECT_EQ(ran[0].m_eCommand, 12);
    EXPECT_EQ(ran[0].m_uiTick, 1u);
    EXPECT_EQ(ran[1].m_eCommand, KRT_COMMAND_RESET);
    EXPECT_EQ(ran[1].m_eCommand, 11);
    EXPECT_EQ(ran[1].m_uiTick, 2u);
    EXPECT_EQ(ran[1].m_strText, L"c");
}

TEST_F(KRTControllerJson, FromTheNetworkARecordSpeaksForItsSenderOnly) {
    // The record claims station 5 but comes from station 8. The sender replaces the station and
    // also enters into the pipe and the instance id, while the scene number is taken as written.
    ASSERT_EQ(Run(R"({"Command":"Load","PipeID":"2","StationID":"5","SceneID":"77","Ext":"x"})",
                  true, 8),
              1);
    const std::vector<KRT_CommandEntry> ran = Ran(1);
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0].m_eCommand, KRT_COMMAND_LOAD);
    EXPECT_EQ(ran[0].m_eKind, KRT_CMD_KIND_IMPORT);
    EXPECT_EQ(ran[0].m_ulStationID, 8u);
    EXPECT_EQ(ran[0].m_ulSceneID, 77u);
    EXPECT_EQ(ran[0].m_ulPipeID, KRTController::NetworkPipe(8, 2));
    EXPECT_NE(ran[0].m_ulPipeID, 2u);
    EXPECT_EQ(ran[0].m_ulInstanceID, KRT_IdGenerator::GeneratePlayableObjectID(8, 77, L"x"))
        << "an object of the sender, not of station 5";
    EXPECT_NE(ran[0].m_ulInstanceID, KRT_IdGenerator::GeneratePlayableObjectID(5, 77, L"x"));

    // Two stations naming the same pipe hold pipes of their own.
    ASSERT_EQ(Run(R"({"Command":"Wait","PipeID":"2","Time":"1000"})", true, 9), 1);
    // Again claims another station, this time the one that is waiting, and names the same pipe
    // number as the wait.
    ASSERT_EQ(Run(R"({"Command":"Unload","PipeID":"2","StationID":"9","SceneID":"77","Ext":"x"})",
                  true, 8),
              1);
    const std::vector<KRT_CommandEntry> after = Ran(2);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].m_eCommand, KRT_COMMAND_UNLOAD) << "station 9's wait holds only its pipe";
    // Tick 2 follows the Load, which was the first entry on station 8's pipe. On a pipe shared
    // with station 9 the wait would have taken 2 and this entry 3.
    EXPECT_EQ(after[1].m_uiTick, 2u);
    // The same sender, scene and "Ext" give the same id for Load and Unload, so a station can
    // unload what it loaded even though it wrote a different station each time.
    EXPECT_EQ(after[1].m_ulInstanceID, ran[0].m_ulInstanceID);
}

TEST_F(KRTControllerJson, LoadsThatDownloadCountForEveryWindowOfTheStation) {
    // Three of the five count: the first Import, LoadImage and LoadPlaylist. Load names no file
    // and is queued without counting, and the last Import lacks its scene and is refused. With the
    // network's import below that makes five entries but only four increases.
    ASSERT_EQ(Run(R"({"Commands":[
        {"Command":"Import","PipeID":"1","StationID":"4","File":"a.idx","SceneID":"1"},
        {"Command":"LoadImage","PipeID":"1","StationID":"4","File":"b.png","Name":"b"},
        {"Command":"LoadPlaylist","PipeID":"1","StationID":"4","File":"c.xml","PlaylistID":"2"},
        {"Command":"Load","PipeID":"1","StationID":"4","SceneID":"1"},
        {"Command":"Import","PipeID":"1","StationID":"4","File":"a.idx"}
    ]})"),
              1);
    ASSERT_EQ(Run(R"({"Command":"Import","PipeID":"1","StationID":"4","File":"d","SceneID":"1"})",
                  true, 6),
              1);
    const std::vector<KRT_CommandEntry> ran = Ran(5);
    for (const KRT_CommandEntry& e : ran)
        EXPECT_EQ(e.m_iWindow, 0);
    EXPECT_EQ(m_downloads.Count(4, 0), 3);
    EXPECT_EQ(m_downloads.Count(6, 0), 1) << "counted for the sender";
    EXPECT_EQ(m_downloads.Increases(), 4);
}

TEST_F(KRTControllerJson, SetVariableTakesItsPairsInOrderAndAnEmptyListSetsNothing) {
    // An empty list is a valid one: the entry is queued with no pairs, unlike a record without
    // "Data", which is refused.
    ASSERT_EQ(Run(R"({"Command":"SetVariable","PipeID":"1","StationID":"1","ChannelID":"2",
                      "Data":[]})"),
              1);
    // The pairs keep the order of the list, b before a, and are not sorted by key. Within a pair
    // the order of the members does not matter, an extra member is ignored and an empty value is
    // still a value.
    ASSERT_EQ(Run(R"({"Command":"SetVariable","PipeID":"1","StationID":"1","ChannelID":"2",
                      "Data":[{"Key":"b","Value":"2","Extra":"x"},{"Value":"","Key":"a"}]})"),
              1);
    const std::vector<KRT_CommandEntry> ran = Ran(2);
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[0].m_eCommand, KRT_COMMAND_SETVARLIST);
    EXPECT_TRUE(ran[0].m_vecKeyValues.empty());
    EXPECT_EQ(ran[1].m_vecKeyValues, (std::vector<KeyValPair>{{L"b", L"2"}, {L"a", L""}}));
}

TEST_F(KRTControllerJson, EscapedTextsDecodeSurrogatePairsToOneCharacter) {
    // Python's json writes characters beyond the 16-bit plane as escaped surrogate pairs.
    const std::string record = quelm::test::RunPython(
        "import json, sys\n"
        "sys.stdout.write(json.dumps({'Command': 'Start', 'PipeID': '1', 'StationID': '1',\n"
        "    'ChannelID': '1', 'Layer': '0', 'Director': '\\U0001F600a\\u00e9\\uffff\\U0010FFFF'}))\n");
    // Makes sure that the text really holds an escaped pair; without one the decoding would not be
    // tested at all.
    ASSERT_NE(record.find("\\ud83d\\ude00"), std::string::npos) << record;
    ASSERT_EQ(Run(record), 1);
    const std::vector<KRT_CommandEntry> ran = Ran(1);
    ASSERT_EQ(ran.size(), 1u);
    // Five characters, which requires a wchar_t of 32 bits. U+FFFF and U+10FFFF, the last code
    // point, are no assigned characters but must come through unchanged.
    EXPECT_EQ(ran[0].m_strText, std::wstring(L"\U0001F600a\u00E9\uFFFF\U0010FFFF"));

    // Half a pair is no character: the text is no JSON.
    for (const char* half : {R"("\ud83d")", R"("\ude00x")", R"("\ud83d\u0041")"}) {
        // The three cases are a high half at the end of the text, a low half on its own, and a
        // high half followed by an escape that is no low half.
        const std::string text = R"({"Command":"Start","PipeID":"1","StationID":"1",
            "ChannelID":"1","Layer":"0","Director":)" + std::string(half) + "}";
        EXPECT_EQ(Run(text), 0) << half;
    }
    // Pipe 1 has already given tick 1 to the good record, so the probe takes a fresh pipe; an
    // entry queued from one of the halves would still turn up as a second one in Ran(1).
    ExpectPipeUntouched(2, "after the halves");
}

TEST_F(KRTControllerJson, TextsThatAreNoCommandGiveNothingAndNeverThrow) {
    // Nesting this deep would exhaust the stack of a parser that recurses without a limit, so it
    // has to be refused by its depth, although the brackets match.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    const std::string deepObject = [] {
        std::string text;
        for (int i = 0; i < 100000; ++i)
            text += R"({"Command":)";
        return text;
    }();
    // A complete Wait record whose only flaw is 5000 levels in a member the command does not use:
    // the depth refuses the whole text, not just that member.
    const std::string deepInRecord = R"({"Command":"Wait","PipeID":"9","Time":"0","x":)" +
                                     std::string(5000, '[') + std::string(5000, ']') + "}";
    // The number is the expected result: 0 for a text that is no JSON or whose outermost value is
    // no object, 1 for any object. The rows with 1 still queue nothing: "Commands" must be a list,
    // and a list inside one of its elements is not followed.
    const std::pair<std::string, int> texts[] = {
        {"", 0},
        {"{", 0},
        {"{}x", 0},
        {"not json", 0},
        {R"(["Wait"])", 0},
        {R"("text")", 0},
        {"123", 0},
        {"null", 0},
        {R"({"Command":"Wait","PipeID":"9","Time":"0",})", 0},
        {R"({"Command":"Wait","PipeID":"9","Time":"0"} {"Command":"Wait"})", 0},
        {R"({"Commands":{"Command":"Wait","PipeID":"9","Time":"0"}})", 1},
        {R"({"Commands":"Wait"})", 1},
        {R"({"Commands":null})", 1},
        {R"({"Commands":[1,"a",null,[],{"Commands":[{"Command":"Wait","PipeID":"9","Time":"0"}]}]})",
         1},
        {deep, 0},
        {deepObject, 0},
        {deepInRecord, 0},
    };
    for (const auto& [text, result] : texts)
        EXPECT_EQ(Run(text), result) << text.substr(0, 80);
    // Characters no UTF-8 can hold, as the wide text may carry them.
    for (const wchar_t bad : {wchar_t(0xD800), wchar_t(0x110000)}) {
        // The bad character sits in an unused member of an otherwise good record, so it alone
        // causes the refusal. 0xD800 is half a surrogate pair, and 0x110000 is one past the last
        // code point.
        std::wstring text = L"{\"Command\":\"Wait\",\"PipeID\":\"9\",\"Time\":\"0\",\"x\":\"";
        text += bad;
        text += L"\"}";
        EXPECT_EQ(m_controller->ExecuteJsonText(text, true, 1), 0);
    }
    // Several of the texts above hold a good Wait for pipe 9, so an entry wrongly taken from one
    // of them would have used up tick 1.
    ExpectPipeUntouched(9, "after the garbage");
}

} // namespace

namespace {

// A playlist that keeps its steps.
class SteppingPlaylist : public viewport_test::StubPlaylist {
public:
    // Answers for the playlist interface alone and leaves out untouched for others. The pointer is
    // converted to KRT_IPlaylist before it becomes a void*, because whoever casts it back to that
    // type would otherwise get a wrong address if the base does not lie at the start of the
    // object.
    int QueryInterface(eKRT_PLAYABLE_INTERFACE which, void** out) override {
        if (which != KRT_PLAYABLE_INTERFACE_PLAYLIST)
            return KRT_PlaybackResult::NOTHING_DONE;
        *out = static_cast<KRT_IPlaylist*>(this);
        return KRT_PlaybackResult::DONE;
    }
    int Next(unsigned int track) override { return Note(L"next " + std::to_wstring(track)); }
    int Previous(unsigned int track) override {
        return Note(L"previous " + std::to_wstring(track));
    }
    // A copy under the lock, since the steps are noted on a controller worker while the test
    // polls.
    std::vector<std::wstring> Calls() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }

private:
    int Note(const std::wstring& call) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(call);
        return KRT_PlaybackResult::DONE;
    }
    std::mutex m_lock;
    std::vector<std::wstring> m_calls;
};

// Uses the controller with its own processors, so that commands really act on the engine, where
// the base fixture's window shows station 7.
class KRTControllerJsonEngine : public quelm::test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        AddWindow(1, 64, 64, 1);
        Show(1, 0, 7, 1);
        Commit();
        m_controller = std::make_unique<KRTController>();
    }
    void TearDown() override {
        // Stops the controller before the engine is torn down, as its workers may still be running
        // commands on it.
        m_controller.reset();
        EngineTest::TearDown();
    }
    KRT_ASIONetwork m_network;
    std::unique_ptr<KRTController> m_controller;
};

TEST_F(KRTControllerJsonEngine, PlaylistStepsFindThePlaylistOnTheirLayerWhenTheyRun) {
    auto playlist = std::make_shared<SteppingPlaylist>();
    playlist->Id(50);
    ASSERT_EQ(m_engine->AddPlayableObject(playlist, false), 1);
    // Every step names pipe 1 and channel 1; only the command, station, layer, track and sender
    // vary. From the network the pipe becomes one of the sender's own.
    const auto step = [&](const char* name, const char* station, const char* layer,
                          const char* track, bool fromNetwork, unsigned long sender) {
        return m_controller->ExecuteJsonText(
            Wide(std::string(R"({"Command":")") + name + R"(","PipeID":"1","StationID":")" +
                 station + R"(","ChannelID":"1","Layer":")" + layer + R"(","TrackID":")" +
                 track + R"("})"),
            fromNetwork, sender);
    };
    // Queued before the playlist is on the layer: it finds nothing there and steps nothing.
    ASSERT_EQ(step("PlaylistNext", "7", "1", "9", false, 0), 1);
    // The first step must have run before the playlist is taken in; otherwise it could find the
    // playlist after all and note "next 9".
    EXPECT_TRUE(Eventually([&] { return m_controller->GetPipeStatus().AllFree(); }));
    ASSERT_EQ(m_controller->ExecuteTakeInCommand(1, 7, 1, 1, 50), 1);
    ASSERT_EQ(step("PlaylistNext", "7", "1", "3", false, 0), 1);
    ASSERT_EQ(step("PlaylistPrev", "7", "1", "0", false, 0), 1);
    ASSERT_EQ(step("PlaylistNext", "7", "2", "4", false, 0), 1) << "an empty layer";
    // A station names its own station whatever the record says.
    ASSERT_EQ(step("PlaylistNext", "99", "1", "5", true, 7), 1);
    ASSERT_EQ(step("PlaylistNext", "7", "1", "6", true, 8), 1);
    // Tracks 9, 4 and 6 are missing on purpose: too early, an empty layer and a foreign sender.
    const std::vector<std::wstring> expected = {L"next 3", L"previous 0", L"next 5"};
    EXPECT_TRUE(Eventually([&] { return playlist->Calls().size() >= expected.size(); }));
    EXPECT_TRUE(Eventually([&] { return m_controller->GetPipeStatus().AllFree(); }));
    // Leaves time for an unexpected further step to be noted before the calls are compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Pipe 1 keeps its order; the sender's own pipe runs beside it.
    std::vector<std::wstring> calls = playlist->Calls();
    // "next 5" runs on another pipe and may land anywhere among the calls, so the contents are
    // compared sorted and the order is checked separately.
    std::sort(calls.begin(), calls.end());
    std::vector<std::wstring> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(calls, sorted);
    const auto position = [&](const wchar_t* call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    // Fetches the calls again in the order they were made, as the copy was sorted above; position
    // refers to this variable and so searches the new content.
    calls = playlist->Calls();
    EXPECT_LT(position(L"next 3"), position(L"previous 0"));
}

} // namespace

} // namespace KRTControllerJson_test
