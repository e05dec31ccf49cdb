#include "CommandPusher.h"
#include "KRTLogFile.h"
#include "DirectorService.h"
#include "DirectorSessionFakes.h"
#include "Eventually.h"
#include "KRTClientServiceSoapProxy.h"
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTServerInterface.h"
#include "KRT_ASIONetwork.h"
#include "KRTTimeSource.h"
#include "ServedFiles.h"
#include "SteppedClock.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace KRTServerInterface_net_test {

namespace {

using namespace quelm::test;
using Session = KRTServerInterface;

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

class DirectorSessionNet : public ::testing::Test {
public:
    void SetUp() override {
        m_config.m_uiReconnectTryCount = 1; // two attempts
        m_config.m_uiReconnectDelay = 5;    // milliseconds
        m_config.m_uiNetworkTimeout = 2000;
    }

    std::unique_ptr<Session> Make(const std::string& directors) {
        return std::make_unique<Session>(&m_observer, Wide(directors),
                                         std::make_unique<RecordingReceiver>(m_log));
    }

    static int LoggedIn(Session& session, uint32_t station = 77) {
        return session.Login(station, L"<Profile a=\"1\"/>", L"<Cap/>", L"1.5.8.0", false);
    }

    KRTConfig m_config;
    RecordingPoster m_poster;
    RecordingObserver m_observer;
    std::shared_ptr<ReceiverLog> m_log = std::make_shared<ReceiverLog>();
};

TEST_F(DirectorSessionNet, LogsInRegistersUnregistersAndUpdatesTheProfile) {
    DirectorService service("ok", {"path=chan/7", "keepalive=15000.9"});
    const auto session = Make(service.Endpoint());
    ASSERT_EQ(LoggedIn(*session), Session::LOGIN_OK);
    EXPECT_TRUE(m_poster.Records().empty());

    const std::string ns = KRTConfig::kDefaultDirectorNamespace;
    const auto records = service.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["op"], "GetChallengeCode");
    EXPECT_EQ(records[0]["action"], "\"" + ns + "GetChallengeCode\"");
    EXPECT_EQ(records[0]["content_type"], "application/soap+xml; charset=utf-8");
    EXPECT_EQ(records[1]["action"], "\"" + ns + "Login\"");
    EXPECT_EQ(records[1]["children"],
              nlohmann::json({"clientVersion", "profile", "deviceCap", "hashString"}));
    EXPECT_EQ(records[1]["hash_ok"], true);
    EXPECT_EQ(records[1]["profile"], "<Profile a=\"1\"/>");
    EXPECT_EQ(records[1]["clientVersion"], "1.5.8.0");

    ASSERT_EQ(m_log->connects.size(), 1u);
    EXPECT_EQ(m_log->connects[0].host, L"127.0.0.1");
    EXPECT_EQ(m_log->connects[0].port, L"5400");
    EXPECT_EQ(m_log->connects[0].station, L"77");
    EXPECT_EQ(m_log->connects[0].sessionId.substr(0, 1), L"S");
    KRTCmdReceiver* const receiver = session->GetCommandReceiver();
    EXPECT_EQ(receiver->GetChannelPath(), "chan/7");
    EXPECT_EQ(receiver->GetAliveTime(), 15000u);
    EXPECT_EQ(receiver->GetCurrentStationId(), 77u);
    EXPECT_EQ(receiver->GetCurrentKRTDirector(), Wide(service.Endpoint()));
    EXPECT_EQ(session->GetPermittedChannels(), (std::vector<int>{5, 9}));
    EXPECT_EQ(session->GetGroupText(), L"old_7");

    // Logged in: a second login without force does nothing.
    EXPECT_EQ(LoggedIn(*session), Session::LOGIN_OK);
    EXPECT_EQ(service.Records().size(), 2u);

