// The page bridge's connection ends under several threads, over a real loopback socket: a
// page (Boost.Beast's WebSocket client) on one end, the bridge's server on the other, and
// threads sending texts and frames, taking the dropped-frame counts and handling the page's
// messages at once, as the host's main thread and the server's network thread do. Texts are
// never lost and keep each sender's order; a frame is written or counted as dropped; what a
// page that does not read is sent stays within the outgoing bound; a page that goes is closed
// once and what it held is freed. These also run under ThreadSanitizer (tests/threaded.txt).
#include "MainThreadQueue.h"
#include "PageBridgeServer.h"

#include "Eventually.h"
#include "Watchdog.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace PageBridgeConnectionThreads_net_test {

namespace {

using hostkit::BridgeConnection;
using hostkit::PageBridgeServer;
using quelm::test::Eventually;
using quelm::test::Watchdog;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

// Each test's bound: it separates "ends" from "hangs" on a loaded machine under sanitizers.
constexpr std::chrono::seconds kTestBound{300};

// Told about pages on the server's network thread, as the host is; the test's threads wait
// for what it was told. The page's messages go to the handler set before the server starts.
class Pages : public hostkit::BridgeListener {
public:
    using MessageHandler = std::function<void(uint64_t, std::string)>;
    explicit Pages(MessageHandler onMessage = {}) : m_onMessage(std::move(onMessage)) {}

    void OnOpen(std::shared_ptr<BridgeConnection> connection) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_opened.push_back(std::move(connection));
        }
        m_changed.notify_all();
    }
    void OnMessage(uint64_t connection, std::string text) override {
        if (m_onMessage)
            m_onMessage(connection, std::move(text));
    }
    void OnClose(uint64_t connection) override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_closes[connection];
        }
        m_changed.notify_all();
    }

    // The connection of the page that opened first and was not yet taken (null if none came).
    std::shared_ptr<BridgeConnection> NextPage() {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_until(lock, quelm::test::EventDeadline(),
                                  [this] { return m_opened.size() > m_taken; }))
            return nullptr;
        return m_opened[m_taken++];
    }
    // Waits until the connection was reported closed; how many times it was.
    int WaitForClose(uint64_t connection) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_until(lock, quelm::test::EventDeadline(),
                             [&] { return m_closes[connection] > 0; });
        return m_closes[connection];
    }
    // The connections must go before the server's context does.
    void Forget() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_opened.clear();
    }

private:
    const MessageHandler m_onMessage;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<BridgeConnection>> m_opened;
    size_t m_taken = 0;
    std::map<uint64_t, int> m_closes;
};

// A page at the other end of a loopback socket, speaking as a browser does (the token, the
// bridge's own host and origin). Blocking: each test bounds itself with a watchdog.
class Page {
public:
    struct Message {
        bool text = false;
        std::string data;
    };

    // receiveBuffer: the socket's receive buffer in bytes (0: the system's); a small one
    // makes the bridge's writes wait for a page that does not read.
    explicit Page(const PageBridgeServer& server, int receiveBuffer = 0) {
        tcp::socket& socket = m_ws.next_layer();
        socket.open(tcp::v4());
        if (receiveBuffer > 0)
            socket.set_option(net::socket_base::receive_buffer_size(receiveBuffer));
        socket.connect({net::ip::make_address_v4("127.0.0.1"), server.Port()});
        const std::string origin = server.Origin();
        m_ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
            request.set(beast::http::field::origin, origin);
        }));
        m_ws.handshake("127.0.0.1:" + std::to_string(server.Port()), "/bridge?token=" + server.Token());
    }

    // The next message, or none once the connection ended.
    std::optional<Message> Read() {
        beast::flat_buffer buffer;
        beast::error_code ec;
        m_ws.read(buffer, ec);
        if (ec)
            return std::nullopt;
        return Message{m_ws.got_text(), beast::buffers_to_string(buffer.data())};
    }

    void Send(const std::string& text) {
        m_ws.text(true);
        m_ws.write(net::buffer(text));
    }

    // Goes without a closing handshake, as the page of a tab that was closed may.
    void Drop() {
        beast::error_code ignored;
        m_ws.next_layer().close(ignored);
    }

