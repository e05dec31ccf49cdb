// The text command language: splitting, every word to the entry it queues, the control words
// and their logs, and how far a text from the network reaches. The controller's workers hand
// the entries to the test instead of running them.
#include "CommandTestDoubles.h"
#include "EngineTest.h"
#include "Eventually.h"
#include "StubPlayableObject.h"

#include "KRTConfig.h"
#include "KRTController.h"
#include "KRTError.h"
#include "KRTLoggedText.h"
#include "KRTTimeSource.h"
#include "KRT_ASIONetwork.h"
#include "output/KRT_IdGenerator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace KRTControllerText_test {

namespace {

using quelm::test::EngineTest;

constexpr int kWindow = 1; // shows station 7
constexpr uint32_t kStation = 7;
constexpr uint32_t kOther = 8; // a station without windows

// Cuts each wide character to one char, so only ASCII text comes through unchanged; the texts and
// reports compared here are ASCII.
std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// Everything of an entry but its tick.
std::string Describe(const KRT_CommandEntry& e) {
    std::ostringstream out;
    // The expected strings in the tables below spell out this exact layout, so a changed label,
    // order or space breaks them all. Command and kind appear as numbers and the flag as 0 or 1.
    // Parse also searches the result for its marker's "instance 424242", and the wait test for "
    // wait 1900 " with both spaces.
    out << e.m_eCommand << " kind " << e.m_eKind << " pipe " << e.m_ulPipeID << " station "
        << e.m_ulStationID << " channel " << e.m_ulChannelID << " layer " << e.m_uiLayer
        << " window " << e.m_iWindow << " instance " << e.m_ulInstanceID << " scene "
        << e.m_ulSceneID << " value " << e.m_fValue << " wait " << e.m_uiWaitMs << " flag "
        << e.m_bFlag << " texts [" << Narrow(e.m_strText) << "][" << Narrow(e.m_strText2) << "]["
        << Narrow(e.m_strText3) << "]";
    return out.str();
}

// Builds the expected id with the engine's own generator, from station, scene and name, so that no
// table holds a hard-coded hash. For example, load|2|3|5|inst is expected to carry Instance(3, 5,
// L"inst").
std::string Instance(uint32_t station, uint32_t scene, const wchar_t* name) {
    return std::to_string(KRT_IdGenerator::GeneratePlayableObjectID(station, scene, name));
}

// The pipe number an entry carries when its text came from the network. A text from the page keeps
// the number it wrote: pipe 1 stays 1, while pipe 3 sent by station 42 becomes NetworkPipe(42, 3).
std::string Pipe(uint32_t station, uint32_t pipe) {
    return std::to_string(KRTController::NetworkPipe(station, pipe));
}

// The millisecond snapshots stand still; the monotonic clock and sleeps are the system's.
class StillSnapshots final : public KRTTimeSource {
public:
    uint32_t TimeSnapshot() override { return 1000; }
    int64_t MonotonicNanoseconds() override { return System()->MonotonicNanoseconds(); }
    void Sleep(uint32_t microseconds) override { System()->Sleep(microseconds); }
};

// Runs a real controller whose processors only record. The workers append each entry they are
// granted to m_ran as text, and the test thread reads the records back in order through NextRan
// and Parse.
class KRTControllerText : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        AddWindow(kWindow, 64, 64, 1);
        Show(kWindow, 0, kStation, 1);
        Commit();
        // Runs on the controller's worker threads, hence the lock. It stores a description rather
        // than the entry, so nothing refers to the entry once the worker is done with it.
        const KRTController::Processor record = [this](KRT_CommandEntry& entry) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_ran.push_back(Describe(entry));
        };
        // Import entries go through the same recorder and leave the file loader unused, so scene
        // names such as a.krt need not exist.
        const KRTController::ImportProcessor recordImport =
            [record](KRT_CommandEntry& entry, KRT_FileLoader&) { record(entry); };
        // The processors come in the order import, general, network. The last is left empty, so
        // records come from the first two only.
        m_controller = std::make_unique<KRTController>(
            KRTClock::System(), &m_downloads,
            KRTController::Processors{recordImport, record, {}});
        // Logged reads the log from standard output, so the log has to be written there.
        KRTError::getSingleton().SetConsoleOutput(true);
    }
    void TearDown() override {
        // The controller must go first, because its destructor stops and joins the workers. Left
        // to the members' own destruction it would go after m_ran and m_lock, which are declared
        // behind it, and a worker could still record into them. After a test that has already
        // reset it, this does nothing.
        m_controller.reset();
        EngineTest::TearDown();
    }

    // The entries text queued, in the order they ran, or "nothing". A marker queued behind
    // it on the same pipe and from the same sender runs only after them.
    std::string Parse(const std::wstring& text, bool fromNetwork = false, unsigned long station = 0,
                      const std::wstring& pipe = L"77") {
        // The result is 1 even for texts that queue nothing, such as unknown words, empty texts
        // and refused commands, so it cannot tell whether an entry was made. Only the recorded
        // entries can.
        EXPECT_EQ(m_controller->ExecuteCommand(text, fromNetwork, station), 1);
        // The pipe argument must be the one the text itself names, and sender and origin must be
        // the same, since a network pipe is numbered by station. On another pipe the marker could
        // overtake the text's entry, which would then show up in the next call's result.
        m_controller->ExecuteCommand(L"unload_id|" + pipe + L"|424242", fromNetwork, station);
        std::string ran;
        for (std::string next = NextRan(); next.find("instance 424242") == std::string::npos;
             next = NextRan()) {
            // The marker did not run in time, for instance because its pipe is held. Returning
            // here fails the comparison instead of looping, and drops what was collected so far.
            if (next == "nothing ran")
                return next;
            ran += (ran.empty() ? "" : "; ") + next;
        }
        return ran.empty() ? "nothing" : ran;
    }

    // The next entry a worker handed over (bounded wait).
    std::string NextRan() {
        // The workers record at their own pace, so this polls until the deadline rather than
        // expecting an entry at once.
        const auto deadline = quelm::test::EventDeadline();
        while (std::chrono::steady_clock::now() < deadline) {
            {
                // The inner block ends the lock before the sleep below, so the workers can record
                // while this thread waits.
                std::lock_guard<std::mutex> guard(m_lock);
                // m_ran never shrinks; m_taken counts the records already handed out. Each record
                // is thus returned once, and one left over by an earlier step comes first.
                if (m_ran.size() > m_taken)
                    return m_ran[m_taken++];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Different from Parse's "nothing", which means that the marker did run and no entry came
        // before it.
        return "nothing ran";
    }

    // What the text logged.
    std::string Logged(const std::wstring& text, bool fromNetwork = false,
                       unsigned long station = 0) {
        // Catches what is written while the call runs; lines that a worker writes later are
        // missed. GoogleTest allows one capture of standard output at a time, so this must not be
        // called inside another capture.
        testing::internal::CaptureStdout();
        m_controller->ExecuteCommand(text, fromNetwork, station);
        return testing::internal::GetCapturedStdout();
    }

    KRT_ASIONetwork m_network; // the file loader downloads through it
    // The controller is given this object's address, so it is declared before m_controller and
    // outlives it.
    quelm::test::CountingDownloads m_downloads;
    std::unique_ptr<KRTController> m_controller;
    // Guards m_ran, which the workers and the test thread share. m_taken is used by the test
    // thread alone, inside NextRan.
    std::mutex m_lock;
    std::vector<std::string> m_ran;
    size_t m_taken = 0;
};

TEST(KRTControllerTextSplit, FieldsEscapesLeadingSeparatorsAndCase) {
    using Fields = std::vector<std::wstring>;
    struct Case {
        const wchar_t* text;
        wchar_t separator;
        Fields fields;
    };
    // With '$' as separator a doubled '$' or ':' stands for one character, and pairs are read from
    // the left: in "$$$x" the first two give the field "$", the third separates, and "x" follows.
    // A single leading '$' is skipped. With '|' there are no escapes: leading bars are skipped,
    // "||" further on makes an empty field, and "$$" and "::" stay as they are for a later split.
    // The command word is lowercased but "Aa" is not. Each result ends with one extra empty field,
    // even for an empty text.
    const Case cases[] = {
        {L"a$$b$c::d", L'$', {L"a$b", L"c:d", L""}},
        {L"$$$x", L'$', {L"$", L"x", L""}},
        {L"$a$$b", L'$', {L"a$b", L""}},
        {L"|||TakeIn|1|Aa", L'|', {L"takein", L"1", L"Aa", L""}},
        {L"a||b|", L'|', {L"a", L"", L"b", L"", L""}},
        {L"a$$b|c::d", L'|', {L"a$$b", L"c::d", L""}},
        {L"|||", L'|', {L""}},
        {L"", L'|', {L""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KRTController::SplitCommandString(c.text, c.separator), c.fields)
            << Narrow(c.text);
}

TEST_F(KRTControllerText, TheExamplesQueueWhatTheyShould) {
    struct Case {
        const wchar_t* text;
        unsigned long from; // sending station; 0: not from the network
        const wchar_t* pipe;
        std::string ran;
    };
    // The import row writes station 7 but was sent by 42, so the entry carries 42 and that
    // station's pipe. The setreverse rows show the flag's default: 1 when the field is absent, 0
    // when it says 0. An empty tag is accepted by showtag, while settagcb with an empty last field
    // queues nothing.
    const Case cases[] = {
        {L"IMPORT|3|7|scene.krt|99|0", 42, L"3",
         "1 kind 1 pipe " + Pipe(42, 3) +
             " station 42 channel 0 layer 0 window 0 instance 0 scene 99 value 0 wait 0 flag 0 "
             "texts [scene.krt][][]"},
        {L"|||takein|1|2|3|0|0", 0, L"1",
         "8 kind 2 pipe 1 station 2 channel 3 layer 0 window 0 instance 0 scene 0 value 0 wait 0 "
         "flag 0 texts [][][]"},
        {L"setreverse|1|2|3|0|dir", 0, L"1",
         "14 kind 3 pipe 1 station 2 channel 3 layer 0 window 0 instance 0 scene 0 value 0 wait "
         "0 flag 1 texts [dir][][]"},
        {L"setreverse|1|2|3|0|dir|0", 0, L"1",
         "14 kind 3 pipe 1 station 2 channel 3 layer 0 window 0 instance 0 scene 0 value 0 wait "
         "0 flag 0 texts [dir][][]"},
        {L"showtag|1|2|3|0|dir|", 0, L"1",
         "19 kind 3 pipe 1 station 2 channel 3 layer 0 window 0 instance 0 scene 0 value 0 wait "
         "0 flag 0 texts [dir][][]"},
        {L"settagcb|1|2|3|0|dir|tag|", 0, L"1", "nothing"},
        {L"nosuchword|1|2|3", 0, L"1", "nothing"},
        {L"", 0, L"1", "nothing"},
        {L"|||", 0, L"1", "nothing"},
    };
    // A sender of 0 also turns fromNetwork off, so those rows keep the station and pipe numbers
    // they write.
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.text, c.from != 0, c.from, c.pipe), c.ran) << Narrow(c.text);
    // The import raised the count of station 42's windows before it was queued.
    EXPECT_EQ(m_downloads.Increases(), 1);
}

TEST_F(KRTControllerText, UnknownWordsAndEmptyTextsLogNothing) {
    // Sent as from a station, to show that an unknown word is passed over quietly there too and
    // not logged as a refusal. "takein2" shows that a word has to match whole, not just by its
    // beginning.
    for (const wchar_t* text : {L"", L"|||", L"nosuchword|1|2", L"takein2|1"})
        EXPECT_EQ(Logged(text, true, kStation), "") << Narrow(text);
}

// Every word once: its code and kind, and the fields it fills.
TEST_F(KRTControllerText, EveryWordQueuesItsCodeAndKind) {
    // The two middles shared by many rows: scl for words that address a station, channel and
    // layer, byId for words that name an instance. Both begin and end with a space so that the
    // code and kind before them and the value after them join into Describe's layout.
    const std::string scl = " pipe 2 station 3 channel 4 layer 1 window 0 instance 0 scene 0 ";
    const std::string byId = " pipe 2 station 0 channel 0 layer 0 window 0 instance 9 scene 0 ";
    struct Case {
        const wchar_t* text;
        std::string ran;
    };
    // The same command code comes with different kinds, by how the target is named: start,
    // start_id and plo_start all queue code 9, with kinds 3, 4 and 5. Words that take scene and
    // name turn them into an instance id, and unload then leaves station and scene at 0. Payloads
    // such as setvar's "a::b$x$$y" are queued unsplit, escapes included. Field order differs
    // between words: loadimage and loadpl name the window before the station.
    const Case cases[] = {
        {L"import|2|3|a.krt|5|6",
         "1 kind 1 pipe 2 station 3 channel 0 layer 0 window 6 instance 0 scene 5 value 0 wait 0 "
         "flag 0 texts [a.krt][][]"},
        {L"load|2|3|5|inst", "2 kind 1 pipe 2 station 3 channel 0 layer 0 window 0 instance " +
                                 Instance(3, 5, L"inst") +
                                 " scene 5 value 0 wait 0 flag 0 texts [][][]"},
        {L"LoadLocal|2|3|5|inst", "2 kind 1 pipe 2 station 3 channel 0 layer 0 window 0 instance " +
                                      Instance(3, 5, L"inst") +
                                      " scene 5 value 0 wait 0 flag 0 texts [][][]"},
        {L"loadimage|2|6|3|img|a.png",
         "3 kind 1 pipe 2 station 3 channel 0 layer 0 window 6 instance 0 scene 0 value 0 wait 0 "
         "flag 0 texts [a.png][img][]"},
        {L"unload|2|3|5|inst", "7 kind 2 pipe 2 station 0 channel 0 layer 0 window 0 instance " +
                                   Instance(3, 5, L"inst") +
                                   " scene 0 value 0 wait 0 flag 0 texts [][][]"},
        {L"unload_id|2|9", "7 kind 2" + byId + "value 0 wait 0 flag 0 texts [][][]"},
        {L"takein|2|3|4|1|5|inst",
         "8 kind 2" + std::string(" pipe 2 station 3 channel 4 layer 1 window 0 instance ") +
             Instance(3, 5, L"inst") + " scene 0 value 0 wait 0 flag 0 texts [][][]"},
        {L"takein_inst|2|3|4|1|9",
         "8 kind 2 pipe 2 station 3 channel 4 layer 1 window 0 instance 9 scene 0 value 0 wait 0 "
         "flag 0 texts [][][]"},
        {L"start|2|3|4|1|d", "9 kind 3" + scl + "value 0 wait 0 flag 0 texts [d][][]"},
        {L"stop|2|3|4|1|d", "10 kind 3" + scl + "value 0 wait 0 flag 0 texts [d][][]"},
        {L"reset|2|3|4|1|d", "11 kind 3" + scl + "value 0 wait 0 flag 0 texts [d][][]"},
        {L"continue|2|3|4|1|d", "12 kind 3" + scl + "value 0 wait 0 flag 0 texts [d][][]"},
        {L"show|2|3|4|1|d|2.5", "13 kind 3" + scl + "value 2.5 wait 0 flag 0 texts [d][][]"},
        {L"start_id|2|9|d", "9 kind 4" + byId + "value 0 wait 0 flag 0 texts [d][][]"},
        {L"stop_id|2|9|d", "10 kind 4" + byId + "value 0 wait 0 flag 0 texts [d][][]"},
        {L"reset_id|2|9|d", "11 kind 4" + byId + "value 0 wait 0 flag 0 texts [d][][]"},
        {L"continue_id|2|9|d", "12 kind 4" + byId + "value 0 wait 0 flag 0 texts [d][][]"},
        {L"show_id|2|9|d|1.5", "13 kind 4" + byId + "value 1.5 wait 0 flag 0 texts [d][][]"},
        {L"setvar|2|3|4|a::b$x$$y",
         "17 kind 2 pipe 2 station 3 channel 4 layer 0 window 0 instance 0 scene 0 value 0 wait "
         "0 flag 0 texts [][][a::b$x$$y]"},
        {L"setreverse|2|3|4|1|d|1", "14 kind 3" + scl + "value 0 wait 0 flag 1 texts [d][][]"},
        {L"setreverse_id|2|9|d|1", "14 kind 4" + byId + "value 0 wait 0 flag 1 texts [d][][]"},
        {L"showtag|2|3|4|1|d|t", "19 kind 3" + scl + "value 0 wait 0 flag 0 texts [d][t][]"},
        {L"showtag_id|2|9|d|t", "19 kind 4" + byId + "value 0 wait 0 flag 0 texts [d][t][]"},
        {L"playtotag|2|3|4|1|d|t", "20 kind 3" + scl + "value 0 wait 0 flag 0 texts [d][t][]"},
        {L"playtotag_id|2|9|d|t", "20 kind 4" + byId + "value 0 wait 0 flag 0 texts [d][t][]"},
        {L"playtotime|2|3|4|1|d|3", "21 kind 3" + scl + "value 3 wait 0 flag 0 texts [d][][]"},
        {L"playtotime_id|2|9|d|3", "21 kind 4" + byId + "value 3 wait 0 flag 0 texts [d][][]"},
        {L"settagcb|2|3|4|1|d|t|x", "22 kind 3" + scl + "value 0 wait 0 flag 0 texts [d][t][x]"},
        {L"settagcb_id|2|9|d|t|x", "22 kind 4" + byId + "value 0 wait 0 flag 0 texts [d][t][x]"},
        {L"setdownloading|2|3|9|p|io|n",
         "23 kind 3 pipe 2 station 3 channel 0 layer 0 window 0 instance 9 scene 0 value 0 wait "
         "0 flag 0 texts [p][io][n]"},
        {L"setdownloading_id|2|6|9|p|io|n|1",
         "23 kind 4 pipe 2 station 0 channel 0 layer 0 window 6 instance 9 scene 0 value 0 wait "
         "0 flag 1 texts [p][io][n]"},
        {L"setstreaming|2|3|9|p|io",
         "24 kind 3 pipe 2 station 3 channel 0 layer 0 window 0 instance 9 scene 0 value 0 wait "
         "0 flag 0 texts [p][io][]"},
        {L"setstreaming_id|2|6|9|p|io|0",
         "24 kind 4 pipe 2 station 0 channel 0 layer 0 window 6 instance 9 scene 0 value 0 wait "
         "0 flag 0 texts [p][io][]"},
        {L"srvcmd|2|3|4|go now",
         "27 kind 3 pipe 2 station 3 channel 4 layer 0 window 0 instance 0 scene 0 value 0 wait "
         "0 flag 0 texts [][][go now]"},
        {L"publish|2|3|4|1|f.txt|data",
         "28 kind 3" + scl + "value 0 wait 0 flag 0 texts [f.txt][][data]"},
        {L"loadpl|2|6|3|9|list.xml|0|2.5",
         "4 kind 1 pipe 2 station 3 channel 0 layer 0 window 6 instance 9 scene 0 value 2.5 wait "
         "0 flag 0 texts [list.xml][][]"},
        {L"plo_start|2|9", "9 kind 5" + byId + "value 0 wait 0 flag 0 texts [][][]"},
        {L"plo_stop|2|9", "10 kind 5" + byId + "value 0 wait 0 flag 0 texts [][][]"},
        {L"plo_continue|2|9", "12 kind 5" + byId + "value 0 wait 0 flag 0 texts [][][]"},
        {L"plo_reset|2|9", "11 kind 5" + byId + "value 0 wait 0 flag 0 texts [][][]"},
        {L"plo_show|2|9|4", "13 kind 5" + byId + "value 4 wait 0 flag 0 texts [][][]"},
        {L"plo_reverse|2|9|1", "14 kind 5" + byId + "value 0 wait 0 flag 1 texts [][][]"},
        {L"pl_next|2|9|3", "15 kind 2 pipe 2 station 0 channel 0 layer 0 window 0 instance 9 "
                           "scene 3 value 0 wait 0 flag 0 texts [][][]"},
        {L"pl_previous|2|9|3", "16 kind 2 pipe 2 station 0 channel 0 layer 0 window 0 instance 9 "
                               "scene 3 value 0 wait 0 flag 0 texts [][][]"},
        {L"wait|2|0.25", "29 kind 2 pipe 2 station 0 channel 0 layer 0 window 0 instance 0 scene "
                         "0 value 0 wait 250 flag 0 texts [][][]"},
        {L"setcontrol|2|3|4|1|k$v", "25 kind 3" + scl + "value 0 wait 0 flag 0 texts [][][k$v]"},
        {L"setcontrol_id|2|9|k$v", "25 kind 4" + byId + "value 0 wait 0 flag 0 texts [][][k$v]"},
    };
    // All rows use pipe 2, which the marker must share, and are sent as from the page, so station
    // 3 stays 3. The marker behind wait|2|0.25 runs only when that quarter of a second is over.
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.text, false, 0, L"2"), c.ran) << Narrow(c.text);
    // Import, image and playlist loads raised a download count each.
    EXPECT_EQ(m_downloads.Increases(), 3);
}

