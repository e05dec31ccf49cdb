// The transport against a Python server on 127.0.0.1 that stands in for the command
// channel's far end: it checks the handshake's hash with hashlib and pushes frames in the
// pieces a test asks for.
#include "KRTConfig.h"
#include "KRTLogFile.h"
#include "KRTError.h"
#include "KRT_ASIONetwork.h"

#include "LoopbackServer.h"
#include "PythonOracle.h"
#include "ServedFiles.h"
#include "TempDir.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <memory>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace KRT_ASIONetwork_net_test {

namespace {

using error_code = boost::system::error_code;

using quelm::test::ReadWholeFile;

// The far end of one scenario (see loopback_frame_server.py).
class FrameServer {
public:
    explicit FrameServer(nlohmann::json scenario) {
        scenario["requests"] = (m_dir.path() / "requests").string();
        scenario["prefix"] = KRTConfig::kDefaultHashPrefix;
        scenario["suffix"] = KRTConfig::kDefaultHashSuffix;
        const std::string file = (m_dir.path() / "scenario.json").string();
        std::ofstream(file) << scenario.dump();
        m_server = std::make_unique<quelm::test::LoopbackServer>("loopback_frame_server.py",
                                                                 std::vector<std::string>{file});
    }
    std::string Port() const { return m_server->PortText(); }
    std::string Requests() const { return ReadWholeFile((m_dir.path() / "requests").string()); }

private:
    quelm::test::TempDir m_dir;
    std::unique_ptr<quelm::test::LoopbackServer> m_server;
};

std::string Hex(const std::string& bytes) {
    return quelm::test::ToHex(bytes.data(), bytes.size());
}

nlohmann::json Chunks(const std::vector<std::string>& pieces) {
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& piece : pieces)
        list.push_back(Hex(piece));
    return list;
}

class TransportTest : public ::testing::Test {
protected:
    TransportTest() {
        m_error.SetConsoleOutput(true);
        m_network.SetTimeout(KRTConfig::kDefaultNetworkTimeout);
    }

    // Connects a new id to the server and performs the handshake.
    uint32_t Open(const FrameServer& server, const std::string& sessionId = "S3ss10n") {
        const uint32_t id = m_network.RequestId();
        EXPECT_FALSE(m_network.QueryAndConnect(id, "127.0.0.1", server.Port()));
        m_network.SetHttpHost("127.0.0.1");
        error_code ec;
        EXPECT_TRUE(m_network.SubmitEncryptUserData(id, sessionId, "channel", ec)) << ec.message();
        return id;
    }

    // The non-empty commands read until `count` arrived, in at most `reads` reads.
    std::vector<std::string> Commands(uint32_t id, size_t count, int reads = 100) {
        std::vector<std::string> commands;
        for (int i = 0; i < reads && commands.size() < count; ++i) {
            std::string command;
            error_code ec;
            EXPECT_EQ(m_network.ReadBuffer(id, command, ec), 1);
            if (!command.empty())
                commands.push_back(command);
        }
        return commands;
    }

    quelm::test::ScopedCacheDir m_cache;
    KRTError m_error;
    KRT_ASIONetwork m_network;
};

TEST_F(TransportTest, HandshakeSendsTheChannelRequestWithTheHashThePeerExpects) {
    FrameServer server(nlohmann::json{{"handshake", true}});
    Open(server);
    const std::string hash = KRT_ASIONetwork::GetResponseCode("S3ss10n");
    EXPECT_EQ(server.Requests(), "GET /channel/sid=S3ss10n&hash=" + hash +
                                     " HTTP/1.1\r\n"
                                     "Host: 127.0.0.1\r\n"
                                     "Keep-Alive: 3000\r\n"
                                     "User-Agent: Quelm Client\r\n"
                                     "Proxy-Connection: Keep-Alive\r\n"
                                     "Connection: Keep-Alive\r\n\r\n");

    // The log shows the request, but neither the session id nor its hash.
    KRTLogFile::Flush();
    const std::string log = ReadWholeFile(m_cache.str() + "/quelm_console.log");
    EXPECT_NE(log.find("sid=*&hash=*"), std::string::npos) << log;
    EXPECT_EQ(log.find("S3ss10n"), std::string::npos) << log;
    EXPECT_EQ(log.find(hash), std::string::npos) << log;
}

