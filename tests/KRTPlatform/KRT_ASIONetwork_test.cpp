// The transport's operations that need no connection: ids, the registry, the handshake
// hash and the reply header's length. The connected operations are in the _net_ tests.
#include "KRTConfig.h"
#include "KRT_ASIONetwork.h"

#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KRT_ASIONetwork_test {

namespace {

// The first id's value is left open apart from not being zero; the next four must follow it
// without a gap.
TEST(KRT_ASIONetwork, IdsIncreaseByOneAndAreNeverZero) {
    KRT_ASIONetwork network;
    const uint32_t first = network.RequestId();
    EXPECT_NE(first, 0u);
    for (uint32_t i = 1; i < 5; ++i)
        EXPECT_EQ(network.RequestId(), first + i);
}

// Asking twice for the same id must give the same pointer, so state kept in an object, such as
// pending bytes, survives between calls.
TEST(KRT_ASIONetwork, ObjectsOfAnIdAreMadeOnceAndBoundToItsLoop) {
    KRT_ASIONetwork network;
    const uint32_t id = network.RequestId();
    const uint32_t other = network.RequestId();
    auto* const socket = network.GetSocketPtr(id);
    EXPECT_EQ(network.GetSocketPtr(id), socket);
    EXPECT_NE(network.GetSocketPtr(other), socket);
    EXPECT_EQ(network.GetResolverPtr(id), network.GetResolverPtr(id));
    EXPECT_EQ(network.GetBufferStatePtr(id), network.GetBufferStatePtr(id));
    EXPECT_TRUE(network.GetBufferStatePtr(id)->m_sPending.empty());
    // Two io_context executors compare equal only when they belong to the same context. Equality
    // therefore shows that socket, timer and resolver run on this id's loop, and the last check
    // shows that the other id has a loop of its own.
    const auto executor = network.GetServicePtr(id)->get_executor();
    EXPECT_TRUE(socket->get_executor() == executor);
    EXPECT_TRUE(network.GetTimerPtr(id)->get_executor() == executor);
    EXPECT_TRUE(network.GetResolverPtr(id)->get_executor() == executor);
    EXPECT_FALSE(network.GetServicePtr(other)->get_executor() == executor);
}

TEST(KRT_ASIONetwork, TimeOutStartsAt3000AndIsSet) {
    KRT_ASIONetwork network;
    EXPECT_EQ(network.GetTimeout(), 3000u);
    network.SetTimeout(KRTConfig::kDefaultNetworkTimeout);
    EXPECT_EQ(network.GetTimeout(), 10000u);
}

TEST(KRT_ASIONetwork, TimerThatIsDisarmedClosesNothingAndOneThatExpiresClosesItsOwnSocket) {
    KRT_ASIONetwork network;
    network.SetTimeout(1);
    const uint32_t id = network.RequestId();
    const uint32_t bystander = network.RequestId();
    // Opening a socket without connecting it is enough for is_open() to be true, so no peer is
    // needed.
    for (const uint32_t each : {id, bystander})
        network.GetSocketPtr(each)->open(boost::asio::ip::tcp::v4());

    // run() returns once the loop has no work left, so any handler of the disarmed wait has had
    // its turn before the socket is checked.
    network.ActivateTimeOut(id);
    network.DeactivateTimeOut(id);
    network.GetServicePtr(id)->run();
    EXPECT_TRUE(network.GetSocketPtr(id)->is_open());

    network.ActivateTimeOut(bystander);
    network.ActivateTimeOut(id);
    // The first run() ended for lack of work and left the loop stopped. Without restart() the next
    // run() would return at once, the expiry would never be handled and the socket would stay
    // open.
    network.GetServicePtr(id)->restart();
    network.GetServicePtr(id)->run();
    EXPECT_FALSE(network.GetSocketPtr(id)->is_open());
    EXPECT_TRUE(network.GetSocketPtr(bystander)->is_open()); // its loop never ran
    network.DeactivateTimeOut(bystander);
}

TEST(KRT_ASIONetwork, HandshakeHashIsSha1OverPrefixSessionAndSuffix) {
    // The same affixes the settings give; a session id far longer than any fixed buffer.
    const std::vector<std::string> sessionIds = {"S3ss10n", "", std::string(4000, 'q')};
    std::string input;
    // One id per line in hex, so the empty id is sent as an empty line.
    for (const std::string& sessionId : sessionIds)
        input += quelm::test::ToHex(sessionId.data(), sessionId.size()) + "\n";
    // The input ends in a newline, so split gives four pieces for three ids; [:-1] drops only the
    // last one and keeps the empty id's line. upper() matches the capital hex digits of
    // GetResponseCode.
    const std::string expected = quelm::test::RunPython(
        std::string("import hashlib, sys\n") +
            "prefix, suffix = b'" + KRTConfig::kDefaultHashPrefix + "', b'" +
            KRTConfig::kDefaultHashSuffix + "'\n"
            "for line in sys.stdin.read().split('\\n')[:-1]:\n"
            "    print(hashlib.sha1(prefix + bytes.fromhex(line) + suffix).hexdigest().upper())\n",
        input);
    std::string computed;
    for (const std::string& sessionId : sessionIds)
        computed += KRT_ASIONetwork::GetResponseCode(sessionId) + "\n";
    EXPECT_EQ(computed, expected);
    KRTConfig config; // present settings give the same pair
    // A SHA-1 digest is 40 hex digits, so the first 40 characters are the hash of the first id.
    EXPECT_EQ(KRT_ASIONetwork::GetResponseCode(sessionIds[0]), expected.substr(0, 40));
}

TEST(KRT_ASIONetwork, ContentLengthOfAReplyHeader) {
    struct Case {
        const char* text;
        uint64_t length;
    };
    // The field name matches in any letter case and spaces before the number are skipped. A
    // missing or non-numeric length gives 0, so a caller cannot tell these from a stated length of
    // 0.
    for (const Case& c : {
             Case{"HTTP/1.1 200 OK\r\nContent-Length: 42\r\n\r\n", 42},
             Case{"HTTP/1.1 200 OK\r\ncontent-LENGTH:   7\r\n\r\n[1]", 7},
             Case{"HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", 0},
             Case{"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n", 0},
             Case{"Content-Length: 5\r\n\r\n", 0},
             Case{"", 0},
         })
        EXPECT_EQ(KRT_ASIONetwork::GetHttpHeaderLength(c.text), c.length) << c.text;
}

} // namespace

} // namespace KRT_ASIONetwork_test
