// The engine server's queued commands: each call queues exactly the entry the controller's
// own twin builds from the engine-wide pipe and station, and records the pipe for the
// window. The controller's workers hand the entries to the test instead of running them.
#include "Eventually.h"
#include "Gate.h"
#include "TempDir.h"

#include "../KRTEngine/DirectorTestDoubles.h"
#include "KRTController.h"
#include "KRTEngineServer.h"
#include "KRT_ASIONetwork.h"
#include "KRT_CommandCodes.h"
#include "KRT_CommandEntry.h"
#include "playback/KRT_SceneInstance.h"
#include "runtime/KRT_Engine.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace KRTEngineServerCommands_test {

namespace {

// Runs the engine server against a KRTController whose processors belong to the test, so a queued
// command ends as something to compare or to hold back. In the fixture, workers turn entries into
// text under a lock, and the test thread takes the texts in order and matches them with entries
// built directly by KRTCommandScheduler. The queue-bound test builds its own controller instead
// and blocks its worker at a gate. The last test bypasses the queues and asks an added scene
// instance directly. The engine must be started and the controller created before the window is
// registered and called.
constexpr krtHwnd kWindow = 0x2A;
// The pipe and station are window-local numbers: the server's calls take them as they are, while
// expected entries need the results of ToEnginePipe and ToEngineStation.
constexpr uint32_t kPipe = 6;
constexpr krtStaId kStation = 31;

// Everything of an entry but its tick.
std::string Describe(const KRT_CommandEntry& e) {
    // The brackets keep the three texts apart, so "D" in the first field gives [D][][] and in the
    // second [][D][]. Wide characters are narrowed one by one, which suits the plain ASCII used
    // here. Of the key values only the count is compared, so two entries with different keys but
    // equal counts look the same.
    std::ostringstream out;
    out << e.m_eCommand << " kind " << e.m_eKind << " pipe " << e.m_ulPipeID << " station "
        << e.m_ulStationID << " channel " << e.m_ulChannelID << " layer " << e.m_uiLayer
        << " window " << e.m_iWindow << " instance " << e.m_ulInstanceID << " scene "
        << e.m_ulSceneID << " value " << e.m_fValue << " wait " << e.m_uiWaitMs << " flag "
        << e.m_bFlag << " texts [" << std::string(e.m_strText.begin(), e.m_strText.end())
        << "][" << std::string(e.m_strText2.begin(), e.m_strText2.end()) << "]["
        << std::string(e.m_strText3.begin(), e.m_strText3.end()) << "] keys "
        << e.m_vecKeyValues.size();
    return out.str();
}

// The processors capture this fixture, and m_ran and m_lock are destroyed before m_server. The
// server is therefore released in TearDown, while both still exist.
class KRTEngineServerCommands : public ::testing::Test {
protected:
    void SetUp() override {
        m_server.FinalConstruct();
        m_server.StartEngine();
        // Neither this object nor the controller below is kept in a variable; the controller is
        // reached later through its singleton accessor.
        new KRT_ASIONetwork;
        // Runs on the controller's worker threads, hence the lock. The entry is turned into a
        // string at once, so nothing refers to it after the processor returns.
        const KRTController::Processor record = [this](KRT_CommandEntry& entry) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_ran.push_back(Describe(entry));
        };
        // The first processor also receives a file loader, which the wrapper drops, so both filled
        // processors feed the same m_ran. The third is left empty.
        new KRTController(KRTClock::System(), nullptr,
                          {[record](KRT_CommandEntry& entry, KRT_FileLoader&) { record(entry); },
                           record, {}});
        // A fatal failure here skips the test body, but TearDown still releases the server.
        ASSERT_EQ(m_server.RegisterWindow(kWindow, 64, 64, 0), 0);
    }
    void TearDown() override { m_server.FinalRelease(); }

