// The engine server against the real engine (no frame is drawn): life cycle, window
// registry, pipes and stations of a window, ids against Python's zlib, the per-window commit
// of station and channel changes, out-parameters and texts, and mouse translation.
#include "EngineServerTestDoubles.h"
#include "PythonOracle.h"
#include "TempDir.h"

#include "KRTCommandPipeStatus.h"
#include "KRTEngineServer.h"
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRT_ASIONetwork.h"
#include "KRT_CommandCodes.h"
#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "runtime/KRT_IViewportVideoInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace KRTEngineServer_test {

namespace {

using quelm::test::MouseRecordingEngine;
using quelm::test::ReferenceCountingController;
using quelm::test::RunPython;
using quelm::test::StationRemovals;
using Text = KRTEngineServer::KrtStringPtr;

// Drives the engine server against an engine created by the fixture, and reads the results back
// from the engine, the controller's queues and the recorders in the test doubles. Server, engine,
// controller and transport are reached through process-wide singletons, so each test builds them
// up and releases them again before the next one starts. The usual path is a window registered,
// stations and viewports given to it, then a commit or take call whose effect is checked. Calls
// answer 0 when done and 1 when refused. Several checks are made after FinalRelease, because that
// call joins the server's threads and so makes their work visible.
class KRTEngineServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine has to exist before StartEngine: the server takes up this instance, which the
        // last assertion of SetUp confirms. There is no delete here, since FinalRelease ends the
        // engine's life.
        m_engine = new MouseRecordingEngine;
        ASSERT_EQ(m_server.FinalConstruct(), 0);
        m_server.StartEngine();
        ASSERT_EQ(m_server.GetEngine(), m_engine);
    }
    // Some tests have already called FinalRelease themselves to join threads, so it runs a second
    // or third time here and must then do nothing.
    void TearDown() override { m_server.FinalRelease(); }

    // The controller the first window will use, after the transport it needs; both deleted
    // by FinalRelease.
    ReferenceCountingController* MakeController() {
        // The transport's pointer is dropped because the object is found again through its
        // singleton. Call this before the first RegisterWindow, which otherwise brings up a
        // controller of its own.
        new KRT_ASIONetwork;
        return new ReferenceCountingController(m_removals);
    }

    // One queue entry reduced to the parts the tests compare. The defaulted equality lets whole
    // vectors be compared, so a wrong order of commands fails as surely as a wrong text.
    struct Queued {
        KRT_COMMAND code;
        uint32_t station;
        std::wstring text;
        bool operator==(const Queued&) const = default;
    };
    // The network queue's entries, taken off (no network worker runs without a login).
    static std::vector<Queued> TakeNetworkCommands() {
        // Fetching until the queue hands back nothing empties it, so each call returns just what
        // was queued since the last one. Tests also call this and ignore the result to discard
        // entries they don't check.
        std::vector<Queued> out;
        KRTCommandQueue& queue = KRTController::getSingleton().GetQueue(KRT_QUEUE_NETWORK);
        while (auto entry = queue.FetchCommand())
            out.push_back({entry->m_eCommand, entry->m_ulStationID, entry->m_strText});
        return out;
    }

    // Declared before the server, so the directory is there when the server is constructed and is
    // removed after the server has been destroyed.
    quelm::test::ScopedCacheDir m_cache;
    // Shared with the controller, because FinalRelease deletes the controller while the test still
    // has to read which stations were removed.
    std::shared_ptr<StationRemovals> m_removals = std::make_shared<StationRemovals>();
    KRTEngineServer m_server;
    // Not owned, and dangling once FinalRelease has run: tests that release the server early must
    // not touch it afterwards.
    MouseRecordingEngine* m_engine = nullptr;
};

// ---- life cycle and windows ----

TEST(KRTEngineServerLifeCycle, WithoutAnEngineWindowsAreRefusedAndNothingIsDone) {
    quelm::test::ScopedCacheDir cache;
    KRTEngineServer server;
    // Construction succeeds without StartEngine; it is the missing engine that makes
    // RegisterWindow answer 1. Unregistering still answers 0, because having nothing to remove
    // counts as done.
    EXPECT_EQ(server.FinalConstruct(), 0);
    EXPECT_EQ(server.RegisterWindow(1, 64, 64, 0), 1);
    EXPECT_EQ(server.UnregisterWindow(1), 0);
    server.FinalRelease();
    // The refused registration must not have left a controller or transport behind.
    EXPECT_EQ(KRTController::getSingletonPtr(), nullptr);
    EXPECT_EQ(KRT_ASIONetwork::getSingletonPtr(), nullptr);
}

TEST_F(KRTEngineServerTest, RegisterGivesUpWhenTheReadyFlagDoesNotCome) {
    m_server.SetReadyFlag(false);
    // The wait is cut to 30 ms to keep the test quick. Just the lower bound is checked, as a
    // loaded machine may take any longer time; it proves that the call waited the whole span
    // before giving up.
    m_server.SetReadyWaitMs(30);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_server.RegisterWindow(1, 64, 64, 0), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    // Giving up must leave no half-registered window in the engine.
    EXPECT_EQ(m_engine->GetRenderWindowByParentHandle(1), nullptr);
}