private:
    net::io_context m_io;
    websocket::stream<tcp::socket> m_ws{m_io};
};

// A frame that says whose it is (view, sequence), filled with a byte of its own, so that a
// frame cut short or mixed with another shows.
std::vector<uint8_t> MakeFrame(uint32_t view, uint32_t sequence, size_t bytes) {
    std::vector<uint8_t> frame(std::max<size_t>(bytes, 8), static_cast<uint8_t>(view * 31 + sequence));
    for (int i = 0; i < 4; ++i) {
        frame[i] = static_cast<uint8_t>(view >> (8 * i));
        frame[4 + i] = static_cast<uint8_t>(sequence >> (8 * i));
    }
    return frame;
}

struct FrameSeen {
    uint32_t view = 0;
    uint32_t sequence = 0;
    bool whole = false;
};

FrameSeen ReadFrame(const std::string& data, size_t bytes) {
    FrameSeen seen;
    if (data.size() < 8)
        return seen;
    for (int i = 0; i < 4; ++i) {
        seen.view |= uint32_t{static_cast<uint8_t>(data[i])} << (8 * i);
        seen.sequence |= uint32_t{static_cast<uint8_t>(data[4 + i])} << (8 * i);
    }
    const std::vector<uint8_t> expected = MakeFrame(seen.view, seen.sequence, bytes);
    seen.whole = data.size() == expected.size() &&
                 std::memcmp(data.data(), expected.data(), expected.size()) == 0;
    return seen;
}

std::string Text(int sender, int index, size_t padding = 0) {
    return std::to_string(sender) + " " + std::to_string(index) + " " + std::string(padding, 'x');
}

// Sender and index of a text made by Text.
std::pair<int, int> ReadText(const std::string& text) {
    const size_t space = text.find(' ');
    return {std::stoi(text.substr(0, space)), std::stoi(text.substr(space + 1))};
}

class BridgeConnectionThreads : public ::testing::Test {
protected:
    explicit BridgeConnectionThreads(Pages::MessageHandler onMessage = {})
        : m_pages(std::move(onMessage)), m_server(m_pages, hostkit::BridgeDocuments{}) {}

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(m_server.Start(0, error)) << error;
    }
    void TearDown() override {
        m_server.Stop();
        m_pages.Forget();
    }

    Pages m_pages;
    PageBridgeServer m_server;
};

