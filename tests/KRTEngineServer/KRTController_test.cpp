// The controller's life cycle, its observer callbacks, the download-status rule and the
// general dispatch of variables, server commands and publish records against the engine.
#include "CommandTestDoubles.h"
#include "KRTLogFile.h"
#include "EngineTest.h"
#include "Eventually.h"
#include "StubPlayableObject.h"
#include "../KRTEngine/ViewportTestDoubles.h"

#include "KRTConfig.h"
#include "KRTController.h"
#include "KRT_ASIONetwork.h"
#include "import/KRT_FileLoader.h"
#include "playback/KRT_PlaybackResult.h"
#include "runtime/KRT_IControllerCommands.h"

#include <gtest/gtest.h>

#include "KRTPlatform.h"
#include "UtfConverter.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace KRTController_test {

namespace {

using quelm::test::EngineTest;
using quelm::test::Eventually;

// Records what the command language was asked to run.
class RecordingController : public KRTController {
public:
    // Holds the arguments of one ExecuteCommand call as they came in, so a test can check which
    // station a command was attributed to and whether it was marked as coming from the network.
    struct Call {
        std::wstring text;
        bool fromNetwork;
        unsigned long station;
    };
    // Replaces the real interpretation, so the recorded command has no effect. The list has no
    // lock: tests read it right after OnCommandArrived returns, which relies on that call reaching
    // this method on the caller's thread.
    int ExecuteCommand(const std::wstring& text, bool fromNetwork,
                       unsigned long station) override {
        calls.push_back({text, fromNetwork, station});
        return 1;
    }
    std::vector<Call> calls;
};

// Both global access points, the singleton pointer and the command interface, must name the live
// controller and become null once it is destroyed. The network object is created first and
// outlives the controllers of all three rounds.
TEST(KRTController, StartsAndStopsRepeatedlyInstallingItself) {
    KRT_ASIONetwork network; // the file loader downloads through it
    // Repeating the cycle shows that one controller leaves nothing behind that stops the next from
    // installing itself with fresh defaults. The changed incremental update mode, for instance,
    // must read true again in the next round.
    for (int round = 0; round < 3; ++round) {
        {
            KRTController controller;
            EXPECT_EQ(KRTController::getSingletonPtr(), &controller);
            EXPECT_EQ(KRT_IControllerCommands::Get(), &controller);
            EXPECT_TRUE(controller.IsRunning());
            EXPECT_TRUE(controller.IsIncrementalUpdateEnable());
            EXPECT_EQ(controller.GetCurrentImportPipe(), 0u);
            EXPECT_EQ(controller.GetCommandsArrived(), 0);
            EXPECT_FALSE(controller.IsDebugConsoleRunning());
            EXPECT_FALSE(controller.IsNetworkWorkerStarted());
            ASSERT_NE(controller.GetFileLoader(), nullptr);
            controller.SetIncrementalUpdateMode(false);
            EXPECT_FALSE(controller.IsIncrementalUpdateEnable());
        }
        EXPECT_EQ(KRTController::getSingletonPtr(), nullptr);
        EXPECT_EQ(KRT_IControllerCommands::Get(), nullptr);
    }
}

// The destructor has to wait for the entry that is already running, yet must not start the four
// that are queued behind it. The processor blocks until IsRunning turns false, which makes the
// overlap with the destructor certain instead of a matter of timing.
TEST(KRTController, DestructionFinishesTheRunningEntryAndDeletesTheQueuedOnes) {
    KRT_ASIONetwork network; // the file loader downloads through it
    // The counters and flags are declared before the controller because its worker writes to them
    // through references until the destructor has finished.
    std::atomic<int> started{0};
    std::atomic<bool> completed{false};
    // The processor needs a plain pointer: unique_ptr::reset clears the stored pointer before it
    // deletes the object, so reading it through the unique_ptr during destruction would give null.
    // It is set before the first entry is queued, so the worker does not see it null.
    KRTController* self = nullptr;
    KRTController::Processors processors;
    processors.general = [&](KRT_CommandEntry&) {
        ++started;
        // Holds the worker until the destructor has begun, then completes.
        while (self->IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        completed = true;
    };
    quelm::test::CountingDownloads downloads;
    auto controller = std::make_unique<KRTController>(KRTClock::System(), &downloads,
                                                      std::move(processors));
    self = controller.get();
    // One pipe: the entries behind the first wait for it.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(controller->ExecuteWaitCommand(3, 0.0f), 1);
    // Waits until the worker is inside the first entry. Destroying the controller earlier could
    // drop all five entries, and the test would then not cover a running one.
    ASSERT_TRUE(Eventually([&] { return started.load() == 1; }));
    controller.reset();
    // Still 1 of 5: the entries waiting on pipe 3 were discarded without reaching the processor.
    EXPECT_EQ(started.load(), 1);
    EXPECT_TRUE(completed.load());
}

// The import processor leaves its loop only when its loader reports an abort. If the destructor
// waited for the worker without aborting the loader first, this test would hang rather than fail.
TEST(KRTController, DestructionAbortsTheDownloadOfTheRunningImport) {
    KRT_ASIONetwork network; // the file loader downloads through it
    std::atomic<bool> sawAbort{false};
    std::atomic<bool> inside{false};
    KRTController::Processors processors;
    processors.import = [&](KRT_CommandEntry&, KRT_FileLoader& loader) {
        inside = true;
        while (!loader.IsAborted())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        sawAbort = true;
    };
    auto controller =
        std::make_unique<KRTController>(KRTClock::System(), nullptr, std::move(processors));
    ASSERT_EQ(controller->ExecuteImportCommand(1, 7, 1, L"http://127.0.0.1:9/a.idx", 0), 1);
    // The import must be in progress before the destructor starts, otherwise the entry might be
    // discarded from the queue and sawAbort would stay false.
    ASSERT_TRUE(Eventually([&] { return inside.load(); }));
    controller.reset();
    EXPECT_TRUE(sawAbort.load());
}

// Checks the scope of an abort in three steps: clearing pipe 2 leaves the import of pipe 1 alone,
// clearing pipe 1 aborts it, and the import granted afterwards does not inherit the abort flag.
TEST(KRTController, AClearAbortsOnlyTheImportOfItsPipeAndTheNextEntryStartsUnaborted) {
    KRT_ASIONetwork network; // the file loader downloads through it
    // Tracks progress across the two threads: 1 means the import of pipe 1 is waiting, 2 that it
    // saw its abort, 3 that the import of the other pipe has sampled the flag.
    std::atomic<int> phase{0};
    std::atomic<uint32_t> runningPipe{0};
    // Starts as true so that the final check can pass only if the second import really stored
    // false.
    std::atomic<bool> abortedAtStart{true};
    KRTController::Processors processors;
    std::atomic<KRT_FileLoader*> firstLoader{nullptr};
    processors.import = [&](KRT_CommandEntry& entry, KRT_FileLoader& loader) {
        runningPipe = entry.m_ulPipeID;
        if (entry.m_ulPipeID == 1) {
            // Stored before phase becomes 1, so the test thread, which waits for phase 1, can use
            // the pointer without finding it null.
            firstLoader = &loader;
            phase = 1;
            while (!loader.IsAborted())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            phase = 2;
        } else {
            // Sampled on entry, before anything else could change the flag, because the question
            // is what state the loader is handed over in.
            abortedAtStart = loader.IsAborted();
            phase = 3;
        }
    };
    // One import worker: the next entry runs with the loader the clear aborted.
    KRTConfig config;
    // Set before the controller is constructed, so that it starts with the limit. With a second
    // worker the next entry might get a different loader, and the check of the cleared flag would
    // prove nothing.
    config.SetParallelDownloads(1);
    KRTController controller(KRTClock::System(), nullptr, std::move(processors));
    ASSERT_EQ(controller.ExecuteImportCommand(1, 7, 1, L"http://127.0.0.1:9/a.idx", 0), 1);
    ASSERT_TRUE(Eventually([&] { return phase.load() == 1; }));
    EXPECT_EQ(controller.GetCurrentImportPipe(), 1u);
    controller.ClearPipeCommand(2); // another pipe: the download goes on
    // The processor polls once per millisecond, so 20 ms gives a wrongly sent abort time to show
    // up as phase 2.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(firstLoader.load()->IsAborted());
    EXPECT_EQ(phase.load(), 1);
    controller.ClearPipeCommand(1);
    ASSERT_TRUE(Eventually([&] { return phase.load() == 2; }));
    ASSERT_EQ(controller.ExecuteImportCommand(2, 7, 1, L"http://127.0.0.1:9/b.idx", 0), 1);
    ASSERT_TRUE(Eventually([&] { return phase.load() == 3; }));
    EXPECT_FALSE(abortedAtStart.load()) << "the grant of the next entry clears the flag";
    EXPECT_EQ(controller.GetCurrentImportPipe(), 2u);
}

// Network entries queued before a login are kept, not lost: the register command is accepted at
// once but runs only after the login has started the worker. Later logins and an explicit start
// must reuse that same thread.
TEST(KRTController, TheFirstLoginStartsTheOneNetworkWorker) {
    KRT_ASIONetwork network; // the file loader downloads through it
    std::atomic<int> ran{0};
    std::mutex lock;
    // Collects the distinct threads that ran network entries. A second worker would add a second
    // id if it picked up any of them.
    std::set<std::thread::id> threads;
    KRTController::Processors processors;
    processors.network = [&](KRT_CommandEntry&) {
        std::lock_guard<std::mutex> guard(lock);
        threads.insert(std::this_thread::get_id());
        ++ran;
    };
    KRTController controller(KRTClock::System(), nullptr, std::move(processors));
    ASSERT_EQ(controller.ExecuteRegisterCommand(1, 7, L"1;"), 1);
    // That something does not happen cannot be waited for, so the test allows a short time in
    // which a worker started too early would have run the entry.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran.load(), 0) << "no network worker before the first login";
    EXPECT_FALSE(controller.IsNetworkWorkerStarted());
    ASSERT_EQ(controller.ExecuteLoginCommand(1, 7, L"profile", L"caps"), 1);
    EXPECT_TRUE(controller.IsNetworkWorkerStarted());
    ASSERT_EQ(controller.ExecuteLoginCommand(1, 8, L"profile", L"caps"), 1);
    controller.StartNetworkWorker();
    // Three runs are the held-back register command plus the two logins.
    EXPECT_TRUE(Eventually([&] { return ran.load() == 3; }));
    // The processor raises the counter while it still holds the lock, so the count can be seen as
    // 3 before it is done. Taking the lock here orders the read of the set after its last insert.
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(threads.size(), 1u);
}

// A pushed command runs only if its station text is a whole decimal number from 1 to 4294967295.
// Zero, signs, letters, a star with or without digits, and empty text are refused, and a refused
// command is not counted as arrived either.
TEST(KRTController, PushedCommandsNeedAStation) {
    KRT_ASIONetwork network; // the file loader downloads through it
    struct Case {
        const wchar_t* station;
        bool runs;
        unsigned long id;
    };
    // The last two numbers sit on the limit of 32 bits: 4294967295 is accepted unchanged, while
    // 4294967296 must be refused, since cut to 32 bits it would become station 0.
    const Case cases[] = {
        // A "*" names no station: run as station 0 it could not be kept to its sender.
        {L"12", true, 12},  {L"*", false, 0},    {L"*5", false, 0},
        {L"0", false, 0},   {L"", false, 0},     {L"abc", false, 0},
        {L"-3", false, 0},  {L"4294967296", false, 0}, {L"4294967295", true, 4294967295ul},
    };
    for (const Case& c : cases) {
        // A new controller per case starts with an empty list and a count of 0, so the expected
        // numbers are simply 0 or 1.
        RecordingController controller;
        controller.OnCommandArrived(c.station, L"take|1");
        ASSERT_EQ(controller.calls.size(), c.runs ? 1u : 0u) << "station " << c.station;
        EXPECT_EQ(controller.GetCommandsArrived(), c.runs ? 1 : 0);
        if (c.runs) {
            EXPECT_EQ(controller.calls[0].text, L"take|1");
            EXPECT_TRUE(controller.calls[0].fromNetwork);
            EXPECT_EQ(controller.calls[0].station, c.id);
        }
    }
}

// A negative total never counts as finished, although 5 >= -1 holds arithmetically. With a total
// of 0 the result depends on done: 0 of 0 is still in progress, 1 of 0 is finished.
TEST(KRTController, DownloadStatusIsFinishedOnlyWhenDoneReachesANonNegativeTotal) {
    KRT_ASIONetwork network; // the file loader downloads through it
    struct Case {
        int done, total, status;
    };
    const Case cases[] = {
        {0, 1, KRTController::KRT_DOWNLOADING_PROGRESS},
        {5, 10, KRTController::KRT_DOWNLOADING_PROGRESS},
        {0, 0, KRTController::KRT_DOWNLOADING_PROGRESS},
        {10, 10, KRTController::KRT_DOWNLOADING_FINISHED},
        {1, 0, KRTController::KRT_DOWNLOADING_FINISHED},
        {5, -1, KRTController::KRT_DOWNLOADING_PROGRESS},
        {0, -1, KRTController::KRT_DOWNLOADING_PROGRESS},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KRTController::DownloadStatus(c.done, c.total), c.status)
            << c.done << "/" << c.total;
}

// Lookups answer -4 when there is no engine to ask, and the connection callbacks must get through
// without one.
TEST(KRTController, WithoutAnEngineWindowsAreNotFoundAndNoSessionIsConnected) {
    KRT_ASIONetwork network; // the file loader downloads through it
    KRTController controller;
    // An arbitrary start value that shows the failed lookup leaves the output argument untouched.
    int parent = 99;
    EXPECT_EQ(controller.GetParentWindow(1, parent), -4);
    EXPECT_EQ(parent, 99);
    EXPECT_FALSE(controller.IsInteractiveWindow(1));
    EXPECT_FALSE(controller.IsConnected(L"7"));
    controller.OnConnected(L"7", L"session");
    controller.OnDisconnected(L"7");
    EXPECT_EQ(controller.Command_SetVariable(7, 1, L"a$1"), -4);
}

// ---- against the engine ----

class KRTControllerEngineTest : public EngineTest {
protected:
    // The base class goes first because the window calls work on the engine it prepares. The
    // controller comes last, so it starts with the window already committed.
    void SetUp() override {
        EngineTest::SetUp();
        AddWindow(1, 64, 64, 1);
        Show(1, 0, 7, 1);
        Commit();
        m_controller = std::make_unique<KRTController>();
    }
    // The controller goes before the engine: its workers may still be running entries that call
    // into the engine, and destroying the controller ends them.
    void TearDown() override {
        m_controller.reset();
        EngineTest::TearDown();
    }
    // Declared ahead of the controller, so it is constructed earlier and destroyed later than the
    // controller that uses it.
    KRT_ASIONetwork m_network; // the file loader downloads through it
    std::unique_ptr<KRTController> m_controller;
};

// Reads in binary mode, so comparisons see the exact bytes without newline translation. A file
// that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string InWorkingDirectory(const char* name) {
    return UtfConverter::ToUtf8(KRTPlatform::GetDefaultWorkingDirectory()) + "/" + name;
}

// Seeds the logs with foreign content, starts a controller and checks that the content survives.
// New command lines must be appended behind it, one for each accepted command, with the station in
// front.
TEST_F(KRTControllerEngineTest, PushedCommandsAreAppendedToTheCommandLogAndAStartDeletesNoLog) {
    // Another player of the user may be writing the logs: a controller's start leaves them
    // (the host's start-up clean-up takes earlier runs' logs when no other player runs).
    m_controller.reset();
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the controller starts.
    for (const char* name : {"quelm_cmd.log", "quelm_cmd.1.log", "quelm_import.log"})
        std::ofstream(InWorkingDirectory(name)) << "another player's\n";
    // The recording controller keeps the pushed commands from being carried out; only their
    // arrival and logging matter here.
    m_controller = std::make_unique<RecordingController>();
    ASSERT_TRUE(m_controller->IsCmdLog()) << "the setting is on by default";
    for (const char* name : {"quelm_cmd.1.log", "quelm_import.log"})
        EXPECT_EQ(ReadFile(InWorkingDirectory(name)), "another player's\n") << name;
    m_controller->OnCommandArrived(L"12", L"take|1");
    // Station 0 is refused before logging and counting, which is why the log gains two lines and
    // the count is 2 after three calls.
    m_controller->OnCommandArrived(L"0", L"dropped");
    m_controller->OnCommandArrived(L"12", L"setvar|a|1");
    // The file may be read only after the flush has succeeded; without it, the last lines might
    // not have been written yet.
    ASSERT_TRUE(KRTLogFile::Flush());
    EXPECT_EQ(ReadFile(InWorkingDirectory("quelm_cmd.log")),
              "another player's\nstation(12): take|1\nstation(12): setvar|a|1\n");
    EXPECT_EQ(m_controller->GetCommandsArrived(), 2);
}


// The values are checked without waiting, so OnRegister has to set them before it returns instead
// of queueing them for a worker.
TEST_F(KRTControllerEngineTest, RegistrationVariablesAreSetAtOnce) {
    m_controller->OnRegister(
        L"7", L"1", L"{\"Variable\":[{\"Key\":\"a\",\"Value\":\"1\"},{\"Key\":\"b\",\"Value\":\"x\"}]}",
        true);
    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"a"), L"1");
    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"b"), L"x");
}