TEST_F(KRTControllerText, IndicatorsAndTagDataNeedTheirNames) {
    // Each text leaves exactly one of its name fields empty, and that alone drops the command.
    for (const wchar_t* text : {L"settagcb|2|3|4|1||t|x", L"settagcb_id|2|9|d||x",
                                L"setdownloading|2|3|9||io|n", L"setdownloading_id|2|6|9|p||n|1",
                                L"setstreaming|2|3|9|p|", L"setstreaming_id|2|6|9||io"})
        EXPECT_EQ(Parse(text, false, 0, L"2"), "nothing") << Narrow(text);
}

TEST_F(KRTControllerText, NumbersSaturateAndTimesRoundToMilliseconds) {
    // Each wait on its own pipe: it is handed over when granted, and holds only that pipe.
    struct Case {
        const wchar_t* text;
        const char* wait;
    };
    // Seconds become milliseconds. 1.9 has no exact binary form, so cutting off the product could
    // give 1899, where rounding gives 1900. 1e30 stops at the largest 32-bit value instead of
    // wrapping round, and negative or unreadable numbers give 0.
    const Case waits[] = {
        {L"wait|11|1.9", " wait 1900 "},
        {L"wait|12|1e30", " wait 4294967295 "},
        {L"wait|13|-2", " wait 0 "},
        {L"wait|14|x", " wait 0 "},
    };
    for (const Case& c : waits) {
        // Parse would not do here: its marker would stand behind the wait on the same pipe, and
        // pipe 12 is held for 4294967295 ms, more than 49 days. The wait entry itself is recorded
        // as soon as it is granted.
        ASSERT_EQ(m_controller->ExecuteCommand(c.text, false, 0), 1);
        const std::string ran = NextRan();
        EXPECT_NE(ran.find(c.wait), std::string::npos) << Narrow(c.text) << ": " << ran;
    }
    // The station is above 32 bits and stops at 4294967295. In " 12abc" the space is skipped and
    // reading ends at the letter, giving channel 12, and "x" gives layer 0. Pipe 1 is free, as the
    // waits above hold only pipes 11 to 14.
    EXPECT_EQ(Parse(L"takein_inst|1|99999999999| 12abc|x|7", false, 0, L"1"),
              "8 kind 2 pipe 1 station 4294967295 channel 12 layer 0 window 0 instance 7 scene 0 "
              "value 0 wait 0 flag 0 texts [][][]");
}