    // The description of the next entry a worker hands over (bounded wait).
    std::string NextRan() {
        // Polls rather than waits on a signal. On timeout the returned text matches no
        // description, so the comparison fails instead of hanging.
        const auto deadline = quelm::test::EventDeadline();
        while (std::chrono::steady_clock::now() < deadline) {
            {
                // The inner block releases the lock before the sleep; holding it through the sleep
                // would keep workers from recording.
                std::lock_guard<std::mutex> guard(m_lock);
                if (m_ran.size() > m_taken)
                    return m_ran[m_taken++];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return "nothing ran";
    }

    // Declared before the server so that the cache folder is there first and goes last.
    quelm::test::ScopedCacheDir m_cache;
    KRTEngineServer m_server;
    std::mutex m_lock;
    std::vector<std::string> m_ran;
    // Index of the next unread text in m_ran; texts that were read stay in the vector.
    size_t m_taken = 0;
};

TEST_F(KRTEngineServerCommands, EachCallQueuesTheTwinsEntryWithEngineWideIds) {
    using S = KRTCommandScheduler;
    const uint32_t pipe = m_server.ToEnginePipe(kWindow, kPipe);
    const krtStaId station = m_server.ToEngineStation(kWindow, kStation);
    KRT_Engine& engine = *m_server.GetEngine();
    // These ids are worked out in advance with the window and names that the calls below use, so
    // the Import and LoadPlaylist cases depend on equal arguments giving equal ids.
    const uint32_t scene = engine.GenerateLocationID(L"show.krt", kWindow);
    const uint32_t playlist =
        engine.GeneratePlayableObjectID(station, engine.GenerateLocationID(L"list.xml", kWindow), L"");
    uint32_t out = 0;
    KRTEngineServer& s = m_server;

    // The expected entry is built when the table is initialised, but the call is run only in the
    // loop. The two are thus made at different moments, which is why Describe leaves out the tick.
    struct Case {
        const char* what;
        std::function<int()> call;
        S::EntryPtr expected;
    };
    // Some rows also pin down a conversion: SetReverse with 2 expects true, so a flag is not
    // limited to 1, and a null director expects the empty name. SceneStart and SceneShow address
    // by station, 4 and 1 instead of by instance, also with an empty director name.
    Case cases[] = {
        {"Import", [&] { return s.Import(kWindow, kPipe, kStation, L"show.krt", &out); },
         S::CreateImportCommand(pipe, station, kWindow, L"show.krt", scene)},
        {"Load", [&] { return s.Load(kWindow, kPipe, kStation, scene, L"x", &out); },
         S::CreateLoadCommand(pipe, station, scene, L"x")},
        {"LoadPlaylist",
         [&] { return s.LoadPlaylist(kWindow, kPipe, kStation, L"list.xml", 1, 2.5f, &out); },
         S::CreateLoadPlaylistCommand(pipe, kWindow, station, playlist, L"list.xml", true, 2.5f)},
        {"LoadExternalImage",
         [&] { return s.LoadExternalImage(kWindow, kPipe, kStation, L"img", L"a.png"); },
         S::CreateLoadImageCommand(pipe, kWindow, station, L"img", L"a.png")},
        {"SceneTakeIn", [&] { return s.SceneTakeIn(kWindow, kPipe, kStation, 4, 1, 77); },
         S::CreateTakeInCommand(pipe, station, 4, 1, 77)},
        {"SceneTakeOut", [&] { return s.SceneTakeOut(kWindow, kPipe, kStation, 4, 2); },
         S::CreateTakeOutCommand(pipe, station, 4, 2)},
        {"Unload", [&] { return s.Unload(kWindow, kPipe, 77); }, S::CreateUnloadCommand(pipe, 77)},
        {"Start", [&] { return s.Start(kWindow, kPipe, 77); },
         S::CreatePlayableCommand(pipe, KRT_COMMAND_START, 77)},
        {"Stop", [&] { return s.Stop(kWindow, kPipe, 77); },
         S::CreatePlayableCommand(pipe, KRT_COMMAND_STOP, 77)},
        {"Continue", [&] { return s.Continue(kWindow, kPipe, 77); },
         S::CreatePlayableCommand(pipe, KRT_COMMAND_CONTINUE, 77)},
        {"Reset", [&] { return s.Reset(kWindow, kPipe, 77); },
         S::CreatePlayableCommand(pipe, KRT_COMMAND_RESET, 77)},
        {"Show", [&] { return s.Show(kWindow, kPipe, 77, 1.5f); },
         S::CreatePlayableCommand(pipe, KRT_COMMAND_SHOW, 77, 1.5f)},
        {"SetReverse", [&] { return s.SetReverse(kWindow, kPipe, 77, 2); },
         S::CreatePlayableCommand(pipe, KRT_COMMAND_SETREVERSE, 77, 0.0f, true)},
        {"PlaylistNext", [&] { return s.PlaylistNext(kWindow, kPipe, 77, 3); },
         S::CreatePlaylistStepCommand(pipe, KRT_COMMAND_PLAYLIST_NEXT, 77, 3)},
        {"StartDirector with a null director",
         [&] { return s.StartDirector(kWindow, kPipe, 77, nullptr); },
         S::CreateAnimationCommandByInstId(pipe, KRT_COMMAND_START, 77, L"", 0.0f)},
        {"StopDirector", [&] { return s.StopDirector(kWindow, kPipe, 77, L"*"); },
         S::CreateAnimationCommandByInstId(pipe, KRT_COMMAND_STOP, 77, L"*", 0.0f)},
        {"ContinueDirector", [&] { return s.ContinueDirector(kWindow, kPipe, 77, L"D"); },
         S::CreateAnimationCommandByInstId(pipe, KRT_COMMAND_CONTINUE, 77, L"D", 0.0f)},
        {"ResetDirector", [&] { return s.ResetDirector(kWindow, kPipe, 77, L"D"); },
         S::CreateAnimationCommandByInstId(pipe, KRT_COMMAND_RESET, 77, L"D", 0.0f)},
        {"ShowDirector", [&] { return s.ShowDirector(kWindow, kPipe, 77, L"D", 0.75f); },
         S::CreateAnimationCommandByInstId(pipe, KRT_COMMAND_SHOW, 77, L"D", 0.75f)},
        {"ReverseDirector", [&] { return s.ReverseDirector(kWindow, kPipe, 77, L"D", 1); },
         S::CreateSetReverseCommandByInstId(pipe, 77, L"D", true)},
        {"ShowDirectorTag", [&] { return s.ShowDirectorTag(kWindow, kPipe, 77, L"D", L"t"); },
         S::CreateShowTagCommandByInstId(pipe, 77, L"D", L"t")},
        {"PlayDirectorToTag", [&] { return s.PlayDirectorToTag(kWindow, kPipe, 77, L"D", L"t"); },
         S::CreatePlayToTagCommandByInstId(pipe, 77, L"D", L"t")},
        {"PlayDirectorToTime",
         [&] { return s.PlayDirectorToTime(kWindow, kPipe, 77, L"D", 2.0f); },
         S::CreatePlayToTimeCommandByInstId(pipe, 77, L"D", 2.0f)},
        {"SetDirectorTagData",
         [&] { return s.SetDirectorTagData(kWindow, kPipe, 77, L"D", L"t", L"data"); },
         S::CreateSetTagDataCommandByInstId(pipe, 77, L"D", L"t", L"data")},
        {"SceneStart", [&] { return s.SceneStart(kWindow, kPipe, kStation, 4, 1); },
         S::CreateAnimationCommandBySCL(pipe, KRT_COMMAND_START, station, 4, 1, L"", 0.0f)},
        {"SceneShow", [&] { return s.SceneShow(kWindow, kPipe, kStation, 4, 1, 3.0f); },
         S::CreateAnimationCommandBySCL(pipe, KRT_COMMAND_SHOW, station, 4, 1, L"", 3.0f)},
        {"SetControlChannelData",
         [&] { return s.SetControlChannelData(kWindow, kPipe, 77, L"Name", L"v"); },
         S::CreateSetControlDataCommandByInstId(pipe, 77, L"Name", L"v")},
        {"SetVariable", [&] { return s.SetVariable(kWindow, kPipe, kStation, 4, L"n", L"v"); },
         S::CreateSetVariableCommand(pipe, station, 4, L"n", L"v")},
        {"SetDownloadingScene",
         [&] { return s.SetDownloadingScene(kWindow, kPipe, 77, L"P", L"IO", L"N"); },
         S::CreateSetDownloadingSceneCommandByInstId(pipe, kWindow, 77, L"P", L"IO", L"N", 0)},
        {"SetStreamingScene",
         [&] { return s.SetStreamingScene(kWindow, kPipe, 77, L"P", L"IO"); },
         S::CreateSetStreamingSceneCommandByInstId(pipe, kWindow, 77, L"P", L"IO", 0)},
    };
    // Each call's entry is awaited before the next call, so entries handled by different workers
    // cannot swap places. If a call queued a second entry, the following case would receive it and
    // fail.
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.expected, nullptr);
        EXPECT_EQ(c.call(), 0);
        EXPECT_EQ(NextRan(), Describe(*c.expected));
    }
    // Every case named the same local pipe, yet it is listed once, and as the window's number, not
    // the engine-wide one.
    EXPECT_EQ(m_server.GetPipesOfWindow(kWindow), (std::vector<uint32_t>{kPipe}));
    // Every expected entry has been handed over by now, so both flushes should report 1, even with
    // a negative wait.
    EXPECT_EQ(m_server.FlushCommandQueue(1.0f), 1);
    EXPECT_EQ(m_server.FlushImportQueue(-1.0f), 1);
}