// A registration is all or nothing. All texts go to the same station and channel, so one check at
// the end is enough: a value set by any of them would still be there.
TEST_F(KRTControllerEngineTest, RegistrationVariablesThatAreMalformedOrFailedSetNothing) {
    // The fifth text is the telling one: its first pair is valid and the second lacks a Value, so
    // "a" may be set only after the whole list has been checked. The sixth shows that a number is
    // not accepted in place of a string.
    const wchar_t* const texts[] = {
        L"",
        L"not json",
        L"[1,2]",
        L"{\"Variable\":{\"Key\":\"a\",\"Value\":\"1\"}}",
        L"{\"Variable\":[{\"Key\":\"a\",\"Value\":\"1\"},{\"Key\":\"b\"}]}",
        L"{\"Variable\":[{\"Key\":\"a\",\"Value\":1}]}",
        L"{\"Variable\":[\"a\"]}",
    };
    for (const wchar_t* text : texts)
        m_controller->OnRegister(L"7", L"1", text, true);
    // The text is well formed this time; the false flag, which reports a failed registration, is
    // the only reason to ignore it.
    m_controller->OnRegister(L"7", L"1", L"{\"Variable\":[{\"Key\":\"a\",\"Value\":\"1\"}]}",
                             false);
    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"a"), L"");
    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"b"), L"");
}

