/*
 * Runs a KRTServerInterface against recording fakes and checks its return codes, the events it
 * posts and the state it leaves behind. The fixture supplies the observer, a poster that collects
 * posted events, and a log that the receiver writes to. Most tests build a session from a
 * space-separated director list, drive it through login, registration or shutdown, and then read
 * the fakes. The challenge hash is compared with a digest computed by Python instead.
 */
#include "DirectorSessionFakes.h"
#include "KRTConfig.h"
#include "KRTServerInterface.h"
#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <memory>

namespace KRTServerInterface_test {

namespace {

using namespace quelm::test;

// The receiver is handed over to the session, so the fixture keeps its own shared hold on the log.
// That lets a test read what the receiver recorded after the session has been destroyed.
class DirectorSession : public ::testing::Test {
protected:
    std::unique_ptr<KRTServerInterface> Session(const std::wstring& directors) {
        return std::make_unique<KRTServerInterface>(&m_observer, directors,
                                                    std::make_unique<RecordingReceiver>(m_log));
    }

    KRTConfig m_config;
    RecordingPoster m_poster;
    RecordingObserver m_observer;
    std::shared_ptr<ReceiverLog> m_log = std::make_shared<ReceiverLog>();
};

TEST_F(DirectorSession, TheChallengeHashIsSha1OfTheAffixedDecimalChallenge) {
    // The values cover zero, an ordinary number and the largest uint32_t, which would come out as
    // -1 if it were formatted as signed.
    for (const uint32_t challenge : {0u, 48213u, 4294967295u}) {
        const std::string expected =
            RunPython("import hashlib, sys\n"
                      "print(hashlib.sha1(sys.stdin.buffer.read()).hexdigest().upper(), end='')\n",
                      std::string(KRTConfig::kDefaultHashPrefix) + std::to_string(challenge) +
                          KRTConfig::kDefaultHashSuffix);
        EXPECT_EQ(KRTServerInterface::GetResponseCode(challenge),
                  std::wstring(expected.begin(), expected.end()))
            << challenge;
    }
}

TEST_F(DirectorSession, DirectorListIsCutAtRunsOfSpaces) {
    // Leading, trailing and repeated spaces must not produce empty entries. The index stays at -1
    // until a login has tried a director.
    const auto session = Session(L"  http://a/x   http://b/y ");
    EXPECT_EQ(session->GetDirectors(), (std::vector<std::string>{"http://a/x", "http://b/y"}));
    EXPECT_EQ(session->GetLastDirectorIndex(), -1);
    EXPECT_EQ(session->GetCommandReceiver()->GetObserver(), &m_observer);
}

TEST_F(DirectorSession, AnEmptyDirectorListFailsTheLoginWithoutAnAttempt) {
    const auto session = Session(L"   ");
    // A list of blanks holds no director, so the login fails at once, yet it posts one event with
    // empty text and still passes station 12 to the receiver.
    EXPECT_EQ(session->Login(12, L"", L"", L"1.5.8.0", false), KRT_IServerInterface::LOGIN_FAILED);
    ASSERT_EQ(m_poster.Records().size(), 1u);
    EXPECT_EQ(m_poster.Records()[0].code, 304);
    EXPECT_EQ(m_poster.Records()[0].kind, 1u);
    EXPECT_EQ(m_poster.Records()[0].text, L"");
    EXPECT_EQ(session->GetCommandReceiver()->GetCurrentStationId(), 12u);
    EXPECT_FALSE(session->IsLoggedIn());
}

TEST_F(DirectorSession, AfterStopProcessAForcedLoginMakesNoAttempt) {
    const auto session = Session(L"http://127.0.0.1:1/krtdirector");
    // The stop comes before the login, and the final true argument does not override it: the index
    // stays at -1 and no connect is logged.
    session->StopProcess();
    EXPECT_EQ(session->Login(3, L"", L"", L"", true), KRT_IServerInterface::LOGIN_FAILED);
    EXPECT_EQ(session->GetLastDirectorIndex(), -1);
    EXPECT_EQ(m_poster.Codes(), (std::vector<int32_t>{304}));
    EXPECT_EQ(m_poster.Records()[0].text, L"");
    EXPECT_TRUE(m_log->connects.empty());
}

TEST_F(DirectorSession, OperationsWithoutASessionFail) {
    const auto session = Session(L"http://127.0.0.1:1/");
    // The channels asked for and given up are followed all the same, for the next login.
    EXPECT_EQ(session->Register(L"5;7;"), KRT_IServerInterface::REGISTER_FAILED);
    // The call fails, but 5 still leaves the followed set {5, 7}, so only 7 remains below.
    EXPECT_EQ(session->Unregister(L"5;"), KRT_IServerInterface::UNREGISTER_FAILED);
    EXPECT_EQ(session->UpdateProfile(L"<Profile/>"), KRT_IServerInterface::PROFILE_FAILED);
    EXPECT_EQ(session->GetRegisteredChannels(), (std::set<int>{7}));

    // With a session ID set, an empty list is still refused by Register, while Unregister and
    // UpdateProfile accept empty input.
    session->SetSessionID(L"S1");
    EXPECT_EQ(session->Register(L""), KRT_IServerInterface::REGISTER_FAILED);
    EXPECT_EQ(session->Unregister(L""), KRT_IServerInterface::UNREGISTER_OK);
    EXPECT_EQ(session->UpdateProfile(L""), KRT_IServerInterface::PROFILE_OK);
    // No permitted channels: refused before any call, after the ids were taken.
    EXPECT_EQ(session->Register(L"3;x;-4;"), KRT_IServerInterface::REGISTER_FAILED);
    // The text "x" was taken as channel 0 and -4 was kept as it stands; both join 3 and the
    // earlier 7.
    EXPECT_EQ(session->GetRegisteredChannels(), (std::set<int>{-4, 0, 3, 7}));
}

TEST_F(DirectorSession, TheDestructorTerminatesTheReceiver) {
    // The temporary session is destroyed at the end of this statement, so its destructor has run
    // before the count is read.
    Session(L"")->Detach(nullptr);
    EXPECT_EQ(m_log->terminations, 1);
}

} // namespace

} // namespace KRTServerInterface_test