TEST_F(BridgeConnectionThreads, TextsArriveInEachSendersOrderAndFramesAreWrittenOrCounted) {
    Watchdog watchdog("texts and frames from several threads", kTestBound);
    Page page(m_server);
    const auto connection = m_pages.NextPage();
    ASSERT_TRUE(connection);

    constexpr int kTextSenders = 3;
    constexpr int kTexts = 200;
    constexpr uint32_t kViews = 2;
    constexpr uint32_t kFrames = 150;
    constexpr size_t kFrameBytes = 64 << 10;
    const std::string kEnd = "end";

    // The page reads on a thread of its own while the others send.
    std::map<int, std::vector<int>> texts;
    std::map<uint32_t, std::vector<uint32_t>> frames;
    int broken = 0;
    std::thread reader([&] {
        while (const auto message = page.Read()) {
            if (message->text && message->data == kEnd)
                return;
            if (message->text) {
                const auto [sender, index] = ReadText(message->data);
                texts[sender].push_back(index);
            } else {
                const FrameSeen seen = ReadFrame(message->data, kFrameBytes);
                broken += !seen.whole;
                frames[seen.view].push_back(seen.sequence);
            }
        }
    });

    std::vector<std::thread> senders;
    for (int t = 0; t < kTextSenders; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kTexts; ++i)
                connection->SendText(Text(t, i, 100));
        });
    for (uint32_t v = 1; v <= kViews; ++v)
        senders.emplace_back([&, v] {
            for (uint32_t i = 0; i < kFrames; ++i)
                connection->SendFrame(v, MakeFrame(v, i, kFrameBytes));
        });
    std::atomic<bool> sending{true};
    std::map<uint32_t, uint32_t> dropped; // the taker's until it is joined
    std::thread taker([&] {
        while (sending.load()) {
            for (uint32_t v = 1; v <= kViews; ++v)
                dropped[v] += connection->TakeDroppedFrames(v);
            std::this_thread::yield();
        }
    });
    for (std::thread& sender : senders)
        sender.join();
    sending = false;
    taker.join();

    // Once nothing waits to be written, every frame is on the socket before the end mark.
    EXPECT_TRUE(Eventually([&] { return connection->QueuedBytes() == 0; }))
        << connection->QueuedBytes() << " bytes still queued";
    for (uint32_t v = 1; v <= kViews; ++v)
        dropped[v] += connection->TakeDroppedFrames(v);
    connection->SendText(kEnd);
    reader.join();

    for (int t = 0; t < kTextSenders; ++t) {
        std::vector<int> expected(kTexts);
        for (int i = 0; i < kTexts; ++i)
            expected[i] = i;
        EXPECT_EQ(texts[t], expected) << "sender " << t;
    }
    EXPECT_EQ(broken, 0) << "frames that did not arrive whole";
    for (uint32_t v = 1; v <= kViews; ++v) {
        EXPECT_EQ(frames[v].size() + dropped[v], kFrames) << "view " << v;
        EXPECT_TRUE(std::is_sorted(frames[v].begin(), frames[v].end())) << "a view never goes back";
        EXPECT_EQ(std::adjacent_find(frames[v].begin(), frames[v].end()), frames[v].end())
            << "no frame twice";
    }
    EXPECT_TRUE(connection->IsOpen());
}