TEST_F(KRTEngineServerTest, TheFirstWindowBringsUpTheCommandServerAndEachWindowItsRenderWindow) {
    ASSERT_EQ(m_server.RegisterWindow(0x51, 320, 180, 1), 0);
    EXPECT_NE(KRTController::getSingletonPtr(), nullptr);
    ASSERT_NE(KRT_ASIONetwork::getSingletonPtr(), nullptr);
    EXPECT_EQ(KRT_ASIONetwork::getSingleton().GetTimeout(), KRTConfig::kDefaultNetworkTimeout);
    // A second window while the command server is already up: it must be accepted and get its own
    // render window, which has to survive when the first window goes.
    ASSERT_EQ(m_server.RegisterWindow(0x52, 100, 50, 0), 0);

    auto window = m_engine->GetRenderWindowByParentHandle(0x51);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetChildHWND(), 0x51) << "a window is its own parent";
    EXPECT_EQ(window->GetWindowWidth(), 320u);
    EXPECT_EQ(window->GetWindowHeight(), 180u);
    EXPECT_TRUE(window->GetListenToCommand());

    // The window goes at once, with what it holds: nothing of the engine keeps it.
    const std::weak_ptr<KRT_RenderWindow> first = window;
    // The test's own shared pointer has to go first, or the weak pointer below could not expire
    // whatever the server did.
    window.reset();
    EXPECT_EQ(m_server.UnregisterWindow(0x51), 0);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(m_engine->GetRenderWindowByParentHandle(0x51), nullptr);
    EXPECT_NE(m_engine->GetRenderWindowByParentHandle(0x52), nullptr);
    EXPECT_EQ(m_server.UnregisterWindow(0x77), 0) << "a window never registered";

    m_server.FinalRelease();
    EXPECT_EQ(KRTController::getSingletonPtr(), nullptr);
    EXPECT_EQ(KRT_ASIONetwork::getSingletonPtr(), nullptr);
    EXPECT_EQ(KRT_Engine::InstanceIfExists(), nullptr);
    EXPECT_EQ(m_server.UnregisterWindow(0x52), 0) << "after the release nothing is done";
    // Releasing twice in a row is allowed, and TearDown adds a third call.
    m_server.FinalRelease();
}

TEST_F(KRTEngineServerTest, APipeIsRecordedOnceAndClearedOnceWhenItsWindowGoes) {
    ASSERT_EQ(m_server.RegisterWindow(5, 64, 64, 0), 0);
    std::vector<uint32_t> cleared;
    // The hook holds a reference to a local vector, so it is emptied at the end of the test,
    // before the vector goes out of scope and TearDown shuts the controller down.
    KRTController::getSingleton().SetClearHook([&](uint32_t pipe) { cleared.push_back(pipe); });

    // Take-outs of a channel nobody shows: the worker runs them and nothing changes.
    EXPECT_EQ(m_server.SceneTakeOut(5, 3, 1, 1, 0), 0);
    // Pipe 3 is named a second time and must not be listed again, so three calls leave the list at
    // 3 and 4.
    EXPECT_EQ(m_server.SceneTakeOut(5, 3, 1, 1, 0), 0);
    EXPECT_EQ(m_server.SceneTakeOut(5, 4, 1, 1, 0), 0);
    EXPECT_EQ(m_server.GetPipesOfWindow(5), (std::vector<uint32_t>{3, 4}));

    EXPECT_EQ(m_server.UnregisterWindow(5), 0);
    // The window's list holds the page's own pipe numbers, while the controller is told to clear
    // the engine-wide ones derived from window and pipe. Both sides are converted here so that
    // they can be compared.
    EXPECT_EQ(cleared, (std::vector<uint32_t>{m_server.ToEnginePipe(5, 3), m_server.ToEnginePipe(5, 4)}));
    EXPECT_TRUE(m_server.GetPipesOfWindow(5).empty());
    EXPECT_EQ(m_server.UnregisterWindow(5), 0);
    EXPECT_EQ(cleared.size(), 2u) << "the list went with the first unregister";
    KRTController::getSingleton().SetClearHook({});
}

// A page naming ever new pipes: the window records as many as the command server keeps, and a
// call on one more fails (1) while the pipes it knows go on working; the list goes with it.
TEST_F(KRTEngineServerTest, AWindowRecordsAtMostTheCommandServersPipesAndACallOnOneMoreFails) {
    ASSERT_EQ(m_server.RegisterWindow(6, 64, 64, 0), 0);
    constexpr uint32_t kMost = KRTCommandPipeStatus::kDefaultMaxPipes;
    for (uint32_t pipe = 0; pipe < kMost; ++pipe)
        ASSERT_TRUE(m_server.AddPipeNumberToWindow(6, pipe)) << pipe;
    // Pipes 0 to kMost - 1 fill the list, so the number kMost is the first one too many.
    EXPECT_FALSE(m_server.AddPipeNumberToWindow(6, kMost));
    // The refusal reaches the caller of an ordinary take-out: a pipe that can't be recorded could
    // not be cleared with the window either, so the call fails.
    EXPECT_EQ(m_server.SceneTakeOut(6, kMost, 1, 1, 0), 1);
    EXPECT_EQ(m_server.SceneTakeOut(6, 0, 1, 1, 0), 0) << "a pipe it knows";
    EXPECT_EQ(m_server.GetPipesOfWindow(6).size(), size_t{kMost});
    EXPECT_EQ(m_server.UnregisterWindow(6), 0);
    EXPECT_TRUE(m_server.GetPipesOfWindow(6).empty());
}