TEST_F(KRTControllerText, ATextBeginningWithABraceTakesTheJsonPath) {
    const std::wstring text = L"{takein|1|2|3|0|0";
    // Behind the brace stands what would otherwise be a valid takein on pipe 1. Equal results
    // alone do not show that it was not run as one.
    EXPECT_EQ(m_controller->ExecuteCommand(text, false, 0),
              m_controller->ExecuteJsonText(text, false, 0));
    // The empty text queues nothing itself, so this collects whatever the two calls above left on
    // pipe 1. Had the brace text been read as a takein, its entry would appear here.
    EXPECT_EQ(Parse(L"", false, 0, L"1"), "nothing");
}

// ---- from the network ----

TEST_F(KRTControllerText, ANetworkTextSpeaksForItsSender) {
    struct Case {
        const wchar_t* text;
        std::string ran;
    };
    const std::string pipe = Pipe(42, 3);
    // Every text writes station 99 and is sent by 42, and 42 wins. That holds also where the
    // station only goes into the instance id: unload and takein of scene 5 "inst" give
    // Instance(42, 5, L"inst").
    const Case cases[] = {
        {L"start|3|99|4|1|d", "9 kind 3 pipe " + pipe +
                                  " station 42 channel 4 layer 1 window 0 instance 0 scene 0 "
                                  "value 0 wait 0 flag 0 texts [d][][]"},
        {L"unload|3|99|5|inst", "7 kind 2 pipe " + pipe +
                                    " station 0 channel 0 layer 0 window 0 "
                                    "instance " +
                                    Instance(42, 5, L"inst") +
                                    " scene 0 value 0 wait 0 flag 0 texts [][][]"},
        {L"takein|3|99|4|1|5|inst", "8 kind 2 pipe " + pipe +
                                        " station 42 channel 4 layer 1 "
                                        "window 0 instance " +
                                        Instance(42, 5, L"inst") +
                                        " scene 0 value 0 wait 0 flag 0 texts [][][]"},
        {L"loadpl|3|0|99|9|list.xml|1|0", "4 kind 1 pipe " + pipe +
                                              " station 42 channel 0 layer 0 window 0 instance 9 "
                                              "scene 0 value 0 wait 0 flag 1 texts [list.xml][][]"},
    };
    // The marker is sent by station 42 as well; from the page it would land on plain pipe 3 and
    // not behind these entries.
    for (const Case& c : cases)
        EXPECT_EQ(Parse(c.text, true, 42, L"3"), c.ran) << Narrow(c.text);
}