    // Only permitted ids go out; every id asked for is remembered. Register carries no
    // session id: the login's cookie identifies the station.
    ASSERT_EQ(session->Register(L"3;5;9;"), Session::REGISTER_OK);
    const auto registered = service.Records("Register");
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0]["channelIDs"], "5;9;");
    EXPECT_EQ(registered[0]["cookie_ok"], true);
    EXPECT_EQ(session->GetRegisteredChannels(), (std::set<int>{3, 5, 9}));
    EXPECT_EQ(session->GetLastRegisteredList(), L"5;9;");
    EXPECT_EQ(m_log->activations, 1);
    ASSERT_EQ(m_observer.registrations.size(), 2u);
    EXPECT_EQ(m_observer.registrations[0].station, L"77");
    EXPECT_EQ(m_observer.registrations[0].channel, L"5");
    EXPECT_EQ(m_observer.registrations[0].variables, L"var5");
    EXPECT_TRUE(m_observer.registrations[0].ok);
    // The second entry has no variable: it repeats the first one's.
    EXPECT_EQ(m_observer.registrations[1].channel, L"9");
    EXPECT_EQ(m_observer.registrations[1].variables, L"var5");

    ASSERT_EQ(session->UpdateProfile(L"<Profile b=\"2\"/>"), Session::PROFILE_OK);
    const auto profiles = service.Records("UpdateProfile");
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0]["children"], nlohmann::json({"sessionID", "profile", "cmdServer"}));
    EXPECT_EQ(profiles[0]["sid_ok"], true);
    EXPECT_EQ(profiles[0]["cmd_port"], 5400);
    EXPECT_EQ(profiles[0]["cmd_active"], true);
    EXPECT_EQ(session->GetGroupText(), L"old_7"); // no HashProfile in the reply

    ASSERT_EQ(session->Unregister(L"5;"), Session::UNREGISTER_OK);
    const auto unregistered = service.Records("Unregister");
    ASSERT_EQ(unregistered.size(), 1u);
    EXPECT_EQ(unregistered[0]["channelIDs"], "5;");
    EXPECT_EQ(unregistered[0]["sid_ok"], true);
    EXPECT_EQ(session->GetRegisteredChannels(), (std::set<int>{3, 9}));
    EXPECT_EQ(session->GetLastRegisteredList(), L"");
}

TEST_F(DirectorSessionNet, TheLogNeverShowsTheSessionIdOrTheLoginHash) {
    ScopedCacheDir cache;
    KRTError log;
    log.SetConsoleOutput(true);
    DirectorService service("ok");
    const auto session = Make(service.Endpoint());
    ASSERT_EQ(LoggedIn(*session), Session::LOGIN_OK);
    ASSERT_EQ(session->Register(L"5;"), Session::REGISTER_OK);
    ASSERT_EQ(session->UpdateProfile(L"<Profile/>"), Session::PROFILE_OK);
    ASSERT_EQ(session->Unregister(L"5;"), Session::UNREGISTER_OK);

    KRTLogFile::Flush();
    const std::string text = ReadWholeFile(cache.str() + "/quelm_console.log");
    EXPECT_NE(text.find("CmdServer : 127.0.0.1:5400"), std::string::npos) << text;
    const std::wstring sid = m_log->connects.at(0).sessionId;
    EXPECT_EQ(text.find(std::string(sid.begin(), sid.end())), std::string::npos) << text;
    const std::wstring hash = Session::GetResponseCode(48213);
    EXPECT_EQ(text.find(std::string(hash.begin(), hash.end())), std::string::npos) << text;
}

TEST_F(DirectorSessionNet, AnEmptyProfileIsSentAsAnEmptyProfileElement) {
    DirectorService service("ok");
    const auto session = Make(service.Endpoint());
    ASSERT_EQ(session->Login(1, L"", L"", L"1.5.8.0", false), Session::LOGIN_OK);
    EXPECT_EQ(service.Records("Login").at(0)["profile"], "<Profile/>");
}

struct FailedLogin {
    const char* mode;
    std::vector<std::string> settings;
    std::vector<int32_t> callbacks; // per attempt, then the final 304
    size_t logins;                  // Login calls per attempt
};