TEST_F(KRTEngineServerTest, TheLastReferenceOfAStationGoesOnARemoverThread) {
    ReferenceCountingController* controller = MakeController();
    ASSERT_EQ(m_server.RegisterWindow(7, 64, 64, 0), 0);
    // Station lists and references work with engine-wide ids, so the page's 1 and 2 are converted
    // once and those values are used throughout.
    const krtStaId twice = m_server.ToEngineStation(7, 1);
    const krtStaId once = m_server.ToEngineStation(7, 2);
    // Each station gets a single reference, which makes the window's drop the last one and so
    // triggers the removal.
    controller->GiveReference(twice);
    controller->GiveReference(once);
    // A window that logged in to the same station twice lists it once and holds one reference.
    m_server.AddStationToWindow(7, twice);
    m_server.AddStationToWindow(7, twice);
    m_server.AddStationToWindow(7, once);

    EXPECT_EQ(m_server.UnregisterWindow(7), 0);
    // Read before FinalRelease, which deletes the controller. Three additions to the list lead to
    // two drops, because the repeated station is held once.
    EXPECT_EQ(controller->m_drops, 2) << "one drop per station";
    EXPECT_EQ(m_server.GetStationsOfWindow(7), (std::vector<krtStaId>{twice, once}))
        << "the station list outlives the window";
    m_server.FinalRelease(); // joins the remover threads
    // The removals may finish in either order on their threads, so both lists are sorted before
    // they are compared.
    std::vector<uint32_t> removed = m_removals->removed;
    std::sort(removed.begin(), removed.end());
    std::vector<uint32_t> expected{twice, once};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(removed, expected);
}

// ---- ids ----

TEST_F(KRTEngineServerTest, IdsTheEngineSeesAgainstZlib) {
    ASSERT_EQ(m_server.RegisterWindow(0x1234, 64, 64, 0), 0);
    ASSERT_EQ(m_server.CreateViewport(0x1234, 1), 0);
    ASSERT_EQ(m_server.SetViewportStationAndChannel(0x1234, 0, 77, 5), 0);
    uint32_t scene = 0;
    uint32_t instance = 0;
    uint32_t generated = 0;
    // The two ids come from different inputs: the scene id from file name and window, the instance
    // id from engine station, scene and the extra text. That is why the instance id can be
    // generated without loading.
    ASSERT_EQ(m_server.Import(0x1234, 3, 77, L"show.krt", &scene), 0);
    ASSERT_EQ(m_server.Load(0x1234, 3, 77, scene, L"extra", &instance), 0);
    ASSERT_EQ(m_server.GenerateInstanceID(0x1234, 77, scene, L"extra", &generated), 0);
    EXPECT_EQ(generated, instance) << "the id is known before the scene loads";

    // An independent calculation of the same hashes. The xor undoes the inversion zlib applies at
    // the end, numbers enter as four little-endian bytes, and each character takes four bytes as
    // well: "show.krt" with its window makes 8 * 4 + 4 = 36 bytes. A negative window is masked to
    // 32 bits, so -2 is hashed as FE FF FF FF.
    const std::string script =
        "import zlib\n"
        "def h(data):\n"
        "    return zlib.crc32(data) ^ 0xFFFFFFFF\n"
        "def u32(v):\n"
        "    return (v & 0xFFFFFFFF).to_bytes(4, 'little')\n"
        "def text(s):\n"
        "    return b''.join(u32(ord(c)) for c in s)\n"
        "station = h(u32(0x1234) + u32(77))\n"
        "scene = h(text('show.krt') + u32(0x1234))\n"
        "print(station, h(u32(0x1234) + u32(3)), scene,\n"
        "      h(u32(station) + u32(scene) + text('extra')),\n"
        "      h(u32(-2) + u32(77)))\n";
    std::istringstream expected(RunPython(script));
    uint32_t station = 0, pipe = 0, location = 0, object = 0, negativeWindow = 0;
    // The reading order must match the order in the script's print call. The stream is checked
    // afterwards, so a Python run that printed too little fails there and is not compared as
    // zeros.
    expected >> station >> pipe >> location >> object >> negativeWindow;
    ASSERT_TRUE(expected);

    // The page gave station 77, but the viewport stores the engine-wide id, the one that playback
    // and the registry work with.
    EXPECT_EQ(m_engine->GetViewport(0x1234, 0)->GetStationID(), station);
    EXPECT_EQ(m_server.ToEnginePipe(0x1234, 3), pipe);
    EXPECT_EQ(scene, location);
    EXPECT_EQ(instance, object);
    EXPECT_EQ(m_server.ToEngineStation(-2, 77), negativeWindow);

    krtStaId local = 0;
    // A hash can't be reversed, so this answer depends on the server having remembered the pair
    // when it converted 77 for this window.
    ASSERT_TRUE(m_server.ToWindowStation(0x1234, station, local));
    EXPECT_EQ(local, 77u) << "back to the id the page gave";
    EXPECT_FALSE(m_server.ToWindowStation(0x99, station, local)) << "another window's station";
    EXPECT_NE(m_server.ToEngineStation(1, 77), m_server.ToEngineStation(2, 77))
        << "the same station in two windows is two stations";
}