TEST_F(KRTControllerText, AWindowMustBeTheSendersOrNone) {
    const std::string window = std::to_string(kWindow);
    struct Case {
        const wchar_t* text;
        uint32_t from;
        bool queued;
    };
    // The first refusal of its kind from a station is logged at once (the ones after it are
    // summarised).
    const std::string log = Logged(L"import|1|0|a.krt|5|1", true, kOther);
    EXPECT_NE(log.find("<8>import refused: window 1 is not the station's"), std::string::npos)
        << log;
    // Window 1 shows station 7, so only station 7 may name it; window 0 means no window and is
    // open to station 8 too. The window's place varies: second number in loadimage, last field in
    // import. The rows cover each of these words because each has to find its own window field.
    const Case cases[] = {
        {L"loadimage|1|1|0|img|a.png", kStation, true},
        {L"loadimage|1|1|0|img|a.png", kOther, false},
        {L"loadimage|1|0|0|img|a.png", kOther, true},
        {L"import|1|0|a.krt|5|1", kOther, false},
        {L"loadpl|1|1|0|9|list.xml|1|0", kOther, false},
        {L"setdownloading_id|1|1|9|p|io|n|1", kOther, false},
        {L"setstreaming_id|1|1|9|p|io|1", kOther, false},
        {L"setstreaming_id|1|1|9|p|io|1", kStation, true},
    };
    for (const Case& c : cases) {
        const std::string ran = Parse(c.text, true, c.from, L"1");
        // Only whether something was queued is compared. A refused text still returns 1 and leaves
        // the marker alone, which Parse reports as "nothing".
        EXPECT_EQ(ran != "nothing", c.queued)
            << Narrow(c.text) << " from " << c.from << ": " << ran;
    }
    // Only the window's own station raised its count.
    EXPECT_EQ(m_downloads.Increases(), 2);
}