// Each case fails both attempts, ends with 304 naming the director and connects nothing. One
// service plays the cases one after the other.
void ExpectEveryAttemptFails(DirectorSessionNet& test, const std::vector<FailedLogin>& cases) {
    DirectorService service("ok");
    for (const FailedLogin& c : cases) {
        const std::string label =
            std::string(c.mode) + (c.settings.empty() ? "" : " " + c.settings[0]);
        service.SetMode(c.mode, c.settings);
        const size_t challengesBefore = service.Records("GetChallengeCode").size();
        const size_t loginsBefore = service.Records("Login").size();
        RecordingPoster poster;
        test.m_log->connects.clear();
        const auto session = test.Make(service.Endpoint());
        EXPECT_EQ(DirectorSessionNet::LoggedIn(*session), Session::LOGIN_FAILED) << label;
        EXPECT_EQ(poster.Codes(), c.callbacks) << label;
        ASSERT_FALSE(poster.Records().empty()) << label;
        EXPECT_EQ(poster.Records().back().text, Wide(service.Endpoint())) << label;
        EXPECT_EQ(service.Records("GetChallengeCode").size() - challengesBefore, 2u) << label;
        EXPECT_EQ(service.Records("Login").size() - loginsBefore, 2 * c.logins) << label;
        EXPECT_TRUE(test.m_log->connects.empty()) << label;
        EXPECT_FALSE(session->IsLoggedIn()) << label;
    }
}

TEST_F(DirectorSessionNet, RefusedLoginsPostTheirCallbackPerAttempt) {
    ExpectEveryAttemptFails(*this, {
                                       {"login-code-1", {}, {307, 307, 304}, 1},
                                       {"login-code-2", {}, {308, 308, 304}, 1},
                                       {"login-code-3", {}, {309, 309, 304}, 1},
                                       {"login-code-99", {}, {310, 310, 304}, 1},
                                       {"login-code-5", {}, {304}, 1},
                                       {"login-code--1", {}, {304}, 1},
                                       {"login-code--2", {}, {304}, 1}, // only 0 is success
                                   });
}

TEST_F(DirectorSessionNet, FaultsAndRefusedChallengesFailEachAttempt) {
    ExpectEveryAttemptFails(*this, {
                                       {"login-fault", {}, {304, 304, 304}, 1},
                                       {"challenge-code-1", {}, {304}, 0},
                                       {"challenge-code--1", {}, {304}, 0},
                                   });
}

TEST_F(DirectorSessionNet, LoginRepliesLackingWhatTheSessionNeedsAreRefusals) {
    ExpectEveryAttemptFails(*this, {
                                       {"login-no-status", {}, {304}, 1},
                                       {"login-no-sid", {}, {304}, 1},
                                       {"login-no-channels", {}, {304}, 1},
                                       {"login-no-server", {}, {304}, 1},
                                       {"login-no-ip", {}, {304}, 1},
                                   });
}

TEST_F(DirectorSessionNet, ACommandServerThatCannotBeUsedIsARefusal) {
    ExpectEveryAttemptFails(*this, {
                                       {"ok", {"path=a b"}, {304}, 1},
                                       {"ok", {"path=a\r\nHost: evil"}, {304}, 1},
                                       {"ok", {"port=0"}, {304}, 1},
                                       {"ok", {"port=65536"}, {304}, 1},
                                   });
}

TEST_F(DirectorSessionNet, TransportFailuresEndEachAttemptWithinTheTimeOut) {
    m_config.m_uiNetworkTimeout = 300;
    for (const char* mode : {"stall", "drop", "garbage"}) {
        DirectorService service(mode);
        RecordingPoster poster;
        const auto session = Make(service.Endpoint());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(LoggedIn(*session), Session::LOGIN_FAILED) << mode;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << mode;
        EXPECT_EQ(service.Records().size(), 2u) << mode;
        EXPECT_EQ(poster.Codes(), (std::vector<int32_t>{304})) << mode;
    }
}

TEST_F(DirectorSessionNet, AFailedLoginIsNotALoginTheNextCallTriesAgain) {
    DirectorService service("ok");
    const auto session = Make(service.Endpoint());
    m_log->accept = false; // the command server refuses the channel
    EXPECT_EQ(LoggedIn(*session), Session::LOGIN_FAILED);
    EXPECT_EQ(m_log->connects.size(), 2u);
    m_log->accept = true;
    EXPECT_EQ(LoggedIn(*session), Session::LOGIN_OK);
    EXPECT_EQ(m_log->connects.size(), 3u);
}