// A page may name any number of stations: the way back is remembered for a bounded number
// of them, and forgotten with the window (pages come and go while the process runs).
TEST_F(KRTEngineServerTest, TheWayBackToThePagesStationsIsBoundedAndGoesWithTheWindow) {
    ASSERT_EQ(m_server.RegisterWindow(9, 64, 64, 0), 0);
    const krtStaId first = m_server.ToEngineStation(9, 1);
    const uint32_t most = static_cast<uint32_t>(KRTEngineServer::MAX_STATIONS_PER_WINDOW);
    // Station 1 already took a place, so 1 to most are remembered and the following 100 are not.
    // The earliest entries are kept, and later ones don't push them out.
    for (uint32_t station = 2; station <= most + 100; ++station)
        m_server.ToEngineStation(9, station);
    krtStaId local = 0;
    ASSERT_TRUE(m_server.ToWindowStation(9, first, local));
    EXPECT_EQ(local, 1u);
    ASSERT_TRUE(m_server.ToWindowStation(9, m_server.ToEngineStation(9, most), local));
    EXPECT_EQ(local, most);
    // The conversion to an engine-wide id still works past the bound; what fails is the way back
    // to the page's number.
    EXPECT_FALSE(m_server.ToWindowStation(9, m_server.ToEngineStation(9, most + 1), local))
        << "past the bound the engine-wide number stands";

    EXPECT_EQ(m_server.UnregisterWindow(9), 0);
    EXPECT_FALSE(m_server.ToWindowStation(9, first, local));
}

// ---- the per-window commit ----

TEST_F(KRTEngineServerTest, EachWindowRegistersItsOwnPairsWhoeverCommitsFirst) {
    MakeController();
    ASSERT_EQ(m_server.RegisterWindow(1, 64, 64, 0), 0);
    ASSERT_EQ(m_server.RegisterWindow(2, 64, 64, 0), 0);
    const krtStaId stationA = m_server.ToEngineStation(1, 50);
    // The windows use different stations, so each queued command shows by its station id which
    // window it was sent for.
    const krtStaId stationB = m_server.ToEngineStation(2, 60);
    m_server.AddStationToWindow(1, stationA);
    m_server.AddStationToWindow(2, stationB);
    // Window 1 has one viewport, window 2 three: more new pairs than twice window 1's count.
    ASSERT_EQ(m_server.CreateViewport(1, 1), 0);
    ASSERT_EQ(m_server.SetViewportStationAndChannel(1, 0, 50, 10), 0);
    ASSERT_EQ(m_server.CreateViewport(2, 3), 0);
    for (uint32_t v = 0; v < 3; ++v)
        ASSERT_EQ(m_server.SetViewportStationAndChannel(2, v, 60, v + 1), 0);

    ASSERT_EQ(m_server.CommitViewportChanges(1, 0), 0);
    // A window's first commit sends an empty unregister list followed by the channels it shows,
    // each ended by a semicolon. Window 2's pairs are absent although they are already set in its
    // viewports.
    EXPECT_EQ(TakeNetworkCommands(),
              (std::vector<Queued>{{KRT_COMMAND_UNREGISTER, stationA, L""},
                                   {KRT_COMMAND_REGISTER, stationA, L"10;"}}));
    // The commit of one window rebuilds the registry for the viewports of both windows, so window
    // 2's channel exists in the engine before window 2 has announced it.
    EXPECT_NE(m_engine->GetServerChannel(stationB, 2), nullptr) << "the registry holds both";

    ASSERT_EQ(m_server.CommitViewportChanges(2, 0), 0);
    EXPECT_EQ(TakeNetworkCommands(),
              (std::vector<Queued>{{KRT_COMMAND_UNREGISTER, stationB, L""},
                                   {KRT_COMMAND_REGISTER, stationB, L"1;2;3;"}}))
        << "window 1's commit kept window 2's pairs for it";

    // A pair that comes and goes before its window commits is never sent.
    ASSERT_EQ(m_server.SetViewportStationAndChannel(2, 1, 60, 9), 0);
    // Window 1's commit takes the passing channel 9 into the registry, and its next commit
    // replaces it by 8. Window 2 must still be compared with what it last sent: from 1, 2, 3 to 1,
    // 8, 3 leaves 2 to unregister and 8 to register, with no word of 9.
    ASSERT_EQ(m_server.CommitViewportChanges(1, 0), 0);
    ASSERT_EQ(m_server.SetViewportStationAndChannel(2, 1, 60, 8), 0);
    ASSERT_EQ(m_server.CommitViewportChanges(1, 0), 0);
    // Drops whatever window 1's two commits queued, so that what is read next belongs to window 2.
    TakeNetworkCommands();
    ASSERT_EQ(m_server.CommitViewportChanges(2, 0), 0);
    const std::vector<Queued> changes = TakeNetworkCommands();
    // An assertion rather than an expectation, because the two elements are indexed right after
    // it.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], (Queued{KRT_COMMAND_UNREGISTER, stationB, L"2;"}));
    EXPECT_EQ(changes[1], (Queued{KRT_COMMAND_REGISTER, stationB, L"8;"}));
}