// Covers two forms of the same command. With name and value given separately, a "$" in the value
// is kept, so "a" becomes "1$b". In the list form "$" separates, so "c$2$d$3" sets c to 2 and d to
// 3.
TEST_F(KRTControllerEngineTest, TheGeneralWorkerSetsVariablesFromPayloadsAndLists) {
    ASSERT_EQ(m_controller->ExecuteSetVariableCommand(1, 7, 1, L"a", L"1$b"), 1);
    // This command went through the queue to a worker, so its result has to be waited for. The
    // direct call below runs on the test thread and can be checked at once.
    EXPECT_TRUE(Eventually([&] { return m_engine->GetVariableValue(7, 1, L"a") == L"1$b"; }));
    // The lambda returns an owning pointer that lives until the end of the full expression, so the
    // dereferenced entry stays valid for the whole call.
    m_controller->ProcessGeneralCommand(*[] {
        auto entry = std::make_unique<KRT_CommandEntry>();
        entry->m_eCommand = KRT_COMMAND_SETVAR;
        entry->m_eKind = KRT_CMD_KIND_SCL;
        entry->m_ulStationID = 7;
        entry->m_ulChannelID = 1;
        entry->m_strText3 = L"c$2$d$3";
        return entry;
    }());
    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"c"), L"2");
    EXPECT_EQ(m_engine->GetVariableValue(7, 1, L"d"), L"3");
}