// A command server that refuses every handshake and pushes commands all the same: the login
// fails, and with it everything its session would have done.
TEST_F(DirectorSessionNet, NothingRunsWithTheSessionOfALoginReportedAsFailed) {
    KRT_ASIONetwork network;
    network.SetTimeout(m_config.GetNetworkTimeout());
    const std::string sid = "Srefused42";
    const CommandPusher pusher({sid, "cmd", {CommandFrame("takein|0|0|5|0|1|_")}, false, 0.05, 0,
                                true});
    DirectorService service("ok", {"port=" + pusher.PortText(), "path=cmd", "sid=" + sid});
    Session session(&m_observer, Wide(service.Endpoint()));

    EXPECT_EQ(LoggedIn(session), Session::LOGIN_FAILED);
    EXPECT_EQ(m_poster.Codes(), (std::vector<int32_t>{304}));
    const auto handshakes = pusher.Handshakes();
    ASSERT_EQ(handshakes.size(), 2u) << "each attempt reached the command server";
    EXPECT_EQ(handshakes[1]["expected"], true) << "with the session the director gave";

    EXPECT_EQ(session.Register(L"5;"), Session::REGISTER_FAILED);
    EXPECT_EQ(session.UpdateProfile(L"<Profile/>"), Session::PROFILE_FAILED);
    EXPECT_EQ(session.Unregister(L"5;"), Session::UNREGISTER_FAILED);
    EXPECT_TRUE(service.Records("Register").empty());
    EXPECT_TRUE(service.Records("UpdateProfile").empty());
    EXPECT_TRUE(service.Records("Unregister").empty());
    KRTCmdReceiver* const receiver = session.GetCommandReceiver();
    EXPECT_FALSE(receiver->IsConnect());
    EXPECT_FALSE(receiver->IsReadyToReceive());
    // The command server pushes its command on each refused channel, then waits for the
    // station to close it: once both are closed no command can come any more.
    EXPECT_TRUE(Eventually([&] { return pusher.Ends().size() == 2 || m_observer.commands > 0; },
                           std::chrono::milliseconds(10)));
    EXPECT_EQ(m_observer.commands, 0);
    EXPECT_EQ(pusher.Ends(), (std::vector<std::string>{"peer closed", "peer closed"}));
}

TEST_F(DirectorSessionNet, AttemptsAlternateBetweenTwoDirectorsAndOneDirectorTakesThemAll) {
    m_config.m_uiReconnectTryCount = 5;
    DirectorService first("login-code-2");
    DirectorService second("login-code-2");
    const auto session = Make(first.Endpoint() + "   " + second.Endpoint());
    EXPECT_EQ(LoggedIn(*session), Session::LOGIN_FAILED);

    std::vector<std::pair<int64_t, int>> attempts; // (time, director)
    for (const auto& record : first.Records("Login"))
        attempts.emplace_back(record["time"].get<int64_t>(), 0);
    for (const auto& record : second.Records("Login"))
        attempts.emplace_back(record["time"].get<int64_t>(), 1);
    std::sort(attempts.begin(), attempts.end());
    ASSERT_EQ(attempts.size(), 6u);
    for (size_t i = 1; i < attempts.size(); ++i)
        EXPECT_NE(attempts[i].second, attempts[i - 1].second) << "attempt " << i;
    const auto codes = m_poster.Codes();
    EXPECT_EQ(codes, (std::vector<int32_t>{308, 308, 308, 308, 308, 308, 304}));
    const DirectorService& last = attempts.back().second == 0 ? first : second;
    EXPECT_EQ(m_poster.Records().back().text, Wide(last.Endpoint()));

    DirectorService only("login-code-3");
    const auto single = Make(only.Endpoint());
    EXPECT_EQ(LoggedIn(*single), Session::LOGIN_FAILED);
    EXPECT_EQ(only.Records("Login").size(), 6u);
    EXPECT_EQ(single->GetLastDirectorIndex(), 0);
}