// A station added twice (its page logged in again) is listed once: its pair is queued once.
TEST_F(KRTEngineServerTest, AStationAddedTwiceQueuesItsPairOnceAndAnUnchangedStationEmptyLists) {
    MakeController();
    ASSERT_EQ(m_server.RegisterWindow(3, 64, 64, 0), 0);
    const krtStaId shown = m_server.ToEngineStation(3, 1);
    const krtStaId idle = m_server.ToEngineStation(3, 2);
    m_server.AddStationToWindow(3, shown);
    m_server.AddStationToWindow(3, idle);
    m_server.AddStationToWindow(3, shown);
    ASSERT_EQ(m_server.CreateViewport(3, 1), 0);
    ASSERT_EQ(m_server.SetViewportStationAndChannel(3, 0, 1, 4), 0);
    // Pipe 6 is used nowhere else in this test, so the empty pipe list checked at the end shows
    // that a commit leaves its pipe out of the window's record.
    ASSERT_EQ(m_server.CommitViewportChanges(3, 6), 0);
    // Commands follow the order in which stations were first added, an unregister before a
    // register for each. The idle station has no viewport and still gets both, with empty texts.
    EXPECT_EQ(TakeNetworkCommands(), (std::vector<Queued>{{KRT_COMMAND_UNREGISTER, shown, L""},
                                                          {KRT_COMMAND_REGISTER, shown, L"4;"},
                                                          {KRT_COMMAND_UNREGISTER, idle, L""},
                                                          {KRT_COMMAND_REGISTER, idle, L""}}));
    EXPECT_TRUE(m_server.GetPipesOfWindow(3).empty()) << "a commit's pipe is not recorded";
}

TEST_F(KRTEngineServerTest, ACommitWithoutStationListsStillBuildsTheRegistry) {
    ASSERT_EQ(m_server.RegisterWindow(4, 64, 64, 0), 0);
    ASSERT_EQ(m_server.CreateViewport(4, 2), 0);
    ASSERT_EQ(m_server.SetViewportStationAndChannel(4, 0, 9, 1), 0);
    ASSERT_EQ(m_server.SetViewportStationAndChannel(4, 1, 9, 2), 0);
    // Assigning station and channel to a viewport does not create the channel yet; the commit
    // does.
    EXPECT_EQ(m_engine->GetServerChannel(m_server.ToEngineStation(4, 9), 1), nullptr);
    ASSERT_EQ(m_server.CommitViewportChanges(4, 0), 0);
    EXPECT_NE(m_engine->GetServerChannel(m_server.ToEngineStation(4, 9), 1), nullptr);
    EXPECT_NE(m_engine->GetServerChannel(m_server.ToEngineStation(4, 9), 2), nullptr);
    // No station was added to the window, so there is nobody to announce the pairs for and the
    // network queue stays empty.
    EXPECT_TRUE(TakeNetworkCommands().empty());
}

// ---- out-parameters and texts ----

TEST(KRTEngineServerNotReady, EveryOutParameterGetsItsNotReadyValue) {
    quelm::test::ScopedCacheDir cache;
    KRTEngineServer server;
    server.FinalConstruct();
    // Each output starts at 7, a value no call here answers, so a parameter left unwritten shows
    // up.
    int32_t position = 7;
    float time = 7.0f;
    uint32_t id = 7;
    EXPECT_EQ(server.GetViewportLeft(1, 0, &position), 1);
    EXPECT_EQ(position, -1);
    EXPECT_EQ(server.GetViewportZIndex(1, 0, &time), 1);
    // This is 2 to the power of 32, which is also what 0xFFFFFFFF becomes when rounded to a float.
    EXPECT_EQ(time, 4294967296.0f);
    // The assignment inside the argument sets the variable back to 7 and yields the variable
    // itself, so its address can be passed in the same expression.
    EXPECT_EQ(server.GetInteractivityU(1, &(time = 7.0f)), 1);
    EXPECT_EQ(time, 4294967296.0f);
    EXPECT_EQ(server.GetFPS(&id), 1);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(server.GenerateStationID(L"x", &(id = 7)), 1);
    EXPECT_EQ(id, 0u) << "station ids answer 0";
    EXPECT_EQ(server.Import(1, 0, 1, L"a.krt", &(id = 7)), 1);
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_EQ(server.LoadPlaylist(1, 0, 1, L"a.xml", 0, 0.0f, &(id = 7)), 1);
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_EQ(server.GetInstanceIDByViewport(1, 0, 0, &(id = 7)), 1);
    EXPECT_EQ(id, 0xFFFFFFFFu);

    using TextCall = int (KRTEngineServer::*)(wchar_t**);
    for (TextCall call : {&KRTEngineServer::GetLastVariableChanged,
                          &KRTEngineServer::GetLastServerCommand, &KRTEngineServer::GetLastError}) {
        wchar_t* out = nullptr;
        EXPECT_EQ((server.*call)(&out), 1);
        // Ownership is taken before the checks, so the text is freed even when one of them ends
        // the test early.
        Text owned(out);
        ASSERT_NE(out, nullptr) << "an empty text is an array, never null";
        EXPECT_EQ(std::wstring(out), L"");
    }
    wchar_t* variable = nullptr;
    EXPECT_EQ(server.GetVariable(1, 1, 1, nullptr, &variable), 1);
    Text owned(variable);
    EXPECT_EQ(std::wstring(variable), L"");
    EXPECT_EQ(server.SceneTakeIn(1, 0, 1, 1, 0, 5), 1);
    EXPECT_TRUE(server.GetPipesOfWindow(1).empty()) << "nothing recorded when not ready";
    EXPECT_EQ(server.CommitViewportChanges(1, 0), 1);
    EXPECT_EQ(server.CommitViewportVideoChanges(1), 1);
}