TEST_F(BridgeConnectionThreads, APageThatDoesNotReadIsHeldToTheBoundWhateverTheThreads) {
    Watchdog watchdog("frames for a page that does not read", kTestBound);
    Page page(m_server, 4096);
    const auto connection = m_pages.NextPage();
    ASSERT_TRUE(connection);

    // Every frame is of a view of its own, so none replaces another: past the bound they are
    // refused. Several threads send at once, near the bound all the time.
    constexpr uint32_t kSenders = 4;
    constexpr uint32_t kFramesEach = 40;
    constexpr size_t kFrameBytes = 512 << 10;
    constexpr uint32_t kSent = kSenders * kFramesEach;
    static_assert(kSent * kFrameBytes > 2 * PageBridgeServer::kMaxOutgoingBytes);
    std::atomic<bool> sending{true};
    std::atomic<size_t> mostQueued{0};
    std::thread watcher([&] {
        while (sending.load()) {
            const size_t queued = connection->QueuedBytes();
            size_t most = mostQueued.load();
            while (queued > most && !mostQueued.compare_exchange_weak(most, queued)) {
            }
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> senders;
    for (uint32_t t = 0; t < kSenders; ++t)
        senders.emplace_back([&, t] {
            for (uint32_t i = 0; i < kFramesEach; ++i)
                connection->SendFrame(t * kFramesEach + i, MakeFrame(t * kFramesEach + i, 0, kFrameBytes));
        });
    for (std::thread& sender : senders)
        sender.join();
    sending = false;
    watcher.join();
    EXPECT_LE(mostQueued.load(), PageBridgeServer::kMaxOutgoingBytes);
    EXPECT_LE(connection->QueuedBytes(), PageBridgeServer::kMaxOutgoingBytes);
    uint32_t dropped = 0;
    for (uint32_t view = 0; view < kSent; ++view)
        dropped += connection->TakeDroppedFrames(view);
    EXPECT_GT(dropped, 0u) << "the bound was never met";

    // Now the page reads: every frame that was not dropped arrives, whole.
    uint32_t arrived = 0, broken = 0;
    while (arrived + dropped < kSent) {
        const auto message = page.Read();
        if (!message)
            break;
        broken += !ReadFrame(message->data, kFrameBytes).whole;
        ++arrived;
    }
    EXPECT_EQ(arrived + dropped, kSent);
    EXPECT_EQ(broken, 0u);
    EXPECT_TRUE(Eventually([&] { return connection->QueuedBytes() == 0; }));
    EXPECT_TRUE(connection->IsOpen());
}

// How a page goes while the host's threads keep sending to it.
struct Going {
    const char* name;
    size_t textBytes;    // each text's padding
    size_t frameBytes;   // 0: no frames
    bool framesOfNewViews; // else two views, whose waiting frames the newer ones replace
    bool pageDrops;      // the page closes its socket; else the bridge sends it away
};

void PrintTo(const Going& going, std::ostream* out) { *out << going.name; }

class PageGoing : public BridgeConnectionThreads,
                  public ::testing::WithParamInterface<Going> {};

TEST_P(PageGoing, WhileThreadsSendItIsClosedOnceAndWhatItHeldIsFreed) {
    const Going& going = GetParam();
    Watchdog watchdog(going.name, kTestBound);
    Page page(m_server, 4096);
    const auto connection = m_pages.NextPage();
    ASSERT_TRUE(connection);

    // Each sender goes on a while after it saw the page gone: those sends are dropped, and
    // what it sent just before the close meets a closed connection on the network thread.
    constexpr int kAfterGone = 50;
    const auto deadline = quelm::test::EventDeadline();
    const auto keepSending = [&](const std::function<void(int)>& send) {
        int after = 0;
        for (int i = 0; after < kAfterGone && std::chrono::steady_clock::now() < deadline; ++i) {
            send(i);
            after += !connection->IsOpen();
        }
    };
    std::vector<std::thread> senders;
    for (int t = 0; t < 2; ++t)
        senders.emplace_back([&, t] {
            keepSending([&](int i) { connection->SendText(Text(t, i, going.textBytes)); });
        });
    if (going.frameBytes > 0)
        for (uint32_t v = 1; v <= 2; ++v)
            senders.emplace_back([&, v] {
                keepSending([&](int i) {
                    const uint32_t view = going.framesOfNewViews ? v * 100000 + i : v;
                    connection->SendFrame(view, MakeFrame(view, i, going.frameBytes));
                    connection->TakeDroppedFrames(view);
                });
            });

    if (going.pageDrops) {
        // The bridge holds what the page has not taken when it goes.
        EXPECT_TRUE(Eventually([&] { return connection->QueuedBytes() > (256u << 10); }));
        page.Drop();
    }
    EXPECT_EQ(m_pages.WaitForClose(connection->Id()), 1);
    EXPECT_FALSE(connection->IsOpen());
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_TRUE(Eventually([&] { return connection->QueuedBytes() == 0; }))
        << connection->QueuedBytes() << " bytes still held";
    EXPECT_EQ(m_pages.WaitForClose(connection->Id()), 1) << "told once";
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PageGoing,
    ::testing::Values(
        Going{"ThePageClosesWhileItsFramesAreReplaced", 64, 64, false, true},
        Going{"ThePageClosesAtTheOutgoingBound", 16 << 10, 256 << 10, true, true},
        Going{"TheBridgeSendsAwayAPageThatTakesNoAnswers", 512 << 10, 0, false, false}),
    [](const ::testing::TestParamInfo<Going>& info) { return std::string(info.param.name); });

// The page's messages go through the host's main-thread queue, whose thread answers each and
// reports it handled, as the bridge's host does, while another thread sends frames.
class MainThreadAnswers : public BridgeConnectionThreads {
protected:
    MainThreadAnswers()
        : BridgeConnectionThreads([this](uint64_t, std::string text) {
              m_queue.Post([this, text = std::move(text)] {
                  m_connection->SendText("answer " + text.substr(0, text.find(' ')));
                  m_connection->MessageHandled(PageBridgeServer::HeldBytes(text));
              });
          }) {}

    hostkit::MainThreadQueue m_queue;
    // Set before the main thread starts, which alone reads it.
    std::shared_ptr<BridgeConnection> m_connection;
};

TEST_F(MainThreadAnswers, EveryMessageIsAnsweredInOrderWhilePastThePendingBound) {
    Watchdog watchdog("messages handled on the main thread", kTestBound);
    Page page(m_server);
    m_connection = m_pages.NextPage();
    const auto connection = m_connection;
    ASSERT_TRUE(connection);

    // More than the bytes a page may have waiting for the main thread: the bridge stops
    // reading it until the main thread catches up. Small enough to be sent in far less than
    // the 30 s after which a page that takes in nothing is closed, on a busy machine too.
    constexpr int kMessages = 200;
    constexpr size_t kMessageBytes = 4 << 10;
    static_assert(kMessages * kMessageBytes > 2 * PageBridgeServer::kMaxPendingBytes);
    std::atomic<bool> running{true};
    std::thread mainThread([&] {
        while (running.load())
            m_queue.RunUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    });
    std::thread framer([&] {
        for (uint32_t i = 0; running.load(); ++i) {
            connection->SendFrame(1, MakeFrame(1, i, 4096));
            connection->TakeDroppedFrames(1);
        }
    });

    for (int i = 0; i < kMessages; ++i)
        page.Send(std::to_string(i) + " " + std::string(kMessageBytes, 'm'));
    std::vector<int> answers;
    while (answers.size() < size_t{kMessages}) {
        const auto message = page.Read();
        if (!message)
            break;
        if (message->text)
            answers.push_back(std::stoi(message->data.substr(message->data.find(' ') + 1)));
    }
    running = false;
    framer.join();
    mainThread.join();

    std::vector<int> expected(kMessages);
    for (int i = 0; i < kMessages; ++i)
        expected[i] = i;
    EXPECT_EQ(answers, expected);
    EXPECT_TRUE(connection->IsOpen());
    m_queue.Clear();
    m_connection = nullptr;
}

TEST_F(MainThreadAnswers, APageThatAsksLittleIsReadAndAnsweredWhateverOtherPagesHold) {
    Watchdog watchdog("a page answered beside pages that hold all pages' bound", kTestBound);
    Page page(m_server);
    m_connection = m_pages.NextPage();
    const auto connection = m_connection;
    ASSERT_TRUE(connection);

    // Four pages that read nothing hold answers up to a few bytes short of twice the bound
    // over all pages (each within its own bound), so that any further answer would pass it.
    constexpr int kHoarders = 4;
    constexpr size_t kShortOfTheBound = 100;
    static_assert(kHoarders * PageBridgeServer::kMaxOutgoingBytes == 2 * PageBridgeServer::kMaxAllPagesBytes);
    std::vector<std::unique_ptr<Page>> hoarders;
    for (int i = 0; i < kHoarders; ++i) {
        hoarders.push_back(std::make_unique<Page>(m_server, 4096));
        const auto hoarder = m_pages.NextPage();
        ASSERT_TRUE(hoarder);
        const size_t held = PageBridgeServer::kMaxOutgoingBytes - kShortOfTheBound / kHoarders;
        hoarder->SendText(std::string(held - PageBridgeServer::kBytesPerMessage, 'h'));
        ASSERT_TRUE(hoarder->IsOpen());
    }

    // The page asks for one small answer after the other: each is read and answered, and
    // the page stays open (closed with the hoarders, it got no answer at all).
    std::atomic<bool> running{true};
    std::thread mainThread([&] {
        while (running.load())
            m_queue.RunUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    });
    constexpr int kCalls = 100;
    int answered = 0;
    for (int i = 0; i < kCalls; ++i) {
        page.Send(std::to_string(i));
        const auto message = page.Read();
        if (!message)
            break;
        answered += message->text && message->data == "answer " + std::to_string(i);
    }
    running = false;
    mainThread.join();

    EXPECT_EQ(answered, kCalls);
    EXPECT_TRUE(connection->IsOpen());
    m_queue.Clear();
    m_connection = nullptr;
}

} // namespace

} // namespace PageBridgeConnectionThreads_net_test