TEST_F(DirectorSessionNet, KeepAliveIsClampedToThe32BitMillisecondRange) {
    const struct {
        const char* keepAlive;
        uint32_t aliveTime;
    } cases[] = {{"-5", 0}, {"4.7E9", 4294967295u}, {"1500.9", 1500}, {"0", 0}};
    DirectorService service("ok");
    for (const auto& c : cases) {
        service.SetMode("ok", {std::string("keepalive=") + c.keepAlive});
        const auto session = Make(service.Endpoint());
        ASSERT_EQ(LoggedIn(*session), Session::LOGIN_OK) << c.keepAlive;
        EXPECT_EQ(session->GetCommandReceiver()->GetAliveTime(), c.aliveTime) << c.keepAlive;
    }
}

TEST_F(DirectorSessionNet, ARegistrationTheServiceRefusesIsAFailure) {
    DirectorService service("register-code-2");
    const auto session = Make(service.Endpoint());
    ASSERT_EQ(LoggedIn(*session), Session::LOGIN_OK);
    EXPECT_EQ(session->Register(L"5;9;"), Session::REGISTER_FAILED);
    EXPECT_EQ(m_log->activations, 0);
    EXPECT_EQ(session->GetLastRegisteredList(), L"");
    ASSERT_EQ(m_observer.registrations.size(), 2u);
    EXPECT_FALSE(m_observer.registrations[0].ok);
    EXPECT_FALSE(m_observer.registrations[1].ok);
    // The page is told, naming the director; the station is logged out.
    ASSERT_EQ(m_poster.Codes(), (std::vector<int32_t>{303}));
    EXPECT_EQ(m_poster.Records()[0].kind, 1u);
    EXPECT_EQ(m_poster.Records()[0].text, Wide(service.Endpoint()));
    EXPECT_FALSE(session->IsLoggedIn());
}

TEST_F(DirectorSessionNet, RegisterWithoutTheLoginsCookieIsRefusedByTheService) {
    DirectorService service("ok");
    KRTClientServiceSoapProxy proxy;
    proxy.soap_endpoint = service.Endpoint();
    _KRTWebService__Register request;
    request.channelIDs = "5;";
    _KRTWebService__RegisterResponse response;
    ASSERT_EQ(proxy.Register(request, response), krt_webservice::SOAP_OK);
    EXPECT_EQ(response.RegisterResult->Status->ErrorCode, 5);
    EXPECT_EQ(service.Records("Register").at(0)["cookie"], "");
}

TEST_F(DirectorSessionNet, AServiceFaultIsReadAsAFaultWithItsReason) {
    DirectorService service("login-fault");
    KRTClientServiceSoapProxy proxy;
    proxy.soap_endpoint = service.Endpoint();
    _KRTWebService__LoginResponse response;
    EXPECT_EQ(proxy.Login(_KRTWebService__Login{}, response), krt_webservice::SOAP_FAULT);
    EXPECT_EQ(proxy.soap_fault_string(), "login refused");
    EXPECT_FALSE(response.LoginResult);
    EXPECT_EQ(service.Records("Login").at(0)["children"], nlohmann::json::array());
}

TEST_F(DirectorSessionNet, ProfileHashReplacesTheGroupTextsFirstPart) {
    const struct {
        const char* group;
        const wchar_t* after;
    } cases[] = {{"old_7", L"H_7"}, {"a_b_c", L"H_b_c"}, {"plain", L"plain"}};
    DirectorService service("ok");
    for (const auto& c : cases) {
        service.SetMode("profile-hash-H", {std::string("group=") + c.group});
        const auto session = Make(service.Endpoint());
        ASSERT_EQ(LoggedIn(*session), Session::LOGIN_OK);
        EXPECT_EQ(session->UpdateProfile(L"<Profile/>"), Session::PROFILE_OK);
        EXPECT_EQ(session->GetGroupText(), c.after) << c.group;
    }

    service.SetMode("profile-code-3");
    const auto session = Make(service.Endpoint());
    ASSERT_EQ(LoggedIn(*session), Session::LOGIN_OK);
    EXPECT_EQ(session->UpdateProfile(L"<Profile/>"), Session::PROFILE_FAILED);
}