// Calls the general dispatch directly on the test thread, so both histories can be checked right
// after each call.
TEST_F(KRTControllerEngineTest, ServerCommandsAndPublishRecordsReachTheHistory) {
    KRT_CommandEntry command;
    command.m_eCommand = KRT_COMMAND_SETSRVCMD;
    command.m_eKind = KRT_CMD_KIND_SCL;
    command.m_ulStationID = 7;
    command.m_ulChannelID = 1;
    command.m_strText3 = L"next";
    m_controller->ProcessGeneralCommand(command);
    EXPECT_FALSE(m_engine->IsServerCommandHistoryEmpty());

    // The copy keeps the kind, station and channel, so only the command and its texts have to
    // change.
    KRT_CommandEntry publish = command;
    publish.m_eCommand = KRT_COMMAND_PUBLISH;
    publish.m_strText = L"file.txt";
    publish.m_strText3 = L"data";
    m_controller->ProcessGeneralCommand(publish);
    EXPECT_FALSE(m_engine->IsPublishHistoryEmpty());
}

} // namespace

namespace {

// Counts what the general worker asked of it.
class WatchedPlayable : public quelm::test::StubPlayableObject {
public:
    int Start() override { return Note(L"start"); }
    int Stop() override { return Note(L"stop"); }
    int Reset() override { return Note(L"reset"); }
    int Continue() override { return Note(L"continue"); }
    // Records tenths as a whole number to keep float formatting out of the comparison: 1.5 is
    // noted as "show 15".
    int Show(float time) override { return Note(L"show " + std::to_wstring(int(time * 10))); }
    int SetReverse(bool reverse) override { return Note(reverse ? L"reverse" : L"forward"); }
    int SetControlChannelData(const std::wstring& name, const std::wstring& value) override {
        return Note(name + L"=" + value);
    }
    // Returns a copy made under the lock, because the test polls while a worker may be appending.
    std::vector<std::wstring> Calls() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }

private:
    int Note(const std::wstring& call) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(call);
        return 1;
    }
    std::mutex m_lock;
    std::vector<std::wstring> m_calls;
};

