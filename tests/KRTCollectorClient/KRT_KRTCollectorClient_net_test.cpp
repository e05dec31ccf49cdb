/*
 * Drives the collector client against a CollectorService whose mode string picks how it answers,
 * then compares the client's result codes with the requests the service logged. Tests that send
 * messages register first, since registration supplies the sequence number that those messages
 * carry. The retry and time-out settings go into the fixture's m_config before a client is used,
 * and the expected attempt counts follow from them.
 */
#include "CollectorService.h"
#include "KRTConfig.h"
#include "KRT_Blowfish.h"
#include "KRT_KRTCollectorClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace KRT_KRTCollectorClient_net_test {

namespace {

using Client = KRT_KRTCollectorClient;
using quelm::test::CollectorService;

// Within the test's own time-out.
constexpr unsigned kAnswerTimeoutMs = 20000;

// Holds the settings and the cipher as members, so both outlive the clients that the test bodies
// create as locals.
class CollectorClientNet : public ::testing::Test {
protected:
    void SetUp() override {
        // One retry after the first attempt, so a failing registration makes two requests, 10 ms
        // apart.
        m_config.m_uiReconnectTryCount = 1;
        m_config.m_uiReconnectDelay = 10;
        // The service deciphers each message with a program of its own before it answers,
        // which takes its time on a busy machine: only a test of failures waits less.
        m_config.m_uiNetworkTimeout = kAnswerTimeoutMs;
    }

    // The service gets the same key and IV pair as the settings hold, so it can decipher the
    // messages and log them as "plain". The sequence number is the one its registration answers
    // with.
    std::unique_ptr<CollectorService> Service(const std::string& mode, int sequenceNumber = 0) {
        return std::make_unique<CollectorService>(mode, sequenceNumber, m_config.m_sCollectorKey,
                                                  m_config.m_sCollectorIv);
    }