TEST_F(DirectorSessionNet, UnregisterForgetsTheChannelsEvenWhenTheCallFails) {
    DirectorService service("unregister-code-1");
    const auto session = Make(service.Endpoint());
    ASSERT_EQ(LoggedIn(*session), Session::LOGIN_OK);
    ASSERT_EQ(session->Register(L"0;5;9;"), Session::REGISTER_OK);
    EXPECT_EQ(session->Unregister(L"5;"), Session::UNREGISTER_FAILED);
    // The list's trailing ";" names no channel: channel 0 is still shown.
    EXPECT_EQ(session->GetRegisteredChannels(), (std::set<int>{0, 9}));
    EXPECT_EQ(session->GetLastRegisteredList(), L"5;9;");
}

TEST_F(DirectorSessionNet, AfterALostChannelTheSessionLogsInAgainAtMostFourTimes) {
    m_config.m_uiReconnectDelay = 200;
    DirectorService service("ok");
    const auto session = Make(service.Endpoint());
    ASSERT_EQ(LoggedIn(*session, 31), Session::LOGIN_OK);
    ASSERT_EQ(session->Register(L"9;5;"), Session::REGISTER_OK);
    std::vector<int> results;
    for (int i = 0; i < 5; ++i)
        results.push_back(session->DirectorDisconnected());
    EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1, 0}));
    EXPECT_EQ(m_log->resets, 5);
    const auto logins = service.Records("Login");
    EXPECT_EQ(logins.size(), 5u);
    // A channel lost at once is not logged in again at once: the reconnect delay between
    // two logins, as between the attempts of one.
    for (size_t i = 1; i < logins.size(); ++i)
        EXPECT_GE(logins[i]["time"].get<int64_t>() - logins[i - 1]["time"].get<int64_t>(),
                  200'000'000)
            << "login " << i;
    // The last loss ends the station's logins: the page is told, and nothing runs with the
    // session any more.
    ASSERT_EQ(m_poster.Codes(), (std::vector<int32_t>{304}));
    EXPECT_EQ(m_poster.Records()[0].text, Wide(service.Endpoint()));
    EXPECT_EQ(session->Register(L"5;"), Session::REGISTER_FAILED);
    EXPECT_EQ(session->DirectorDisconnected(), 0);
    EXPECT_EQ(m_poster.Codes().size(), 1u) << "told once";
    const auto registered = service.Records("Register");
    ASSERT_EQ(registered.size(), 5u);
    EXPECT_EQ(registered.back()["channelIDs"], "5;9;"); // increasing order
    for (const auto& record : registered)
        EXPECT_EQ(record["cookie_ok"], true);
    EXPECT_EQ(m_log->connects.back().station, L"31");
}