// All commands share one pipe, so they must reach the object in the order they were queued; on
// different pipes the sequence could not be compared as a whole.
TEST_F(KRTControllerEngineTest, PlayableCommandsAndControlDataReachTheObjectInPipeOrder) {
    auto object = std::make_shared<WatchedPlayable>();
    object->Id(41);
    ASSERT_EQ(m_engine->AddPlayableObject(object, false), 1);
    const uint32_t pipe = 5;
    ASSERT_EQ(m_controller->ExecutePlayableStartCommand(pipe, 41), 1);
    ASSERT_EQ(m_controller->ExecutePlayableStopCommand(pipe, 41), 1);
    ASSERT_EQ(m_controller->ExecutePlayableResetCommand(pipe, 41), 1);
    ASSERT_EQ(m_controller->ExecutePlayableContinueCommand(pipe, 41), 1);
    ASSERT_EQ(m_controller->ExecutePlayableShowCommand(pipe, 41, 1.5f), 1);
    ASSERT_EQ(m_controller->ExecutePlayableSetReverseCommand(pipe, 41, true), 1);
    // The value contains a "$" to show that it arrives whole and is not split like a variable
    // list.
    ASSERT_EQ(m_controller->ExecuteSetControlDataCommandByInstId(pipe, 41, L"k", L"v$w"), 1);
    // An instance nobody has: nothing happens, and the pipe goes on.
    ASSERT_EQ(m_controller->ExecutePlayableStartCommand(pipe, 42), 1);
    // Proves that the pipe is not blocked by the command for the unknown instance 42. Nine
    // commands are queued and eight calls expected, this stop being the last.
    ASSERT_EQ(m_controller->ExecutePlayableStopCommand(pipe, 41), 1);
    const std::vector<std::wstring> expected = {L"start", L"stop",    L"reset",   L"continue",
                                                L"show 15", L"reverse", L"k=v$w", L"stop"};
    EXPECT_TRUE(Eventually([&] { return object->Calls().size() == expected.size(); }));
    EXPECT_EQ(object->Calls(), expected);
}

} // namespace