TEST_F(KRTControllerText, AnotherStationsInstanceIsRefused) {
    auto owned = std::make_shared<quelm::test::StubPlayableObject>();
    owned->Id(55);
    owned->SetStationId(kStation);
    // The refusals need a live object whose owner can be looked up: an id that no object has yet,
    // like 56 below, is let through.
    ASSERT_EQ(m_engine->AddPlayableObject(owned, false), 1);
    struct Case {
        const wchar_t* text;
        uint32_t from;
        bool queued;
    };
    // Has to run before the table. Later refusals of this kind from station 8 may only be counted,
    // and the full line would then be missing.
    const std::string log = Logged(L"unload_id|1|55", true, kOther);
    EXPECT_NE(log.find("<8>unload_id refused: instance 55 is another station's"), std::string::npos)
        << log;
    // Instance 55 belongs to station 7. The rows put it in the different places the words keep it,
    // such as the last field in takein_inst and the fourth in loadpl, so a word that checked the
    // wrong field would let station 8 through.
    const Case cases[] = {
        {L"unload_id|1|55", kStation, true},
        {L"unload_id|1|55", kOther, false},
        {L"unload_id|1|56", kOther, true}, // no such object yet: its own load may come first
        {L"start_id|1|55|d", kOther, false},
        {L"takein_inst|1|0|1|0|55", kOther, false},
        {L"plo_start|1|55", kOther, false},
        {L"pl_next|1|55|1", kOther, false},
        {L"setcontrol_id|1|55|k$v", kOther, false},
        {L"loadpl|1|0|0|55|list.xml|1|0", kOther, false}, // would replace the object
        {L"setdownloading|1|0|55|p|io|n", kOther, false},
    };
    for (const Case& c : cases) {
        const std::string ran = Parse(c.text, true, c.from, L"1");
        EXPECT_EQ(ran != "nothing", c.queued)
            << Narrow(c.text) << " from " << c.from << ": " << ran;
    }
    // From the page the same id is the page's to use.
    EXPECT_NE(Parse(L"unload_id|1|55"), "nothing");
}

