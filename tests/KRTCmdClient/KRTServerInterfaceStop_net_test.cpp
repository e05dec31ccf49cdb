// StopProcess from another thread while a login runs: the login ends at once, whether it
// waits on a stalled service or in the pause between attempts.
#include "DirectorService.h"
#include "DirectorSessionFakes.h"
#include "KRTConfig.h"
#include "KRTServerInterface.h"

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

} // namespace

} // namespace KRTServerInterfaceStop_net_test