// A page call the controller's queue has no room for is refused at once; the queue's other
// entries, and the other queues, are untouched.
TEST(KRTEngineServerQueueBounds, ACallPastTheQueuesBoundIsRefused) {
    quelm::test::ScopedCacheDir cache;
    KRTEngineServer server;
    server.FinalConstruct();
    server.StartEngine();
    new KRT_ASIONetwork;
    // The workers refer to this gate, and it is destroyed before the server, so the test ends by
    // releasing the server explicitly.
    quelm::test::Gate held;
    const KRTController::Processor hold = [&](KRT_CommandEntry&) { held.Pass(); };
    new KRTController(KRTClock::System(), nullptr,
                      {[hold](KRT_CommandEntry& entry, KRT_FileLoader&) { hold(entry); }, hold, {}},
                      {{2, size_t{1} << 30}});
    ASSERT_EQ(server.RegisterWindow(kWindow, 64, 64, 0), 0);

    // The worker holds the first; two wait behind it; the fourth finds no room.
    ASSERT_EQ(server.Start(kWindow, kPipe, 77), 0);
    // Without this wait the first entry might still count as queued, and Reset would be refused
    // instead of Continue. Once the worker has taken Start, Stop makes one waiting and Reset two,
    // which is the limit of 2 set above.
    ASSERT_TRUE(held.WaitReached());
    EXPECT_EQ(server.Stop(kWindow, kPipe, 77), 0);
    EXPECT_EQ(server.Reset(kWindow, kPipe + 1, 77), 0);
    EXPECT_EQ(server.Continue(kWindow, kPipe, 77), 1);
    // A pipe not used before is refused as well: the bound counts the whole queue, not each pipe.
    EXPECT_EQ(server.SceneTakeIn(kWindow, kPipe + 2, kStation, 4, 1, 77), 1);
    EXPECT_EQ(server.Import(kWindow, kPipe, kStation, L"http://127.0.0.1:9/a.krt", nullptr), 0);
    EXPECT_EQ(server.Load(kWindow, kPipe, kStation, 5, L"x", nullptr), 0);
    // Still two: the refused calls left nothing behind, and Import and Load did not go into this
    // queue.
    EXPECT_EQ(KRTController::getSingleton().GetQueue(KRT_QUEUE_GENERAL).Size(), 2);
    // The gate has to open before the release, because a worker stuck in Pass could not finish.
    held.Open();
    server.FinalRelease();
}