TEST_F(KRTControllerText, AStationClearsOnlyItsOwnPipe) {
    // Station 7's pipe 5 waits (the test clock moves only with the workers' sleeps), so
    // what follows on it stays queued.
    ASSERT_EQ(m_controller->ExecuteCommand(L"wait|5|100000", true, kStation), 1);
    // Waits until a worker has been granted the wait: from then on the pipe is held and the wait
    // is out of the queue, so the dump below shows only the unload.
    ASSERT_NE(NextRan().find("wait 100000000"), std::string::npos);
    ASSERT_EQ(m_controller->ExecuteCommand(L"unload_id|5|1", true, kStation), 1);
    const auto queued = [&] { return m_controller->GetQueue(KRT_QUEUE_GENERAL).DumpQueue(); };
    // The unload has tick 2 because the wait took tick 1 on this pipe.
    const std::wstring line = L"Pipe[" + std::to_wstring(KRTController::NetworkPipe(kStation, 5)) +
                              L":2] CMD[KRT_COMMAND_UNLOAD]\n";
    EXPECT_EQ(queued(), line);
    // Station 8 writes the same pipe number, but its text is turned into NetworkPipe(8, 5), which
    // is a different pipe.
    m_controller->ExecuteCommand(L"clear|5", true, kOther);
    EXPECT_EQ(queued(), line) << "another station's clear";
    m_controller->ExecuteCommand(L"clear|5", false, 0);
    EXPECT_EQ(queued(), line) << "the page's pipe 5 is another";
    m_controller->ExecuteCommand(L"clear|5", true, kStation);
    EXPECT_NE(queued(), line);
    // The cleared pipe starts over and runs at once.
    EXPECT_EQ(Parse(L"unload_id|5|2", true, kStation, L"5").substr(0, 8), "7 kind 2");
}

