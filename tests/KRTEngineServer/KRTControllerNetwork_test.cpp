// Station sessions and the network worker: reference counts, station texts, the login's
// connect report with its session id masked, the order of network entries, the login again
// after a lost command channel, and removals racing a running entry.
#include "DirectorClientDoubles.h"
#include "KRTLogFile.h"
#include "EngineTest.h"
#include "Eventually.h"

#include "KRTController.h"
#include "KRT_ASIONetwork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace KRTControllerNetwork_test {

namespace {

using quelm::test::ClientProbe;
using quelm::test::FakeDirectorClient;

// Fixture that owns a network object and a controller for each test and gives stations fake
// clients. A test keeps the probe of a fake and reads from it which calls the controller made, in
// order and with their threads. The log helpers read the console log under the fixture's cache
// path, since some results show up only there.
class KRTControllerNetworkTest : public quelm::test::EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_network = std::make_unique<KRT_ASIONetwork>();
        m_controller = std::make_unique<KRTController>();
    }
    void TearDown() override {
        // Both objects are destroyed by hand, in reverse order of creation, so that they are gone
        // before the base class tears down. Left to the destructor, they would outlive
        // EngineTest::TearDown.
        m_controller.reset();
        m_network.reset();
        EngineTest::TearDown();
    }

    // Gives station a fake client reporting to the controller; its probe.
    std::shared_ptr<ClientProbe> AddClient(uint32_t station,
                                           std::wstring sessionId = L"SESSION-0123456789") {
        // The probe is shared between test and fake, so it can still be read after the controller
        // has destroyed the client.
        auto probe = std::make_shared<ClientProbe>();
        EXPECT_TRUE(m_controller->AddCmdClient(
            station, std::make_unique<FakeDirectorClient>(probe, m_controller.get(), sessionId)));
        return probe;
    }

    // Flushes first so that buffered lines reach the file, then reads it whole. A file that can't
    // be opened gives an empty string, which WaitForLog treats as not there yet.
    std::string ConsoleLog() const {
        KRTLogFile::Flush();
        std::ifstream in(m_cache.path() / "quelm_console.log", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Polls because the lines come from another thread. The text is looked for before the clock is
    // checked, so at least one look is taken even when the deadline has passed.
    bool WaitForLog(const std::string& text) const {
        const auto end = quelm::test::EventDeadline();
        while (ConsoleLog().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::unique_ptr<KRT_ASIONetwork> m_network;
    std::unique_ptr<KRTController> m_controller;
};

// DecreateStationRef gives 2 only when the count falls from 1 to 0, and -7 otherwise, also for an
// unknown station. Two increases make 2, so the results are -7 (2 to 1), 2 (1 to 0) and -7
// (already 0). Adding the client counts as no reference.
TEST_F(KRTControllerNetworkTest, ReferenceCountsNeverGoNegativeAndUnknownStationsStayUnknown) {
    AddClient(7);
    m_controller->IncreaseStationRef(7);
    m_controller->IncreaseStationRef(7);
    EXPECT_EQ(m_controller->DecreateStationRef(7), -7);
    EXPECT_EQ(m_controller->DecreateStationRef(7), 2) << "the last reference went";
    EXPECT_EQ(m_controller->DecreateStationRef(7), -7) << "nothing left to drop";
    // Had the count sunk to -1, this increase would only bring it to 0 and the next decrease could
    // not report a last reference.
    m_controller->IncreaseStationRef(7);
    EXPECT_EQ(m_controller->DecreateStationRef(7), 2) << "the count stayed at 0, not -1";
    m_controller->IncreaseStationRef(7);
    // Clearing drops the count from 1 to 0 without a decrease, so the call below finds nothing to
    // drop.
    m_controller->ClearStationRef(7);
    EXPECT_EQ(m_controller->DecreateStationRef(7), -7);

    EXPECT_EQ(m_controller->DecreateStationRef(99), -7);
    // Neither call may create a session for 99 as a side effect; the session count of 1 below
    // checks that.
    m_controller->IncreaseStationRef(99);
    m_controller->ClearStationRef(99);
    EXPECT_FALSE(m_controller->IsConnected(L"99"));
    EXPECT_EQ(m_controller->GetServerSession(99), nullptr);
    EXPECT_EQ(m_controller->SessionCount(), 1);

    // A second client for a station that has one is not taken.
    auto second = std::make_shared<ClientProbe>();
    EXPECT_FALSE(m_controller->AddCmdClient(
        7, std::make_unique<FakeDirectorClient>(second, m_controller.get())));
    EXPECT_TRUE(second->Has("destroyed"));
    EXPECT_EQ(m_controller->SessionCount(), 1);
}

// Station 0 exists on purpose: a parser that turned "*" or an empty text into 0 would then wrongly
// report a connection. Likewise 4294967303 is 2^32 + 7 and would wrap to the connected station 7
// in 32 bits.
TEST_F(KRTControllerNetworkTest, StationTextsAreDecimalAndStarIsNoStation) {
    AddClient(0);
    AddClient(7);
    const struct {
        const wchar_t* text;
        bool connected;
    } cases[] = {{L"7", true},   {L"007", true}, {L"0", true},   {L"*", false},
                 {L"*7", false}, {L"+7", false}, {L"7 ", false}, {L"-7", false},
                 {L"", false},   {L"4294967303", false}};
    for (const auto& c : cases)
        EXPECT_EQ(m_controller->IsConnected(c.text), c.connected)
            << std::string(c.text, c.text + std::wcslen(c.text));
}

TEST_F(KRTControllerNetworkTest, ALoginThatSucceedsLogsConnectWithTheSessionIdMasked) {
    auto in = AddClient(7, L"SESSION-0123456789");
    auto refused = AddClient(8);
    refused->loginResult = KRT_IServerInterface::LOGIN_FAILED;
    // The result 1 doesn't tell how the login went: station 8 gets it too, although its login is
    // refused. Station 8 is queued first, so once 7's line is in the log, the missing line for 8
    // means something.
    ASSERT_EQ(m_controller->ExecuteLoginCommand(1, 8, L"<Profile/>", L"caps"), 1);
    ASSERT_EQ(m_controller->ExecuteLoginCommand(1, 7, L"<Profile/>", L"caps"), 1);
    // The awaited text stops before the id, so a wrong mask fails below with the log printed
    // instead of running into the deadline.
    ASSERT_TRUE(WaitForLog("Station = 7, Session Id = "));

    EXPECT_EQ(in->Calls(), (std::vector<std::string>{"login 7 <Profile/> caps 1.5.8.0", "login-end",
                                                     "session SESSION-0123456789"}));
    const std::string log = ConsoleLog();
    EXPECT_NE(log.find("Station = 7, Session Id = **************6789"), std::string::npos) << log;
    EXPECT_EQ(log.find("SESSION-0123456789"), std::string::npos) << "never in clear";
    EXPECT_EQ(refused->Calls(), (std::vector<std::string>{"login 8 <Profile/> caps 1.5.8.0",
                                                          "login-end"}))
        << "a refused login connects nothing";
    EXPECT_EQ(log.find("Station = 8"), std::string::npos);
}

// Ids of up to 8 characters are starred completely, and from 9 on the last four show. The length
// is kept: 9 characters become five stars and "6789".
TEST(KRTControllerSessionIds, MaskShowsTheLastFourOfLongIdsOnly) {
    EXPECT_EQ(KRTController::MaskSessionId(L""), L"");
    EXPECT_EQ(KRTController::MaskSessionId(L"12345678"), L"********");
    EXPECT_EQ(KRTController::MaskSessionId(L"123456789"), L"*****6789");
}

TEST_F(KRTControllerNetworkTest, LoginsOfTwoStationsRunOnOneWorkerInPipeOrder) {
    auto seven = AddClient(7);
    auto eight = AddClient(8);
    ASSERT_EQ(m_controller->ExecuteLoginCommand(4, 7, L"<Profile/>", L""), 1);
    ASSERT_EQ(m_controller->ExecuteLoginCommand(4, 8, L"<Profile/>", L""), 1);
    ASSERT_EQ(m_controller->ExecuteRegisterCommand(4, 7, L"1;2;"), 1);
    ASSERT_EQ(m_controller->ExecuteSetProfileCommand(4, 8, L"<Profile/>"), 1);
    // These are the last entries queued for each station, so once both are seen the earlier calls
    // are recorded too and the lists can be compared.
    ASSERT_TRUE(seven->WaitFor("register 1;2;"));
    ASSERT_TRUE(eight->WaitFor("profile <Profile/>"));

    const auto sevenCalls = seven->CallsWithThreads();
    const auto eightCalls = eight->CallsWithThreads();
    ASSERT_FALSE(sevenCalls.empty());
    const std::thread::id worker = sevenCalls.front().thread;
    EXPECT_NE(worker, std::this_thread::get_id());
    for (const auto& call : sevenCalls)
        EXPECT_EQ(call.thread, worker) << call.what;
    for (const auto& call : eightCalls)
        EXPECT_EQ(call.thread, worker) << call.what;
    // One pipe: station 8's login ran after 7's had ended, 7's registration after it.
    EXPECT_EQ(seven->Calls(),
              (std::vector<std::string>{"login 7 <Profile/>  1.5.8.0", "login-end",
                                        "session SESSION-0123456789", "register 1;2;"}));
}

TEST_F(KRTControllerNetworkTest, ALostChannelIsLoggedInAgainOnTheNetworkWorker) {
    auto probe = AddClient(7);
    ASSERT_EQ(m_controller->ExecuteLoginCommand(1, 7, L"<Profile/>", L""), 1);
    // The login must be complete before the channel drops, or there would be no session to log in
    // again.
    ASSERT_TRUE(probe->WaitFor("session SESSION-0123456789"));
    // What the channel's reader thread does when its connection drops.
    std::thread reader([&] {
        // "*" names no station and 99 has no session, so only the third call may lead to a
        // reconnect.
        m_controller->OnDisconnected(L"*");
        m_controller->OnDisconnected(L"99");
        m_controller->OnDisconnected(L"7");
    });
    // The id has to be taken before join, because a joined thread object returns the empty id.
    const std::thread::id readerId = reader.get_id();
    reader.join();
    ASSERT_TRUE(probe->WaitFor("reconnect"));
    const auto calls = probe->CallsWithThreads();
    const auto reconnect = std::find_if(calls.begin(), calls.end(),
                                        [](const auto& c) { return c.what == "reconnect"; });
    EXPECT_EQ(reconnect->thread, calls.front().thread) << "on the network worker";
    EXPECT_NE(reconnect->thread, readerId);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const auto& c) { return c.what == "reconnect"; }),
              1);
}