TEST_F(KRTEngineServerCommands, DirectorQuestionsReachTheSceneInstance) {
    auto director = director_test::MakeDirector(L"Main");
    director->AddChannel(std::make_shared<director_test::FakeChannel>(10.0f, nullptr, "Main"));
    // Comes after the channel is added so that the time frame covers its 10.0, the end time
    // expected below.
    director->CalculateTimeFrame();
    auto scene = std::make_shared<KRT_Scene>();
    scene->SetDefaultDirector(director);
    // Success is 1 here, while the server's own calls below return 0 for success and 1 for
    // failure.
    ASSERT_EQ(m_server.GetEngine()->AddPlayableObject(
                  std::make_shared<KRT_SceneInstance>(scene, 0x99, 0), false),
              1);

    float time = 0.0f;
    EXPECT_EQ(m_server.GetDirectorEndTime(0x99, L"Main", &time), 0);
    EXPECT_EQ(time, 10.0f);
    // A null name is accepted too. The variable still holds 10.0 from the previous question, so
    // reading 0.0 shows that it was written.
    EXPECT_EQ(m_server.GetDirectorStartTime(0x99, nullptr, &time), 0);
    EXPECT_EQ(time, 0.0f);
    EXPECT_EQ(m_server.GetDirectorEndTime(0x98, L"Main", &time), 1) << "no such instance";
    // A failed question overwrites the output with 2^32 instead of leaving the old 0.0, so callers
    // must go by the return value.
    EXPECT_EQ(time, 4294967296.0f);
    wchar_t* names = nullptr;
    EXPECT_EQ(m_server.GetAllDirectorName(0x99, &names), 0);
    // The caller owns the returned text; the smart pointer takes it over before the check, so it
    // is freed whatever the outcome.
    KRTEngineServer::KrtStringPtr owned(names);
    EXPECT_NE(std::wstring(names).find(L"Main"), std::wstring::npos);
}

} // namespace

} // namespace KRTEngineServerCommands_test