namespace {

// A playlist that records its steps and answers that its track switched.
class SteppingPlaylist : public viewport_test::StubPlaylist {
public:
    // The cast to KRT_IPlaylist matters because the pointer travels through void*: the caller has
    // to get the address of exactly that base. For another interface the output is left untouched.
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
    std::vector<std::wstring> Calls() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }

private:
    // Answers that the scene changed, so the caller takes its path for a switched track and not
    // the one for a step without effect.
    int Note(const std::wstring& call) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(call);
        return KRT_PlaybackResult::DONE_SCENE_CHANGED;
    }
    std::mutex m_lock;
    std::vector<std::wstring> m_calls;
};

// A direct call reports -4 for an object that is not a playlist as well as for an unknown id. The
// queued form returns 1 even for scene 51, because it confirms only the queueing; the failure
// shows later, on the worker.
TEST_F(KRTControllerEngineTest, PlaylistStepsReachPlaylistsOnlyWithTheirTrack) {
    auto playlist = std::make_shared<SteppingPlaylist>();
    playlist->Id(50);
    auto scene = std::make_shared<WatchedPlayable>();
    scene->Id(51);
    ASSERT_EQ(m_engine->AddPlayableObject(playlist, false), 1);
    ASSERT_EQ(m_engine->AddPlayableObject(scene, false), 1);
    EXPECT_EQ(m_controller->Command_Playlist_Next(51, 0), -4) << "a scene is no playlist";
    EXPECT_EQ(m_controller->Command_Playlist_Next(52, 0), -4) << "nobody has that id";
    ASSERT_EQ(m_controller->ExecutePlaylistNextCommand(2, 50, 1), 1);
    ASSERT_EQ(m_controller->ExecutePlaylistPreviousCommand(2, 50, 0), 1);
    ASSERT_EQ(m_controller->ExecutePlaylistNextCommand(2, 51, 0), 1);
    const std::vector<std::wstring> expected = {L"next 1", L"previous 0"};
    EXPECT_TRUE(Eventually([&] { return playlist->Calls().size() == expected.size(); }));
    // The step for scene 51 is last in the pipe and should leave no trace to wait for, so a short
    // pause gives a misdirected call time to appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(playlist->Calls(), expected);
    EXPECT_TRUE(scene->Calls().empty());
}

} // namespace

} // namespace KRTController_test