TEST_F(KRTEngineServerTest, ReadyQueriesFillTheirOutParameters) {
    ASSERT_EQ(m_server.RegisterWindow(1, 64, 64, 0), 0);
    ASSERT_EQ(m_server.CreateViewport(1, 1), 0);
    // Four different numbers, so that a getter reading the wrong field can't pass by chance.
    ASSERT_EQ(m_server.SetViewportPositionAndSize(1, 0, 3, 4, 50, 60), 0);
    ASSERT_EQ(m_server.SetViewportZIndex(1, 0, 2.5f), 0);
    int32_t value = 0;
    float z = 0.0f;
    EXPECT_EQ(m_server.GetViewportLeft(1, 0, &value), 0);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(m_server.GetViewportTop(1, 0, &value), 0);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(m_server.GetViewportWidth(1, 0, &value), 0);
    EXPECT_EQ(value, 50);
    EXPECT_EQ(m_server.GetViewportHeight(1, 0, &value), 0);
    EXPECT_EQ(value, 60);
    EXPECT_EQ(m_server.GetViewportZIndex(1, 0, &z), 0);
    EXPECT_EQ(z, 2.5f);
    // Unlike the server without an engine, a ready one answers 0 for a missing viewport and puts
    // the marker value in the output. Callers must look at the value as well as the return code.
    // Setters differ and answer 1 for the same viewport.
    EXPECT_EQ(m_server.GetViewportZIndex(1, 9, &z), 0) << "a missing viewport";
    EXPECT_EQ(z, 4294967296.0f);
    EXPECT_EQ(m_server.GetViewportLeft(1, 9, &value), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(m_server.SetViewportLeft(1, 9, 5), 1) << "the engine refused";
    EXPECT_EQ(m_server.LoadConfigXML(1, L"x.xml"), 1);
    uint32_t instance = 7;
    EXPECT_EQ(m_server.GetInstanceIDByStationAndChannel(1, 3, 3, 0, &instance), 0);
    EXPECT_EQ(instance, 0xFFFFFFFFu) << "no such channel";
    EXPECT_EQ(m_server.GetInstanceIDByViewport(1, 0, 5, &(instance = 7)), 0);
    EXPECT_EQ(instance, 0xFFFFFFFFu) << "no such layer";
    // A page's log text is an argument, whatever it holds, however long.
    EXPECT_EQ(m_server.ConsoleLog(L"%s%n\n\x1b[2J"), 0);
    EXPECT_EQ(m_server.ConsoleLog(std::wstring(100000, L'x').c_str()), 0);
    EXPECT_EQ(m_server.ConsoleLog(nullptr), 0);

    // An empty history answers the empty text, never an assertion.
    wchar_t* out = nullptr;
    EXPECT_EQ(m_server.GetLastTimelineTrigger(&out), 0);
    Text owned(out);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::wstring(out), L"");
}

TEST(KRTEngineServerTexts, AllocatedTextsAreCopiesTheCallerFrees) {
    // Null gives an allocated array holding just the terminator, so callers can read and free
    // every result in the same way.
    Text empty(KRTEngineServer::KrtAllocString(static_cast<const wchar_t*>(nullptr)));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], L'\0');
    const std::wstring source = L"caf\u00e9 \U0001F600";
    Text copy(KRTEngineServer::KrtAllocString(source));
    EXPECT_EQ(std::wstring(copy.get()), source);
    EXPECT_NE(copy.get(), source.c_str());
    // The same allocation released by hand: a caller without the owning pointer type has to pair
    // it with KrtFreeString.
    wchar_t* raw = KRTEngineServer::KrtAllocString(L"x");
    KRTEngineServer::KrtFreeString(raw);
}

TEST_F(KRTEngineServerTest, TheLogHookTakesItsTextVerbatim) {
    // The text holds printf directives without matching arguments. Used as a format it would read
    // arguments that don't exist, and %n would even write through one, so it has to be passed as
    // plain data.
    KRTEngineServer::LogFunction(L"Scene", L"%s%s%n%d");
    EXPECT_EQ(KRTError::getSingleton().GetLastErrorID(), 400u);
    m_engine->WriteLog(L"Scene", L"%n");
    EXPECT_EQ(KRTError::getSingleton().GetLastErrorID(), 400u) << "installed as the engine's hook";
}

// ---- video inputs ----