TEST_F(KRTControllerText, CommandsFromAStationWhoseIdDoesNotFitAreDropped) {
    m_controller->ExecuteCommand(L"unload_id|1|3", true, 0x100000007ul);
    // Cut to 32 bits it would have been numbered on station 7's pipe 1.
    EXPECT_EQ(
        m_controller->GetPipeStatus().GetNextPipeTickCounter(KRTController::NetworkPipe(7, 1)), 1u);
    // An empty queue alone would prove little, since a worker could already have taken the entry.
    // The tick counter above, still at 1, shows that none was numbered on that pipe.
    EXPECT_EQ(m_controller->GetQueue(KRT_QUEUE_GENERAL).Size(), 0);
}

// ---- the control words ----

TEST_F(KRTControllerText, NetworkTimeoutIsSetWithinItsRangeAndLogged) {
    KRTConfig& config = KRTConfig::getSingleton();
    std::string log = Logged(L"nettimeout|2500", true, kStation);
    EXPECT_EQ(config.GetNetworkTimeout(), 2500u);
    EXPECT_NE(log.find("Network timeout changed to 2500 ms"), std::string::npos) << log;
    EXPECT_EQ(KRTError::getSingleton().GetLastErrorID(), 200u);
    // The refusals come within one second (the snapshot clock stands still): the first is
    // logged at once, the others are counted.
    const auto still = std::make_shared<StillSnapshots>();
    // Must be matched by the Remove below. Only EXPECT checks stand in between, because an ASSERT
    // that failed would return early and leave the frozen clock installed for later tests.
    KRTTimeSource::Install(still);
    std::string refusals;
    // One value below the range, one above it and one negative; none of them may change the 2500
    // set before.
    for (const wchar_t* refused : {L"nettimeout|5", L"nettimeout|4000000000", L"nettimeout|-1"}) {
        refusals += Logged(refused, true, kStation);
        EXPECT_EQ(config.GetNetworkTimeout(), 2500u) << Narrow(refused);
    }
    EXPECT_NE(refusals.find("Network timeout of 5 ms refused: not within 1000 to 120000 ms"),
              std::string::npos)
        << refusals;
    // Looks for a second "refused" behind the first one. Finding none shows that the other two
    // refusals wrote nothing at once.
    EXPECT_EQ(refusals.find("refused", refusals.find("refused") + 1), std::string::npos)
        << refusals;
    // 0 lies below the minimum of 1000 yet is accepted: it brings back the default. This also
    // leaves the shared configuration at its default for the tests that follow.
    Logged(L"nettimeout|0", true, kStation);
    EXPECT_EQ(config.GetNetworkTimeout(), KRTConfig::kDefaultNetworkTimeout);
    // The count is written when no more can come.
    testing::internal::CaptureStdout();
    // Destroying the controller writes the pending count: of three refusals one was logged and two
    // were counted, hence "[2 more from 7]".
    m_controller.reset();
    const std::string end = testing::internal::GetCapturedStdout();
    // The still clock stays until the controller is gone, so that no second passes, by the
    // snapshots, between the refusals and their final count.
    KRTTimeSource::Remove(still.get());
    EXPECT_NE(end.find("Network timeout refused: not within 1000 to 120000 ms [2 more from 7]"),
              std::string::npos)
        << end;
}