// The re-login budget counts channels lost in a row. A channel that worked before it went (it
// carried a command, or stood longer than its keep-alive period) starts the count afresh, so
// a station on air for days logs in again after every loss; channels lost at once still end
// the station's logins at the fifth loss, a reconnect delay apart as before.
TEST_F(DirectorSessionNet, OnlyChannelsLostInARowUseUpTheReloginBudget) {
    KRT_ASIONetwork network;
    network.SetTimeout(m_config.GetNetworkTimeout());
    const std::string sid = "Sworked42";
    constexpr uint32_t kKeepAlive = 20000;
    enum class Use { Nothing, Command, StoodPastKeepAlive };
    constexpr size_t kEvery = SIZE_MAX;
    const struct {
        Use use;
        size_t working; // the first channels that are so used (the others are lost at once)
        std::vector<int> results; // of the losses, in order
        std::vector<int32_t> posted;
        const char* why;
    } cases[] = {
        {Use::Command, kEvery, {1, 1, 1, 1, 1, 1, 1}, {}, "each channel carried a command"},
        {Use::StoodPastKeepAlive, kEvery, {1, 1, 1, 1, 1, 1, 1}, {},
         "each channel stood past its keep-alive"},
        {Use::Nothing, 0, {1, 1, 1, 1, 0, 0, 0}, {304}, "each channel was lost at once"},
        // The loss of the channel that worked takes nothing from the count: the fifth channel
        // lost at once after it ends the logins, as the fifth does from the start.
        {Use::StoodPastKeepAlive, 1, {1, 1, 1, 1, 1, 0, 0}, {304},
         "the first channel stood past its keep-alive, the next were lost at once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const auto clock = std::make_shared<SteppedClock>(1000);
        KRTTimeSource::Install(clock);
        std::vector<std::string> pushed;
        if (c.use == Use::Command)
            pushed.push_back(CommandFrame("note|worked"));
        const CommandPusher pusher({sid, "cmd", pushed});
        DirectorService service("ok", {"port=" + pusher.PortText(), "path=cmd", "sid=" + sid,
                                       "channels=5,9", "keepalive=" + std::to_string(kKeepAlive)});
        RecordingPoster poster;
        RecordingObserver observer;
        {
            Session session(&observer, Wide(service.Endpoint()));
            ASSERT_EQ(LoggedIn(session), Session::LOGIN_OK);
            ASSERT_EQ(session.Register(L"5;"), Session::REGISTER_OK);
            std::vector<int> results;
            for (size_t loss = 0; loss < c.results.size(); ++loss) {
                // A station whose logins ended has no channel to carry anything.
                const bool online = results.empty() || results.back() == 1;
                const bool works = loss < c.working;
                if (c.use == Use::Command && online && works) {
                    ASSERT_TRUE(Eventually(
                        [&] { return observer.commands == static_cast<int>(loss) + 1; }))
                        << "channel " << loss;
                }
                if (c.use == Use::StoodPastKeepAlive && works)
                    clock->Advance(kKeepAlive + 1);
                results.push_back(session.DirectorDisconnected());
            }
            EXPECT_EQ(results, c.results);
            EXPECT_EQ(poster.Codes(), c.posted);
        }
        KRTTimeSource::Remove(clock.get());
    }
}

// The page's way back after the logins ended (304): its next login restores the station as
// the first one did. Its channel is registered again with the channels the page asked for
// and read (what the command server pushes arrives), and the re-login budget starts afresh.
TEST_F(DirectorSessionNet, ALoginAfterTheLoginsEndedRegistersAndReadsItsChannel) {
    KRT_ASIONetwork network;
    network.SetTimeout(m_config.GetNetworkTimeout());
    const std::string sid = "Sagain42";
    const struct {
        bool directorDown; // the re-login finds no director (else channels lost too often)
        const char* why;
    } cases[] = {{true, "the director was down for the re-login's attempts"},
                 {false, "five channels in a row were lost at once"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Every channel carries a command, 2 s after its handshake (long after the losses
        // below are told): the observer counts the channels read.
        PushScenario scenario{sid, "cmd", {CommandFrame("note|again")}};
        scenario.gap = 2.0;
        const CommandPusher pusher(scenario);
        const std::vector<std::string> settings = {"port=" + pusher.PortText(), "path=cmd",
                                                   "sid=" + sid, "channels=5,9"};
        DirectorService service("ok", settings);
        RecordingPoster poster;
        RecordingObserver observer;
        Session session(&observer, Wide(service.Endpoint()));
        ASSERT_EQ(LoggedIn(session), Session::LOGIN_OK);
        ASSERT_EQ(session.Register(L"5;"), Session::REGISTER_OK);
        ASSERT_TRUE(Eventually([&] { return observer.commands == 1; }));
        if (c.directorDown) {
            service.SetMode("challenge-code-1", settings);
            EXPECT_EQ(session.DirectorDisconnected(), 0);
        } else {
            // The first channel carried a command: its loss takes nothing from the count. The
            // channels after it are lost before they carry anything (each loss is told to the
            // session before the command server's frame can arrive): the fifth ends the logins.
            std::vector<int> results;
            for (int loss = 0; loss <= Session::kReloginBudget; ++loss)
                results.push_back(session.DirectorDisconnected());
            EXPECT_EQ(results, (std::vector<int>{1, 1, 1, 1, 1, 0}));
        }
        ASSERT_EQ(poster.Codes(), (std::vector<int32_t>{304}));
        EXPECT_FALSE(session.IsLoggedIn());
        const int read = observer.commands;
        const size_t registered = service.Records("Register").size();
        // Offline, the view moves from channel 5 to 9: its commit's calls reach no director,
        // and the login registers the channel the view shows now.
        EXPECT_EQ(session.Unregister(L"5;"), Session::UNREGISTER_FAILED);
        EXPECT_EQ(session.Register(L"9;"), Session::REGISTER_FAILED);

        service.SetMode("ok", settings);
        ASSERT_EQ(LoggedIn(session), Session::LOGIN_OK);
        KRTCmdReceiver& receiver = *session.GetCommandReceiver();
        EXPECT_TRUE(receiver.IsReadyToReceive()) << "the new channel is open and unread";
        const auto registers = service.Records("Register");
        ASSERT_EQ(registers.size(), registered + 1);
        EXPECT_EQ(registers.back()["channelIDs"], "9;");
        EXPECT_TRUE(Eventually([&] { return observer.commands > read; }))
            << "the command pushed on the new channel never arrived";
        // The count of losses in a row starts afresh: the next loss is logged in again.
        EXPECT_EQ(session.DirectorDisconnected(), 1);
        EXPECT_EQ(poster.Codes(), (std::vector<int32_t>{304}));
    }
}

// A registration that fails leaves the channel the login opened without a reader and without a
// watchdog: the session closes it (the command server sees it end), tells the page and logs
// the station out, so that the next login starts afresh. A channel that an earlier
// registration opened is read already and stays.
TEST_F(DirectorSessionNet, AFailedRegistrationClosesAChannelNoRegistrationOpened) {
    KRT_ASIONetwork network;
    network.SetTimeout(m_config.GetNetworkTimeout());
    const std::string sid = "Sclosed42";
    const struct {
        const char* mode;     // the director's answer to the registration
        const char* channels; // the channels its login permits
        const char* why;
    } cases[] = {{"register-code-2", "5,9", "refused"},
                 {"hold-Register", "5,9", "never answered"},
                 {"ok", "", "no channel permitted"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const CommandPusher pusher({sid, "cmd", {}});
        DirectorService service("ok", {"port=" + pusher.PortText(), "path=cmd", "sid=" + sid,
                                       std::string("channels=") + c.channels});
        RecordingPoster poster;
        Session session(&m_observer, Wide(service.Endpoint()));
        ASSERT_EQ(LoggedIn(session), Session::LOGIN_OK);
        KRTCmdReceiver& receiver = *session.GetCommandReceiver();
        ASSERT_TRUE(receiver.IsConnect());

        service.SetMode(c.mode, {"port=" + pusher.PortText(), "path=cmd", "sid=" + sid,
                                 std::string("channels=") + c.channels});
        EXPECT_EQ(session.Register(L"5;"), Session::REGISTER_FAILED);
        EXPECT_TRUE(Eventually([&] { return pusher.Closes().size() == 1; }))
            << "the command server's connection was not closed";
        EXPECT_FALSE(receiver.IsConnect());
        EXPECT_FALSE(receiver.IsReadyToReceive());
        ASSERT_EQ(poster.Codes(), (std::vector<int32_t>{303}));
        EXPECT_EQ(poster.Records()[0].text, Wide(service.Endpoint()));
        EXPECT_FALSE(session.IsLoggedIn());
        EXPECT_EQ(session.Register(L"5;"), Session::REGISTER_FAILED) << "no session left";

        // The next login starts afresh; its channel, read once registered, outlives a
        // registration refused later.
        service.SetMode("ok", {"port=" + pusher.PortText(), "path=cmd", "sid=" + sid});
        ASSERT_EQ(LoggedIn(session), Session::LOGIN_OK);
        ASSERT_EQ(session.Register(L"5;"), Session::REGISTER_OK);
        service.SetMode("register-code-2", {"port=" + pusher.PortText(), "path=cmd", "sid=" + sid});
        EXPECT_EQ(session.Register(L"9;"), Session::REGISTER_FAILED);
        EXPECT_TRUE(receiver.IsConnect());
        EXPECT_TRUE(receiver.IsReadyToReceive());
        EXPECT_TRUE(session.IsLoggedIn());
        EXPECT_EQ(poster.Codes(), (std::vector<int32_t>{303, 303}));
        EXPECT_EQ(pusher.Handshakes().size(), 2u);
    }
}

} // namespace

} // namespace KRTServerInterface_net_test