    KRTConfig m_config;
    KRT_Blowfish m_cipher;
};

TEST_F(CollectorClientNet, RegistersAndNumbersEachMessageFromTheServicesNumber) {
    const auto service = Service("ok", 41);
    Client client;
    ASSERT_EQ(client.Register(service->Endpoint()), Client::RESULT_DONE);
    EXPECT_TRUE(client.IsRegistered());
    // The service's number is used as it stands: the first message carries 41, the second 42, and
    // 43 is then ready for a third.
    EXPECT_EQ(client.GetSequenceNumber(), 41);
    EXPECT_EQ(client.SendMessage("<a>x &amp; y</a>"), Client::RESULT_DONE);
    EXPECT_EQ(client.SendMessage("\xC3\xA9t\xC3\xA9"), Client::RESULT_DONE);
    EXPECT_EQ(client.GetSequenceNumber(), 43);

    const auto records = service->Records();
    ASSERT_EQ(records.size(), 3u);
    // The action header names the default endpoint even though the requests went to the service's
    // own address.
    const std::string endpoint = KRTConfig::kDefaultCollectorEndpoint;
    EXPECT_EQ(records[0]["op"], "Register");
    EXPECT_EQ(records[0]["action"], "\"" + endpoint + "/Register\"");
    EXPECT_EQ(records[1]["action"], "\"" + endpoint + "/SendMessage\"");
    // openssl deciphers what the service got.
    EXPECT_EQ(records[1]["plain"],
              "<Tables><sequence_number>41</sequence_number><a>x &amp; y</a></Tables>");
    EXPECT_EQ(records[2]["plain"],
              "<Tables><sequence_number>42</sequence_number>\xC3\xA9t\xC3\xA9</Tables>");
}

TEST_F(CollectorClientNet, EveryKindOfFailedRegistrationIsAFailureAfterEachAttempt) {
    m_config.m_uiNetworkTimeout = 400; // the service that stalls is waited for that long
    // error_code 1 included: a registration that answers an error code is never a success.
    for (const char* mode :
         {"register-code-1", "register-code-2", "fault", "no-return", "drop", "garbage", "stall"}) {
        const auto service = Service(mode);
        Client client;
        // Only Register is timed. The slowest mode, "stall", costs two time-outs of 400 ms and the
        // short pauses, about 0.8 s, which leaves ample room below the bound.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(client.Register(service->Endpoint()), Client::RESULT_REGISTER_FAILED) << mode;
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(client.IsRegistered()) << mode;
        EXPECT_EQ(client.GetSequenceNumber(), -1) << mode;
        // A request counts as soon as the service logged it, so modes that never give a usable
        // answer still show both attempts.
        EXPECT_EQ(service->Records().size(), 2u) << mode << ": the try count and one";
        // Two attempts, each at most the time-out and a pause.
        EXPECT_LT(took, std::chrono::seconds(3)) << mode;
    }
}

TEST_F(CollectorClientNet, SendOutcomesMoveTheNumberOnExceptForErrorCodeOne) {
    // Both clients start at 10. Error code 1 means the registration is gone, so the number stays
    // at 10; code 2 refuses just this message, which has used up its number, so the next is 11.
    const struct {
        const char* mode;
        int result;
        int32_t number;
    } cases[] = {
        {"send-code-1", Client::RESULT_NOT_REGISTERED, 10},
        {"send-code-2", Client::RESULT_NOT_ACCEPTED, 11},
    };
    for (const auto& c : cases) {
        const auto service = Service(c.mode, 10);
        Client client;
        ASSERT_EQ(client.Register(service->Endpoint()), Client::RESULT_DONE);
        EXPECT_EQ(client.SendMessage("<m/>"), c.result) << c.mode;
        EXPECT_EQ(client.GetSequenceNumber(), c.number) << c.mode;
    }

    auto service = Service("ok", 3);
    Client client;
    ASSERT_EQ(client.Register(service->Endpoint()), Client::RESULT_DONE);
    // Not a fragment: refused before any traffic, the number kept.
    EXPECT_EQ(client.SendMessage("</Tables>"), Client::RESULT_NOT_ACCEPTED);
    EXPECT_EQ(client.GetSequenceNumber(), 3);
    // The one record is the registration, which shows that the refused text never left the client.
    EXPECT_EQ(service->Records().size(), 1u);
    // The service gone: a transport failure, which moves the number on.
    service.reset();
    EXPECT_EQ(client.SendMessage("<m/>"), Client::RESULT_NOT_ACCEPTED);
    EXPECT_EQ(client.GetSequenceNumber(), 4);
}

TEST_F(CollectorClientNet, NeverAsksTheSameCollectorTwiceInARow) {
    // Five retries and the first attempt make six requests, spread over three services that all
    // refuse.
    m_config.m_uiReconnectTryCount = 5;
    std::vector<std::unique_ptr<CollectorService>> services;
    std::string list;
    for (int i = 0; i < 3; ++i) {
        services.push_back(Service("register-code-2"));
        // Two blanks between the endpoints: the count of three below shows that the extra blank
        // makes no empty entry.
        list += (i ? "  " : "") + services.back()->Endpoint();
    }
    Client client;
    EXPECT_EQ(client.Register(list), Client::RESULT_REGISTER_FAILED);
    EXPECT_EQ(client.GetEndpoints().size(), 3u);

    // Each service logs only its own requests, so the three logs are merged and sorted by time to
    // recover the order in which the client asked.
    std::vector<std::pair<int64_t, size_t>> attempts; // (time, service)
    for (size_t i = 0; i < services.size(); ++i)
        for (const auto& record : services[i]->Records())
            attempts.emplace_back(record["time"].get<int64_t>(), i);
    std::sort(attempts.begin(), attempts.end());
    ASSERT_EQ(attempts.size(), 6u);
    for (size_t i = 1; i < attempts.size(); ++i)
        EXPECT_NE(attempts[i].second, attempts[i - 1].second) << "attempt " << i;
}

} // namespace

} // namespace KRT_KRTCollectorClient_net_test