TEST_F(KRTControllerNetworkTest, AnEntryForARemovedStationLogs200AndDoesNothing) {
    auto probe = AddClient(7);
    // No entry is running here, so the client is already destroyed when the call returns and no
    // wait is needed.
    m_controller->RemoveCmdClient(7);
    EXPECT_TRUE(probe->Has("destroyed"));
    EXPECT_FALSE(m_controller->IsConnected(L"7"));
    // No login is queued in this test, so the worker is started explicitly.
    m_controller->StartNetworkWorker();
    // The entry is accepted with 1 although the station is gone; the session is looked up only
    // when the worker runs the entry.
    ASSERT_EQ(m_controller->ExecuteRegisterCommand(1, 7, L"3;"), 1);
    EXPECT_TRUE(WaitForLog("Station not found in ProcessNetworkCommand."));
    EXPECT_TRUE(WaitForLog("Remove station Id 7"));
    EXPECT_FALSE(probe->Has("register 3;"));
}

TEST_F(KRTControllerNetworkTest, RemovalWaitsForTheRunningEntryAndNothingIsUsedAfterIt) {
    auto probe = AddClient(7);
    // The fake login blocks until Release, which keeps an entry running for as long as the test
    // needs.
    probe->holdLogin = true;
    probe->stopInterrupts = false; // a login that does not hear the stop
    ASSERT_EQ(m_controller->ExecuteLoginCommand(1, 7, L"<Profile/>", L""), 1);
    ASSERT_EQ(m_controller->ExecuteRegisterCommand(1, 7, L"5;"), 1);
    // The login must have started before the removal, otherwise it would find no session and there
    // would be nothing to wait for.
    ASSERT_TRUE(probe->WaitFor("login 7 <Profile/>  1.5.8.0"));

    std::atomic<bool> removed{false};
    // The removal blocks until the login ends, so it needs its own thread; the test thread has to
    // stay free to call Release.
    std::thread remover([&] {
        m_controller->RemoveCmdClient(7);
        removed = true;
    });
    ASSERT_TRUE(probe->WaitFor("stop")) << "the stop comes before the wait";
    EXPECT_FALSE(m_controller->IsConnected(L"7")) << "out of the map at once";
    // Gives a removal that doesn't wait the time to finish and be noticed. A slow machine can't
    // make the checks below fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(removed.load()) << "the running login holds the record";
    EXPECT_FALSE(probe->Has("destroyed"));
    probe->Release();
    remover.join();

    EXPECT_TRUE(WaitForLog("Station not found in ProcessNetworkCommand."))
        << "the registration queued behind the login finds no session";
    const std::vector<std::string> calls = probe->Calls();
    // Position of the first match, or the list's size if there is none. A missing "login-end"
    // therefore fails the comparison, and a missing "destroyed" is caught by the count of 1.
    const auto at = [&](const std::string& what) {
        return std::find(calls.begin(), calls.end(), what) - calls.begin();
    };
    EXPECT_LT(at("login-end"), at("destroyed"));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "register 5;"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "destroyed"), 1);
}