// Lives as long as the process: a commit thread may still hold it while a failed test ends.
class RecordingVideoInputs : public KRT_IViewportVideoInputs {
public:
    // Here 1 means accepted, the reverse of the server's own convention, so the server has to turn
    // this answer into 0. Each call becomes one line of text, with the url narrowed character by
    // character, which suits the plain ASCII names used here.
    int SetViewportVideoInput(int window, uint32_t viewport, uint32_t input,
                              const std::wstring& url) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(std::to_string(window) + " " + std::to_string(viewport) + " " +
                          std::to_string(input) + " " + std::string(url.begin(), url.end()));
        return 1;
    }
    int CommitViewportVideoChanges(int window) override {
        // The commit arrives on a thread of the server while the test thread may be recording or
        // reading, so each access to the list takes the lock.
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back("commit " + std::to_string(window));
        return 1;
    }
    std::vector<std::string> TakeCalls() {
        std::lock_guard<std::mutex> guard(m_lock);
        // Reading and emptying happen under one lock, so a call arriving at the same time is
        // either in this result or kept for the next one.
        return std::exchange(m_calls, {});
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

TEST_F(KRTEngineServerTest, VideoInputsCountFromOneAndCommitsReachTheEngineOnTheirThread) {
    static RecordingVideoInputs inputs;
    inputs.TakeCalls(); // those of an earlier repetition of the test
    KRT_IViewportVideoInputs::Set(&inputs);
    EXPECT_EQ(m_server.SetViewportVideoInput(3, 0, 1, L"a.mpg"), 0);
    // Pages count inputs from 1 and the engine from 0, so input 1 is recorded as 0. Input 0 has no
    // counterpart and is refused before it reaches the recorder, which is why "b.mpg" is missing
    // from the calls below.
    EXPECT_EQ(m_server.SetViewportVideoInput(3, 0, 0, L"b.mpg"), 1) << "input 0 names none";
    EXPECT_EQ(m_server.CommitViewportVideoChanges(3), 0);
    // This must come before the recorder is uninstalled and read: until the thread is joined, the
    // commit may not have arrived.
    m_server.FinalRelease(); // joins the commit thread
    KRT_IViewportVideoInputs::Set(nullptr);
    EXPECT_EQ(inputs.TakeCalls(), (std::vector<std::string>{"3 0 0 a.mpg", "commit 3"}));
}

TEST_F(KRTEngineServerTest, VideoQueriesReachTheEngineAndInputZeroNamesNone) {
    // The engine's media engine registers nothing: the answers are those for no video.
    int64_t position = 0;
    EXPECT_EQ(m_server.GetVideoDuration(L"a.mpg", &position), 0);
    EXPECT_EQ(position, -1);
    EXPECT_EQ(m_server.GetVideoCurrentPosition(L"a.mpg", &position), 0);
    EXPECT_EQ(position, -1);
    uint32_t playing = 7;
    EXPECT_EQ(m_server.IsVideoPlaying(nullptr, &playing), 0);
    EXPECT_EQ(playing, 0u);
    EXPECT_EQ(m_server.PlayVideo(L"a.mpg"), 0);
    EXPECT_EQ(m_server.SeekVideo(L"a.mpg", 5), 0);
    // Zero names no input, while 1 and 33 do name one but have no video behind them. The decoder
    // command answers the same text for all three, and the audio level is refused for each.
    for (const uint32_t input : {0u, 1u, 33u}) {
        wchar_t* answer = nullptr;
        EXPECT_EQ(m_server.VideoDecoderCommand(3, 0, input, L"stats", &answer), 0);
        const KRTEngineServer::KrtStringPtr owned(answer);
        EXPECT_STREQ(answer, L"novideo") << input;
        EXPECT_EQ(m_server.SetViewportAudioLevel(3, 0, input, -10), 1) << input;
    }
}

// ---- mouse translation ----

TEST(KRTEngineServerMouse, PositionsArePackedAsAMouseMessageParameter) {
    struct Case {
        int32_t x, y;
        uint32_t packed;
    };
    // y goes to the upper 16 bits and x to the lower: (10, 20) gives 20 * 65536 + 10 = 1310730. An
    // x of 70000 is cut to 4464, which keeps it from spilling into y. y needs no mask, since the
    // shift pushes its excess bits out of the 32-bit result.
    const Case cases[] = {
        {0, 0, 0u},
        {10, 20, (20u << 16) | 10u},
        {70000, 3, (3u << 16) | (70000u & 0xFFFFu)},   // x keeps its low 16 bits
        {1, 70000, (70000u << 16) | 1u},              // y is shifted without masking
        {-1, -1, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KRTEngineServer::PackMousePosition(c.x, c.y), c.packed) << c.x << "," << c.y;
}

TEST(KRTEngineServerMouse, AnswerRules) {
    struct Case {
        bool interactive;
        const wchar_t* posted;
        const wchar_t* answer;
    };
    // An interactive window passes on five exact names and answers NO_CALLBACK to anything else,
    // including other letter case and the middle button. A window that is not interactive returns
    // whatever was posted and falls back to SOME_CALLBACK when nothing was.
    const Case cases[] = {
        {true, L"", L"NO_CALLBACK"},
        {true, L"OnQuelmMouseMove", L"OnQuelmMouseMove"},
        {true, L"OnQuelmLMouseUp", L"OnQuelmLMouseUp"},
        {true, L"OnQuelmLMouseDown", L"OnQuelmLMouseDown"},
        {true, L"OnQuelmRMouseUp", L"OnQuelmRMouseUp"},
        {true, L"OnQuelmRMouseDown", L"OnQuelmRMouseDown"},
        {true, L"OnQuelmMMouseDown", L"NO_CALLBACK"},
        {true, L"onquelmmousemove", L"NO_CALLBACK"},
        {false, L"", L"SOME_CALLBACK"},
        {false, L"OnQuelmLMouseDown", L"OnQuelmLMouseDown"},
        {false, L"Anything", L"Anything"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KRTEngineServer::ChooseMouseAnswer(c.interactive, c.posted), c.answer)
            << c.interactive << " " << std::string(c.posted, c.posted + std::wcslen(c.posted));
}

TEST_F(KRTEngineServerTest, MouseEventsFireTheEngineHandlerOfTheirName) {
    ASSERT_EQ(m_server.RegisterWindow(9, 64, 64, 0), 0);
    // The window and the packed position as the recording engine writes them, here " 9 1310730".
    const std::string at = " 9 " + std::to_string((20u << 16) | 10u);
    struct Case {
        const wchar_t* event;
        std::string fired;
    };
    // An empty second field means that the event must not reach any engine handler: double clicks,
    // the middle button, the wheel, characters, and names in the wrong case.
    const Case cases[] = {
        {L"WM_LBUTTONDOWN", "FireLButtonDown" + at}, {L"WM_LBUTTONUP", "FireLButtonUp" + at},
        {L"WM_MOUSEMOVE", "FireMouseMove/0" + at},    {L"WM_RBUTTONDOWN", "FireRButtonDown" + at},
        {L"WM_RBUTTONUP", "FireRButtonUp" + at},      {L"WM_LBUTTONDBLCLK", ""},
        {L"WM_RBUTTONDBLCLK", ""},                    {L"WM_MBUTTONDOWN", ""},
        {L"WM_MBUTTONUP", ""},                        {L"WM_MBUTTONDBLCLK", ""},
        {L"WM_MOUSEWHEEL", ""},                       {L"WM_CHAR", ""},
        {L"wm_lbuttondown", ""},                      {L"", ""},
    };
    for (const Case& c : cases) {
        m_engine->m_fired.clear();
        // The recording engine posts nothing in this test and the window is not interactive, so
        // the answer is the same whether or not a handler fired.
        EXPECT_EQ(m_server.MacProc(9, c.event, 10, 20), L"SOME_CALLBACK");
        // Comparing the whole list also catches a handler that fired twice or a second handler
        // fired along with the right one.
        EXPECT_EQ(m_engine->m_fired, c.fired.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{c.fired});
    }
}

TEST_F(KRTEngineServerTest, TheAnswerFollowsWhatTheEngineHandlerPosted) {
    ASSERT_EQ(m_server.RegisterWindow(9, 64, 64, 0), 0);
    // Something posted before the event is not this event's answer.
    m_engine->PostMouseEvent(L"OnQuelmLMouseDown");
    EXPECT_EQ(m_server.MacProc(9, L"WM_MOUSEMOVE", 1, 1), L"SOME_CALLBACK");

    // From here on the engine's handlers post this text when they fire, so it arrives during the
    // event and counts as its answer.
    m_engine->m_post = L"OnQuelmLMouseDown";
    EXPECT_EQ(m_server.MacProc(9, L"WM_LBUTTONDOWN", 1, 1), L"OnQuelmLMouseDown")
        << "not interactive: what was posted";

    const auto window = m_engine->GetRenderWindowByParentHandle(9);
    ASSERT_NE(window, nullptr);
    window->SetReady(true);
    window->SetInteractiveWindow(true);
    EXPECT_EQ(m_server.MacProc(9, L"WM_LBUTTONDOWN", 1, 1), L"OnQuelmLMouseDown");
    // The text to post is still set, but a double click fires no handler, so nothing is posted and
    // the interactive window gives its fallback.
    EXPECT_EQ(m_server.MacProc(9, L"WM_LBUTTONDBLCLK", 1, 1), L"NO_CALLBACK");
    m_engine->m_post = L"OnSomethingElse";
    // The handler did fire and post, but the name is not one an interactive window passes on.
    // Without the interactive flag the same text would have been returned unchanged.
    EXPECT_EQ(m_server.MacProc(9, L"WM_RBUTTONUP", 1, 1), L"NO_CALLBACK");
    m_engine->m_post.clear();
    EXPECT_EQ(m_server.MacProc(9, L"WM_MOUSEMOVE", 1, 1), L"NO_CALLBACK");
    // Window 10 was not registered. Nothing is posted, as in the call before, so the different
    // fallback comes from the missing render window alone.
    EXPECT_EQ(m_server.MacProc(10, L"WM_MOUSEMOVE", 1, 1), L"SOME_CALLBACK")
        << "a window without a render window is not interactive";
}

} // namespace

} // namespace KRTEngineServer_test
