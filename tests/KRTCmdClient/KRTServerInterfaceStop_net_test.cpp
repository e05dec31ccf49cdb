// StopProcess from another thread while a login runs: the login ends at once, whether it
// waits on a stalled service, in the pause between attempts or in the command channel's
// handshake.
#include "CommandPusher.h"
#include "DirectorService.h"
#include "DirectorSessionFakes.h"
#include "Eventually.h"
#include "KRTCmdReceiver.h"
#include "KRTConfig.h"
#include "KRTServerInterface.h"
#include "KRT_ASIONetwork.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace KRTServerInterfaceStop_net_test {

namespace {

using namespace quelm::test;
using Session = KRTServerInterface;

class DirectorSessionStop : public ::testing::TestWithParam<const char*> {
protected:
    KRTConfig m_config;
    RecordingPoster m_poster;
    RecordingObserver m_observer;
    std::shared_ptr<ReceiverLog> m_log = std::make_shared<ReceiverLog>();
};

TEST_P(DirectorSessionStop, StopProcessEndsARunningLoginAtOnce) {
    // Long enough that a login which ignored the stop would run far past the bound below.
    m_config.m_uiReconnectTryCount = 5;
    m_config.m_uiReconnectDelay = 20000;
    m_config.m_uiNetworkTimeout = 20000;
    DirectorService service(GetParam());
    const std::string endpoint = service.Endpoint();
    Session session(&m_observer, std::wstring(endpoint.begin(), endpoint.end()),
                    std::make_unique<RecordingReceiver>(m_log));

    const auto start = std::chrono::steady_clock::now();
    auto login = std::async(std::launch::async,
                            [&session] { return session.Login(5, L"", L"", L"1.5.8.0", false); });
    // Let the first attempt reach the service before stopping.
    for (int i = 0; i < 200 && service.Records().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    session.StopProcess();
    ASSERT_EQ(login.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(login.get(), Session::LOGIN_FAILED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    EXPECT_EQ(m_poster.Codes().back(), 304);
    EXPECT_TRUE(m_log->connects.empty());
}

// "stall": the stop cuts a call short; "login-code-2": it cuts the pause short.
INSTANTIATE_TEST_SUITE_P(WhileWaiting, DirectorSessionStop,
                         ::testing::Values("stall", "login-code-2"), [](const auto& info) {
                             return std::string(info.param[0] == 's' ? "OnTheService"
                                                                     : "BetweenAttempts");
                         });

// The session's own command channel in its handshake, which the command server never answers:
// the stop alone (no reset or disconnect of the channel) reaches the transport's wait, which
// looks at the stop flag every few milliseconds. A channel that missed it would wait out the
// network time-out, far past the bound.
TEST_F(DirectorSessionStop, StopProcessEndsTheCommandChannelsHandshakeAtOnce) {
    constexpr uint32_t kLongWait = 40000; // ms
    constexpr auto kStopBound = std::chrono::seconds(1);
    m_config.m_uiReconnectTryCount = 1;
    m_config.m_uiReconnectDelay = kLongWait;
    m_config.m_uiNetworkTimeout = kLongWait;
    KRT_ASIONetwork network;
    network.SetTimeout(kLongWait);
    const std::string sid = "Shandshake7";
    PushScenario silent;
    silent.sessionId = sid;
    silent.channelPath = "cmd";
    silent.answered = 0;
    const CommandPusher pusher(silent);
    DirectorService service("ok", {"port=" + pusher.PortText(), "path=cmd", "sid=" + sid});
    const std::string endpoint = service.Endpoint();
    Session session(&m_observer, std::wstring(endpoint.begin(), endpoint.end()));

    auto login = std::async(std::launch::async,
                            [&session] { return session.Login(5, L"", L"", L"1.5.8.0", false); });
    ASSERT_TRUE(Eventually([&] { return pusher.Handshakes().size() == 1; }));
    const auto stop = std::chrono::steady_clock::now();
    session.StopProcess();
    ASSERT_EQ(login.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stop, kStopBound);
    EXPECT_EQ(login.get(), Session::LOGIN_FAILED);
    EXPECT_FALSE(session.GetCommandReceiver()->IsReadyToReceive());
}

} // namespace

} // namespace KRTServerInterfaceStop_net_test