// A handshake reply of about headerBytes of header (filled with one long field) and a body of
// bodyBytes that holds the answer "[1]".
std::string LargeReply(size_t headerBytes, size_t bodyBytes) {
    const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(bodyBytes) +
                              "\r\nX-Fill: ";
    const std::string fill(headerBytes - start.size() - 4, 'f');
    return start + fill + "\r\n\r\n[1]" + std::string(bodyBytes - 3, ' ');
}

TEST_F(TransportTest, HandshakeSucceedsOnlyOnAWholeReplyHoldingOne) {
    struct Case {
        std::string reply;
        bool accepted;
        bool whole = true; // else the reply never completes and waits for the time-out
    };
    using Transport = KRT_ASIONetwork;
    for (const Case& c : {
             Case{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n[1]", true},
             Case{"HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\n[1]", true},
             Case{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n[1]\r\n0\r\n\r\n", true},
             Case{"HTTP/1.1 200 OK\r\n\r\n[1]", true}, // no length: what came with the header
             Case{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n[0]", false},
             Case{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n[1]", false, false},
             Case{"HTTP/1.1 200 OK\r\nContent-Len", false, false},
             Case{"garbage\r\n\r\n[1]", false},
             // The reply's bounds: a header and a body up to them are read, past them refused.
             Case{LargeReply(Transport::kMaxReplyHeader - 64, Transport::kMaxReplyBody), true},
             Case{LargeReply(Transport::kMaxReplyHeader + 64, 3), false},
             Case{LargeReply(64, Transport::kMaxReplyBody + 1), false},
         }) {
        const std::string shown = c.reply.substr(0, 60);
        // A whole reply is judged on what it holds however slowly the server sends it.
        m_network.SetTimeout(c.whole ? 30000 : 300);
        FrameServer server(nlohmann::json{{"handshake", true}, {"reply", Hex(c.reply)}});
        const uint32_t id = m_network.RequestId();
        ASSERT_FALSE(m_network.QueryAndConnect(id, "127.0.0.1", server.Port()));
        error_code ec;
        EXPECT_EQ(m_network.SubmitEncryptUserData(id, "S3ss10n", "", ec), c.accepted)
            << shown << " (" << c.reply.size() << " bytes)";
    }
}

TEST_F(TransportTest, SessionIdThatWouldBreakTheRequestIsRefusedUnsent) {
    FrameServer server(nlohmann::json{{"handshake", true}});
    const uint32_t id = m_network.RequestId();
    ASSERT_FALSE(m_network.QueryAndConnect(id, "127.0.0.1", server.Port()));
    error_code ec;
    EXPECT_FALSE(m_network.SubmitEncryptUserData(id, "x\r\nX-Evil: 1", "", ec));
    EXPECT_EQ(ec, boost::asio::error::invalid_argument);
}

TEST_F(TransportTest, FramesSplitAcrossReadsWithGarbageBetweenThemAllArrive) {
    FrameServer server(nlohmann::json{{"handshake", true},
                        {"chunks", Chunks({"[5]hel", "lo", "xx[4]ping[3]ab", "c\r\n[0]", "[2", "]ok"})}});
    const uint32_t id = Open(server);
    EXPECT_EQ(Commands(id, 4), (std::vector<std::string>{"hello", "ping", "abc", "ok"}));
}

TEST_F(TransportTest, FramesRightBehindTheHandshakeReplyAreKept) {
    FrameServer server(nlohmann::json{{"handshake", true}, {"gap", 0}, {"chunks", Chunks({"[3]abc"})}});
    const uint32_t id = Open(server);
    EXPECT_EQ(Commands(id, 1), (std::vector<std::string>{"abc"}));
}

TEST_F(TransportTest, EveryCompleteFrameIsHandedOutBeforeTheNextRead) {
    // Nothing follows the one piece: a read after it would only end by the time-out and
    // give nothing, so the second and third frame must come from what is pending.
    FrameServer server(nlohmann::json{{"handshake", true}, {"chunks", Chunks({"[1]a[1]b[1]c"})}});
    const uint32_t id = Open(server);
    EXPECT_EQ(Commands(id, 1), (std::vector<std::string>{"a"}));
    for (const char* expected : {"b", "c"}) {
        std::string command;
        error_code ec;
        m_network.ReadBuffer(id, command, ec);
        EXPECT_EQ(command, expected);
    }
}

TEST_F(TransportTest, OverLongFrameEndsTheChannelWithAnError) {
    FrameServer server(nlohmann::json{{"handshake", true}, {"chunks", Chunks({"[2000000]xxxx"})}});
    const uint32_t id = Open(server);
    std::string command;
    error_code ec;
    bool thrown = false;
    for (int i = 0; i < 100 && !thrown; ++i) {
        try {
            m_network.ReadBuffer(id, command, ec);
        } catch (const boost::system::system_error& e) {
            thrown = true;
            EXPECT_EQ(e.code(), boost::asio::error::message_size);
        }
    }
    EXPECT_TRUE(thrown);
    EXPECT_EQ(ec, boost::asio::error::message_size);
    EXPECT_TRUE(m_network.GetBufferStatePtr(id)->m_sPending.empty());
}

TEST_F(TransportTest, QuietChannelGivesNoCommandAndStaysOpen) {
    FrameServer server(nlohmann::json{{"handshake", true}, {"gap", 0.5}, {"chunks", Chunks({"[4]late"})}});
    const uint32_t id = Open(server);
    m_network.SetTimeout(50);
    std::string command = "stale";
    error_code ec;
    EXPECT_EQ(m_network.ReadBuffer(id, command, ec), 1); // times out before the frame
    EXPECT_EQ(command, "");
    EXPECT_FALSE(ec);
    EXPECT_TRUE(m_network.GetSocketPtr(id)->is_open());
    EXPECT_EQ(Commands(id, 1, 200), (std::vector<std::string>{"late"}));
}

TEST_F(TransportTest, PeerThatClosesEndsTheReadWithAnErrorAfterItsFrames) {
    FrameServer server(nlohmann::json{{"handshake", true}, {"chunks", Chunks({"[2]hi"})}, {"close_after", true}});
    const uint32_t id = Open(server);
    EXPECT_EQ(Commands(id, 1), (std::vector<std::string>{"hi"}));
    std::string command;
    error_code ec;
    EXPECT_THROW(
        for (int i = 0; i < 100; ++i) m_network.ReadBuffer(id, command, ec),
        boost::system::system_error);
    EXPECT_EQ(ec, boost::asio::error::eof);
}

TEST_F(TransportTest, CloseSocketFromAnotherThreadWakesABlockedReader) {
    FrameServer server(nlohmann::json{{"handshake", true}});
    const uint32_t id = Open(server);
    m_network.SetTimeout(30000); // far longer than the test's own time-out
    std::atomic<bool> readerEnded{false};
    std::thread reader([&] {
        std::string command;
        error_code ec;
        try {
            for (int i = 0; i < 100; ++i)
                m_network.ReadBuffer(id, command, ec);
        } catch (const boost::system::system_error&) {
            readerEnded = true;
        }
    });
    m_network.CloseSocket(id); // before, during or after the reader's first read
    reader.join();
    EXPECT_TRUE(readerEnded);
    EXPECT_FALSE(m_network.GetSocketPtr(id)->is_open());
}

TEST_F(TransportTest, SocketCanBeConnectedAgainAfterClosing) {
    FrameServer server(nlohmann::json{{"handshake", true}, {"chunks", Chunks({"[2]hi"})}});
    const uint32_t id = Open(server);
    m_network.GetBufferStatePtr(id)->m_sPending = "[5]stale"; // left from the old stream
    m_network.CloseSocket(id);
    EXPECT_FALSE(m_network.QueryAndConnect(id, "127.0.0.1", server.Port()));
    EXPECT_TRUE(m_network.GetBufferStatePtr(id)->m_sPending.empty());
    error_code ec;
    EXPECT_TRUE(m_network.SubmitEncryptUserData(id, "again", "channel", ec));
    EXPECT_EQ(Commands(id, 1), (std::vector<std::string>{"hi"}));
}

TEST_F(TransportTest, RefusedConnectionReturnsItsError) {
    std::string port;
    {
        FrameServer closed(nlohmann::json{{"handshake", true}});
        port = closed.Port();
    } // the server is gone: nothing listens on its port now
    const uint32_t id = m_network.RequestId();
    EXPECT_EQ(m_network.QueryAndConnect(id, "127.0.0.1", port), boost::asio::error::connection_refused);
}

TEST_F(TransportTest, ConnectThatGetsNoAnswerEndsAtTheTimeOut) {
    // The server listens but never accepts: once its backlog is full, a connect waits.
    FrameServer server(nlohmann::json{{"listen_backlog_only", true}});
    m_network.SetTimeout(300);
    error_code last;
    for (int i = 0; i < 4 && last != boost::asio::error::timed_out; ++i)
        last = m_network.QueryAndConnect(m_network.RequestId(), "127.0.0.1", server.Port());
    EXPECT_EQ(last, boost::asio::error::timed_out);
}

// A listener in this process that never accepts by itself: the kernel completes each
// connection into its backlog, and Drain takes them out and closes them.
class Listener {
public:
    Listener() : m_acceptor(m_io) {
        using boost::asio::ip::tcp;
        const tcp::endpoint local(boost::asio::ip::make_address("127.0.0.1"), 0);
        m_acceptor.open(local.protocol());
        m_acceptor.bind(local);
        m_acceptor.listen(boost::asio::socket_base::max_listen_connections);
        m_acceptor.non_blocking(true);
    }
    std::string Port() const { return std::to_string(m_acceptor.local_endpoint().port()); }
    void Drain() {
        error_code ec;
        while (!ec) {
            boost::asio::ip::tcp::socket peer(m_io);
            m_acceptor.accept(peer, ec);
        }
    }

private:
    boost::asio::io_context m_io;
    boost::asio::ip::tcp::acceptor m_acceptor;
};

// The lowest descriptor number free now: the next one this process opens.
int NextDescriptor() {
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(probe);
    return probe;
}

TEST_F(TransportTest, CloseThatComesWhileAConnectIsUnderWayLeavesTheSocketClosed) {
    // Each round a connect runs while another thread closes the socket. The closer waits
    // until the connect has opened a descriptor (its resolver's or its socket), so the close
    // surely comes after the connect began, then lets a varying moment pass. Whether the
    // connect then fails or had already succeeded, the close must hold: the socket ends
    // closed, never opened again behind it.
    Listener listener;
    const uint32_t id = m_network.RequestId();
    ASSERT_FALSE(m_network.Connect(id, "127.0.0.1", listener.Port(), true)); // loop set up
    m_network.CloseSocket(id);
    listener.Drain();

    // Rounds go on until enough closes came during a connect to try the race: under
    // ThreadSanitizer on two busy cores about two rounds in five do, and fewer when other work
    // keeps the closer's thread from running in time (a fixed 3,000 rounds then saw fewer
    // than 300 under a loaded test run).
    constexpr int kTried = 300;
    constexpr int kMaxRounds = 30000;
    int closed = 0;
    int reopened = 0;
    for (int round = 0; closed < kTried && round < kMaxRounds; ++round) {
        const int descriptor = NextDescriptor();
        std::atomic<bool> connectEnded{false};
        std::atomic<bool> closedDuringConnect{false};
        std::thread closer([&] {
            while (::fcntl(descriptor, F_GETFD) == -1)
                if (connectEnded)
                    return;
            std::atomic<int> spin{0};
            while (spin.fetch_add(1) < round % 64) {
            }
            m_network.CloseSocket(id);
            closedDuringConnect = true;
        });
        m_network.Connect(id, "127.0.0.1", listener.Port(), true);
        connectEnded = true;
        closer.join();
        if (closedDuringConnect) {
            ++closed;
            if (m_network.GetSocketPtr(id)->is_open())
                ++reopened;
        }
        m_network.CloseSocket(id);
        listener.Drain();
    }
    EXPECT_GE(closed, kTried);
    EXPECT_EQ(reopened, 0) << "of " << closed << " closes during a connect";
}

} // namespace

} // namespace KRT_ASIONetwork_net_test
