// Removing a station (as a closing page does) while its network entry waits: the removal
// stops the entry at once, whatever it waits on. The removal's two halves each reach the
// command channel's handshake on their own: the stop flag the transport watches, and the reset
// and disconnect of the channel (a case whose channel does not watch the flag shows the
// latter). The controller's network worker runs the real
// director session and command channel against the spyne director and command_pusher.py on
// 127.0.0.1. The network time-out and the reconnect delay are far longer than the bound a
// removal is given here, so a wait that missed the stop would show.
#include "CommandPusher.h"
#include "DirectorService.h"
#include "DirectorSessionFakes.h"
#include "EngineTest.h"
#include "Eventually.h"

#include "KRTCmdReceiver.h"
#include "KRTConfig.h"
#include "KRTController.h"
#include "KRTServerInterface.h"
#include "KRT_ASIONetwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KRTStationStop_net_test {

namespace {

using namespace quelm::test;

constexpr uint32_t kLongWait = 40000; // ms: the network time-out and the reconnect delay
// From the removal to its end: the waits it cuts short last kLongWait, the stop reaches them
// within a poll of a few milliseconds.
constexpr auto kRemovalBound = std::chrono::seconds(1);
const std::string kSessionId = "Sstop77";

// The peers of one case and the station's own channel.
struct Peers {
    CommandPusher& pusher;
    DirectorService& director;
    RecordingPoster& poster;
    KRTCmdReceiver& receiver;
};

struct StopCase {
    const char* waitingOn;
    PushScenario channel;       // the command server (the session id and path are set here)
    const char* directorMode;
    bool registers;             // a registration follows the login
    std::function<bool(Peers&)> waiting; // holds once the entry waits where the case says
    bool channelWatchesStop = true;      // false: the channel's transport misses the stop flag
};

std::vector<StopCase> Cases() {
    PushScenario silent;
    silent.answered = 0;
    PushScenario closing; // accepts the channel, then closes it at once
    closing.close = true;
    return {
        {"the channel's handshake", silent, "ok", false,
         [](Peers& p) { return p.pusher.Handshakes().size() == 1; }},
        {"the channel's handshake, its stop flag unseen", silent, "ok", false,
         [](Peers& p) { return p.pusher.Handshakes().size() == 1; }, false},
        {"a login call", {}, "hold-Login", false,
         [](Peers& p) { return p.director.Records("Login").size() == 1; }},
        {"a registration call", {}, "hold-Register", true,
         [](Peers& p) { return p.director.Records("Register").size() == 1; }},
        {"the pause between login attempts", {}, "login-code-2", false,
         [](Peers& p) { return !p.poster.Codes().empty(); }},
        // Registered, the channel lost (the reader clears the connected flag) and then reset
        // by the login again, which pauses first (only that reset clears ready-to-receive).
        {"the pause before logging in again", closing, "ok", true,
         [](Peers& p) {
             return !p.director.Records("Register").empty() && !p.receiver.IsConnect() &&
                    !p.receiver.IsReadyToReceive();
         }},
    };
}

class StationStop : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        KRTConfig& config = KRTConfig::getSingleton();
        config.m_uiNetworkTimeout = kLongWait;
        config.m_uiReconnectDelay = kLongWait;
        m_network = std::make_unique<KRT_ASIONetwork>();
        m_network->SetTimeout(kLongWait);
        m_controller = std::make_unique<KRTController>();
    }
    void TearDown() override {
        m_controller.reset();
        m_network.reset();
        EngineTest::TearDown();
    }

    std::unique_ptr<KRT_ASIONetwork> m_network;
    std::unique_ptr<KRTController> m_controller;
};

TEST_F(StationStop, RemovingAStationEndsWhatItsNetworkEntryWaitsOnAtOnce) {
    uint32_t station = 40; // one per case: no entry of a case runs for the next one
    for (StopCase& c : Cases()) {
        SCOPED_TRACE(c.waitingOn);
        ++station;
        c.channel.sessionId = kSessionId;
        c.channel.channelPath = "cmd";
        CommandPusher pusher(c.channel);
        DirectorService director(c.directorMode,
                                 {"port=" + pusher.PortText(), "path=cmd", "sid=" + kSessionId});
        RecordingPoster poster;
        const std::string endpoint = director.Endpoint();
        auto client = std::make_unique<KRTServerInterface>(
            m_controller.get(), std::wstring(endpoint.begin(), endpoint.end()));
        KRTCmdReceiver& receiver = *client->GetCommandReceiver();
        if (!c.channelWatchesStop)
            receiver.SetStopFlag(nullptr);
        ASSERT_TRUE(m_controller->AddCmdClient(station, std::move(client)));
        m_controller->IncreaseStationRef(station);
        ASSERT_EQ(m_controller->ExecuteLoginCommand(1, station, L"<Profile/>", L""), 1);
        if (c.registers) {
            ASSERT_EQ(m_controller->ExecuteRegisterCommand(1, station, L"5;"), 1);
        }

        Peers peers{pusher, director, poster, receiver};
        ASSERT_TRUE(Eventually([&] { return c.waiting(peers); }));
        const auto start = std::chrono::steady_clock::now();
        m_controller->RemoveCmdClient(station);
        EXPECT_LT(std::chrono::steady_clock::now() - start, kRemovalBound);
        EXPECT_FALSE(m_controller->GetServerSession(station));
    }
}

} // namespace

} // namespace KRTStationStop_net_test