TEST_F(KRTControllerText, IncrementalUpdateFollowsItsFlag) {
    std::string log = Logged(L"incupd|0");
    EXPECT_FALSE(m_controller->IsIncrementalUpdateEnable());
    EXPECT_NE(log.find("Incremental Update Mode - Disable"), std::string::npos) << log;
    EXPECT_EQ(KRTError::getSingleton().GetLastErrorID(), 100u);
    // Without a flag field the word switches the mode on. It follows the switch-off above, so the
    // mode seen below must come from this command, and the capitals show again that case does not
    // matter.
    log = Logged(L"INCUPD");
    EXPECT_TRUE(m_controller->IsIncrementalUpdateEnable());
    EXPECT_NE(log.find("Incremental Update Mode - Enable"), std::string::npos) << log;
}

TEST_F(KRTControllerText, ShowFpsOnlyWithOne) {
    m_controller->ExecuteCommand(L"showfps|1", true, kStation);
    EXPECT_TRUE(m_engine->GetShowFps());
    // Sent while the display is on, so the false below comes from this command and not from the
    // initial state.
    m_controller->ExecuteCommand(L"showfps|2", true, kStation);
    EXPECT_FALSE(m_engine->GetShowFps());
}

TEST_F(KRTControllerText, ReportsGoToTheLog) {
    // A report of several lines is one log line: its line breaks are written escaped.
    const std::string info = Logged(L"info");
    // The expected text is built from a second GetInfo call, so the engine's report must not
    // change between the two. The escaping covers the line breaks put around the report as well as
    // those inside it.
    EXPECT_NE(info.find(Narrow(KRTLoggedText::Escaped(L"\n" + m_engine->GetInfo() + L"\n"))),
              std::string::npos)
        << info;
    EXPECT_EQ(KRTError::getSingleton().GetLastErrorID(), 500u);

    // Pipe 4 waits; an unload behind it stays queued for the listings.
    ASSERT_EQ(m_controller->ExecuteCommand(L"wait|4|100000", false, 0), 1);
    // The wait must have left the queue before the listings are taken, or it would be counted in
    // them too.
    ASSERT_NE(NextRan().find("wait 100000000"), std::string::npos);
    ASSERT_EQ(m_controller->ExecuteCommand(L"unload_id|4|1", false, 0), 1);
    const std::string winfo = Logged(L"winfo");
    // The general queue holds only the unload, since the wait has already been granted. Ticks 1
    // and 2 of pipe 4 went to the wait and the unload, so the next number is 3. The arrived count
    // stays 0 although commands were executed: texts handed straight to ExecuteCommand do not
    // raise it.
    EXPECT_EQ(winfo, "[WINFO       ] : Process Info [Command arrived = 0]\n"
                     "[WINFO       ] : Process Info [ImportQueue = 0]\n"
                     "[WINFO       ] : Process Info [GeneralQueue = 1]\n"
                     "[WINFO       ] : Process Info [Next number for pipe 4 = 3]\n");
    const std::string plist = Logged(L"plist");
    // Each listing is a line break followed by the queue's dump, written escaped. The empty import
    // queue therefore shows a lone \n, and the general queue one line with its own break at the
    // end. The pipe is plain 4 because the commands came from the page.
    EXPECT_EQ(plist, "[PLIST       ] : Process Info [ImportQueue = 0]\n"
                     "[PLIST       ] : Process Info [\\n]\n"
                     "[PLIST       ] : Process Info [GeneralQueue = 1]\n"
                     "[PLIST       ] : Process Info [\\nPipe[4:2] CMD[KRT_COMMAND_UNLOAD]\\n]\n");
}

} // namespace

} // namespace KRTControllerText_test