TEST_F(KRTControllerNetworkTest, RemovalsRacingEntriesOfManyStations) {
    constexpr uint32_t kStations = 6;
    std::vector<std::shared_ptr<ClientProbe>> probes;
    for (uint32_t s = 1; s <= kStations; ++s)
        probes.push_back(AddClient(s));
    m_controller->StartNetworkWorker();
    std::thread queuer([&] {
        // Queues 20 rounds for 6 stations, 120 entries, each station with its own first argument.
        // Results are ignored, since a station may be removed at any point.
        for (int round = 0; round < 20; ++round)
            for (uint32_t s = 1; s <= kStations; ++s)
                m_controller->ExecuteRegisterCommand(s, s, L"1;");
    });
    std::thread remover([&] {
        for (uint32_t s = 1; s <= kStations; ++s) {
            // The pauses spread the removals out, so that they can meet entries at different
            // stages.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            m_controller->RemoveCmdClient(s);
        }
    });
    queuer.join();
    remover.join();
    EXPECT_EQ(m_controller->SessionCount(), 0);
    for (const auto& probe : probes) {
        const std::vector<std::string> calls = probe->Calls();
        // Guards back(), which is undefined on an empty vector.
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "destroyed") << "nothing reached a client after its removal";
    }
}

} // namespace

} // namespace KRTControllerNetwork_test
