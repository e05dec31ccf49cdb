#include "PageBridgeServer.h"

#include "TcpDelivery.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <sys/random.h>
#include <thread>
#include <utility>

namespace hostkit {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// A whole request, from the connection (or the last answer) on; a half-sent one must not
// hold its descriptor for long.
constexpr auto kRequestTimeout = std::chrono::seconds(5);
constexpr size_t kHeaderLimit = 8192;
// How long a page may stay past its outgoing bound before it is closed.
constexpr auto kOverBoundGrace = std::chrono::seconds(5);
// The most of a message read at once, before it is counted: a page that is held back holds
// at most this much more than its bound.
constexpr size_t kReadPart = 16 << 10;
// A refused accept (out of descriptors) is tried again after this pause, never at once.
constexpr auto kAcceptPause = std::chrono::milliseconds(50);
// The path every browser asks for the page's icon, with no token.
constexpr std::string_view kIconPath = "/favicon.ico";

std::string RandomToken() {
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
    }
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

// Compares in time independent of where the texts differ.
bool SameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

struct Target {
    std::string path;
    std::string token;
};

Target ParseTarget(std::string_view target) {
    Target parsed;
    const size_t question = target.find('?');
    parsed.path = std::string(target.substr(0, question));
    if (question == std::string_view::npos)
        return parsed;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        if (pair.substr(0, 6) == "token=")
            parsed.token = std::string(pair.substr(6));
        if (amp == std::string_view::npos)
            break;
        query.remove_prefix(amp + 1);
    }
    return parsed;
}

class HttpSession;

} // namespace

struct PageBridgeServer::Impl {
    Impl(BridgeListener& l, BridgeDocuments d)
        : listener(l), documents(std::move(d)), token(RandomToken()), acceptor(io) {
        const std::string marker = "@QUELM_TOKEN@";
        for (size_t at; (at = documents.page.find(marker)) != std::string::npos;)
            documents.page.replace(at, marker.size(), token);
    }

    BridgeListener& listener;
    BridgeDocuments documents;
    const std::string token;
    // Connections that have not yet shown the token, oldest first (network thread only).
    // Before the context: its sessions leave the list when the context destroys them.
    std::list<HttpSession*> unproven;
    // What all pages make the bridge hold (PageBridgeServer::HeldBytes), any thread. Before
    // the context too: the sessions count against it until they go.
    std::atomic<size_t> heldForAllPages{0};
    // Pages open (WebSocketSession); before the context too, for the same reason.
    std::atomic<size_t> pages{0};
    net::io_context io;
    tcp::acceptor acceptor;
    net::steady_timer acceptPause{io};
    std::thread thread;
    uint16_t port = 0;
    std::atomic<uint64_t> nextConnection{1};

    std::string Host() const { return "127.0.0.1:" + std::to_string(port); }
    std::string Origin() const { return "http://" + Host(); }

    // Why a request is refused (status and text), or status 0 when it may go on.
    std::pair<http::status, std::string> Check(const http::request<http::string_body>& request,
                                               const Target& target, bool upgrade) const {
        if (!SameSecret(target.token, token))
            return {http::status::forbidden, "wrong or missing token"};
        if (request[http::field::host] != Host())
            return {http::status::forbidden, "wrong host"};
        if (upgrade && request[http::field::origin] != Origin())
            return {http::status::forbidden, "foreign origin"};
        return {http::status::unknown, {}};
    }

    void Accept();
    // Ends the oldest connection that has not shown the token, if any.
    void EndOldestUnproven();
};

namespace {

class WebSocketSession : public BridgeConnection,
                         public std::enable_shared_from_this<WebSocketSession> {
public:
    // Takes one of the pages' places (`pages`) until it is closed.
    WebSocketSession(tcp::socket socket, BridgeListener& listener, uint64_t id,
                     std::atomic<size_t>& heldForAllPages, std::atomic<size_t>& pages)
        : m_ws(std::move(socket)), m_listener(listener), m_id(id), m_allPages(heldForAllPages),
          m_pages(pages) {
        ++m_pages;
    }
    ~WebSocketSession() override { LeavePlace(); }

    void Start(http::request<http::string_body> request) {
        // The page's liveness is watched here (WatchLiveness), not by the stream's own idle
        // time-out, which knows nothing of reads held back for the main thread.
        auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        m_ws.set_option(timeouts);
        m_ws.read_message_max(PageBridgeServer::kMaxMessageBytes);
        m_ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::pong)
                Answered();
        });
        m_ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec)
                return;
            self->m_open = true;
            self->m_listener.OnOpen(self);
            self->m_lastSignOfLife = self->m_lastAnswer = Clock::now();
            self->WatchLiveness();
            self->Read();
        });
    }

    uint64_t Id() const override { return m_id; }

    void SendText(std::string text) override {
        if (m_gone.load())
            return;
        const size_t held = PageBridgeServer::HeldBytes(text);
        if (m_queuedText.load() + held > 2 * PageBridgeServer::kMaxOutgoingBytes ||
            HoardsPast(2 * PageBridgeServer::kMaxAllPagesBytes, held)) {
            // Far past the bound (the page keeps asking and never reads, or all pages hold
            // what the bridge may hold for them and this page more than a modest share):
            // nothing more is queued, and the page goes.
            m_gone = true;
            net::post(m_ws.get_executor(),
                      [self = shared_from_this()] { self->GiveUp(kTakesNothing); });
            return;
        }
        HoldText(held);
        net::post(m_ws.get_executor(), [self = shared_from_this(), t = std::move(text)]() mutable {
            if (self->m_closed) {
                self->ReleaseText(PageBridgeServer::HeldBytes(t));
                return;
            }
            self->m_texts.push_back(std::move(t));
            self->Queued();
        });
    }

    void SendFrame(uint32_t view, std::vector<uint8_t> data) override {
        if (m_gone.load())
            return;
        if (!TakesFrame(data.size()))
            return Dropped(view);
        m_queued += data.size();
        net::post(m_ws.get_executor(),
                  [self = shared_from_this(), view, d = std::move(data)]() mutable {
                      if (self->m_closed) {
                          self->m_queued -= d.size();
                          return;
                      }
                      self->QueueFrame(view, std::move(d));
                  });
    }

    uint32_t TakeDroppedFrames(uint32_t view) override {
        std::lock_guard<std::mutex> lock(m_droppedLock);
        return std::exchange(m_dropped[view], 0);
    }

    bool TakesFrame(size_t bytes) const override {
        // A page that has not taken what it was sent gets no frame meanwhile; the first
        // frame always goes, whatever its size.
        const size_t queued = m_queued.load();
        return queued == 0 || queued + bytes <= PageBridgeServer::kMaxOutgoingBytes;
    }

    size_t QueuedBytes() const override { return m_queued.load(); }
    bool IsOpen() const override { return !m_gone.load(); }
    void MessageHandled(size_t bytes) override {
        // A closed page gave back what its messages held when it closed.
        std::lock_guard<std::mutex> lock(m_pendingLock);
        if (m_pendingGivenBack)
            return;
        m_pending -= bytes;
        m_allPages -= bytes;
    }

private:
    using Clock = std::chrono::steady_clock;
    // How often a page's liveness is looked at.
    static constexpr auto kLivenessLook = std::chrono::seconds(1);

    struct Frame {
        uint32_t view;
        std::vector<uint8_t> data;
    };

    // Why a page is closed for what it holds.
    static constexpr const char* kTakesNothing = "does not take what it is sent";
    static constexpr const char* kKeepsMessageUnfinished = "does not finish its message";

    // Whether all pages would hold more than `bound` with `adding` more bytes of this page,
    // and this page more than its modest share: only then does the bound over all pages
    // hold this page back. A page that asks little is read and answered whatever the others
    // hold.
    bool HoardsPast(size_t bound, size_t adding) const {
        return m_allPages.load() + adding > bound &&
               m_pending.load() + m_receiving.load() + m_queuedText.load() + adding >
                   PageBridgeServer::kModestPageBytes;
    }

    // Whether the page holds more than a modest share of a message it has not finished while
    // the bound over all pages holds it back: not read, it could neither finish the message
    // nor give back what it holds.
    bool HoldsUnfinishedPastTheBound() const {
        return m_receiving.load() > PageBridgeServer::kModestPageBytes &&
               HoardsPast(PageBridgeServer::kMaxAllPagesBytes, 0);
    }

    // The read buffer holds the part of a message received so far: counted as held, for the
    // page and for all pages, from its first byte.
    void CountReceiving() {
        const size_t now = m_buffer.capacity();
        const size_t before = m_receiving.exchange(now);
        if (now >= before)
            m_allPages += now - before;
        else
            m_allPages -= before - now;
    }

    void LeavePlace() {
        if (!std::exchange(m_leftPlace, true))
            --m_pages;
    }

    // Texts waiting to be written, counted for the page and for all pages.
    void HoldText(size_t held) {
        m_queued += held;
        m_queuedText += held;
        m_allPages += held;
    }
    void ReleaseText(size_t held) {
        m_queued -= held;
        m_queuedText -= held;
        m_allPages -= held;
    }

    // Network thread from here on.
    void WatchLiveness() {
        m_liveness.expires_after(kLivenessLook);
        m_liveness.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->m_closed)
                return;
            if (self->KeepsMessageUnfinished())
                return self->GiveUp(kKeepsMessageUnfinished);
            if (!self->StillAlive()) {
                std::fprintf(stderr,
                             "quelm_bridge: page %llu answered no ping and took in nothing for "
                             "%lld s; closed\n",
                             static_cast<unsigned long long>(self->m_id),
                             static_cast<long long>(PageBridgeServer::kPageTimeout.count()));
                return self->Closed();
            }
            if (!self->m_pinging && Clock::now() - self->m_lastAnswer >= PageBridgeServer::kPingInterval)
                self->Ping();
            self->WatchLiveness();
        });
    }

    // Whether the page holds a message it does not finish: past the bound (it could not), or
    // for the time-out while the main thread did not hold its reading back. Looked at before
    // StillAlive takes the look at the main thread's hold.
    bool KeepsMessageUnfinished() {
        if (HoldsUnfinishedPastTheBound())
            return true;
        if (!m_messageSince)
            return false;
        const Clock::time_point now = Clock::now();
        if (m_wasHeldForMainThread)
            m_messageSince = now;
        return now - *m_messageSince > PageBridgeServer::kPageTimeout;
    }

    // Whether the page showed a sign of life within the time-out: an answer to a ping, or
    // more of what it was sent taken in while the ping waits behind it. What a page sends is
    // none: a page that sends and never reads takes in nothing.
    bool StillAlive() {
        const Clock::time_point now = Clock::now();
        const int socket = m_ws.next_layer().socket().native_handle();
        if (const auto taken = TcpBytesAcknowledged(socket)) {
            // Once the ping itself was taken in, only its answer tells that the page reads:
            // what else its socket takes in may go to a buffer no one reads. But while the
            // page's messages wait for the main thread its answer waits unread behind them,
            // and what it goes on taking in is the sign (a buffer no one reads fills up).
            const bool beforePing = m_pinging && (!m_pingWritten || *taken < m_pingEnd);
            if (*taken > m_takenIn && (beforePing || m_wasHeldForMainThread))
                m_lastSignOfLife = now;
            m_takenIn = std::max(m_takenIn, *taken);
        }
        m_wasHeldForMainThread = m_heldForMainThread;
        return now - m_lastSignOfLife <= PageBridgeServer::kPageTimeout;
    }

    void Ping() {
        m_pinging = true;
        m_pingWritten = false;
        m_ws.async_ping({}, [self = shared_from_this()](beast::error_code ec) {
            if (ec || self->m_closed)
                return;
            // Where the ping ends in the stream the page takes in.
            const int socket = self->m_ws.next_layer().socket().native_handle();
            const auto taken = TcpBytesAcknowledged(socket);
            const auto waiting = TcpBytesUnacknowledged(socket);
            self->m_pingWritten = taken && waiting;
            if (self->m_pingWritten)
                self->m_pingEnd = *taken + *waiting;
        });
    }

    // A pong: the page read everything up to the ping.
    void Answered() {
        m_pinging = false;
        m_lastSignOfLife = m_lastAnswer = Clock::now();
    }

    // Any thread.
    void Dropped(uint32_t view) {
        std::lock_guard<std::mutex> lock(m_droppedLock);
        ++m_dropped[view];
    }

    void QueueFrame(uint32_t view, std::vector<uint8_t> data) {
        // The page gets the newest picture of a view, not every one it has not taken.
        const auto waiting = std::find_if(m_frames.begin(), m_frames.end(),
                                          [view](const Frame& f) { return f.view == view; });
        if (waiting != m_frames.end()) {
            m_queued -= waiting->data.size();
            waiting->data = std::move(data);
            Dropped(view);
        } else {
            m_frames.push_back(Frame{view, std::move(data)});
        }
        Queued();
    }

    void Queued() {
        if (m_queuedText.load() > PageBridgeServer::kMaxOutgoingBytes)
            WatchOverBound();
        if (!m_writing)
            WriteNext();
    }

    // Texts (answers, callbacks) go before frames.
    void WriteNext() {
        const bool text = !m_texts.empty();
        if (text) {
            m_inFlightText = std::move(m_texts.front());
            m_texts.pop_front();
        } else if (!m_frames.empty()) {
            m_inFlightFrame = std::move(m_frames.front().data);
            m_frames.pop_front();
        } else {
            return;
        }
        m_writing = true;
        m_ws.text(text);
        auto done = [self = shared_from_this(), text](beast::error_code ec, size_t) {
            self->m_writing = false;
            if (text)
                self->ReleaseText(PageBridgeServer::HeldBytes(self->m_inFlightText));
            else
                self->m_queued -= self->m_inFlightFrame.size();
            std::string().swap(self->m_inFlightText);
            std::vector<uint8_t>().swap(self->m_inFlightFrame);
            if (ec || self->m_closed)
                return self->Closed();
            self->WriteNext();
        };
        if (text)
            m_ws.async_write(net::buffer(m_inFlightText), std::move(done));
        else
            m_ws.async_write(net::buffer(m_inFlightFrame), std::move(done));
    }

    // A page that stays past its bound takes nothing of what it is sent: it is closed.
    void WatchOverBound() {
        if (m_watching)
            return;
        m_watching = true;
        m_overBound.expires_after(kOverBoundGrace);
        m_overBound.async_wait([self = shared_from_this()](beast::error_code ec) {
            self->m_watching = false;
            if (!ec && self->m_queuedText.load() > PageBridgeServer::kMaxOutgoingBytes)
                self->GiveUp(kTakesNothing);
        });
    }

    void GiveUp(const char* why) {
        if (m_closed)
            return;
        std::fprintf(stderr, "quelm_bridge: page %llu %s; closed\n",
                     static_cast<unsigned long long>(m_id), why);
        Closed();
    }

    void Read() {
        // A pong is read with the messages: while they wait for the main thread, the page
        // cannot show that it lives by its answer.
        m_heldForMainThread = m_pending.load() > PageBridgeServer::kMaxPendingBytes;
        m_wasHeldForMainThread = m_wasHeldForMainThread || m_heldForMainThread;
        if (HoldsUnfinishedPastTheBound())
            return GiveUp(kKeepsMessageUnfinished);
        if (m_heldForMainThread || m_queuedText.load() > PageBridgeServer::kMaxOutgoingBytes ||
            HoardsPast(PageBridgeServer::kMaxAllPagesBytes, 0)) {
            // The main thread is behind this page, the page does not take its answers, or
            // all pages hold what the bridge may hold for them and this page more than a
            // modest share: let them catch up before reading on.
            m_wait.expires_after(std::chrono::milliseconds(5));
            m_wait.async_wait([self = shared_from_this()](beast::error_code ec) {
                if (!ec && !self->m_closed)
                    self->Read();
            });
            return;
        }
        // A part at a time, so that no more than a part is held before it is counted.
        m_ws.async_read_some(
            m_buffer, kReadPart, [self = shared_from_this()](beast::error_code ec, size_t) {
                if (ec)
                    return self->Closed();
                if (!self->m_ws.is_message_done()) {
                    if (!self->m_messageSince)
                        self->m_messageSince = Clock::now();
                    self->CountReceiving();
                    return self->Read();
                }
                self->m_messageSince.reset();
                if (self->m_ws.got_text()) {
                    std::string text = beast::buffers_to_string(self->m_buffer.data());
                    {
                        std::lock_guard<std::mutex> lock(self->m_pendingLock);
                        const size_t held = PageBridgeServer::HeldBytes(text);
                        self->m_pending += held;
                        self->m_allPages += held;
                    }
                    self->m_listener.OnMessage(self->m_id, std::move(text));
                } else {
                    self->SendText(
                        R"({"op":"error","message":"binary messages are not understood"})");
                }
                // The message is handed on: what its parts held goes back now, not with the
                // next large message.
                self->m_buffer.consume(self->m_buffer.size());
                self->m_buffer.shrink_to_fit();
                self->CountReceiving();
                self->Read();
            });
    }

    void Closed() {
        if (m_closed)
            return;
        m_closed = true;
        m_gone = true;
        // Everything the page has not taken goes now; a write in flight ends at once, as the
        // socket closes, and gives its buffer back then.
        size_t texts = 0, frames = 0;
        for (const std::string& text : m_texts)
            texts += PageBridgeServer::HeldBytes(text);
        for (const Frame& frame : m_frames)
            frames += frame.data.size();
        std::deque<std::string>().swap(m_texts);
        std::deque<Frame>().swap(m_frames);
        ReleaseText(texts);
        m_queued -= frames;
        {
            // Its messages that still wait for the main thread are not done (the listener
            // drops them): what they held is given back now, with the part of a message it
            // did not finish.
            std::lock_guard<std::mutex> lock(m_pendingLock);
            m_allPages -= m_pending.exchange(0);
            m_pendingGivenBack = true;
        }
        m_allPages -= m_receiving.exchange(0);
        LeavePlace();
        m_overBound.cancel();
        m_wait.cancel();
        m_liveness.cancel();
        m_ws.next_layer().close();
        if (m_open)
            m_listener.OnClose(m_id);
    }

    websocket::stream<beast::tcp_stream> m_ws;
    BridgeListener& m_listener;
    const uint64_t m_id;
    beast::flat_buffer m_buffer;
    std::deque<std::string> m_texts;
    std::deque<Frame> m_frames; // at most one per view
    std::string m_inFlightText;
    std::vector<uint8_t> m_inFlightFrame;
    bool m_writing = false;
    std::atomic<size_t> m_queued{0};     // texts and frames
    std::atomic<size_t> m_queuedText{0}; // texts: the answers the page has not taken
    std::atomic<size_t> m_pending{0};    // messages waiting for the main thread
    std::atomic<size_t> m_receiving{0};  // the read buffer: the part of a message received
    std::optional<Clock::time_point> m_messageSince; // when that part began, unless reset
    std::atomic<size_t>& m_allPages;     // all pages' texts and messages waiting
    std::atomic<size_t>& m_pages;        // pages open, this one counted until it is closed
    bool m_leftPlace = false;
    std::mutex m_pendingLock;            // m_pending against the close
    bool m_pendingGivenBack = false;
    net::steady_timer m_wait{m_ws.get_executor()};
    net::steady_timer m_overBound{m_ws.get_executor()};
    bool m_watching = false;
    net::steady_timer m_liveness{m_ws.get_executor()};
    Clock::time_point m_lastSignOfLife{};
    Clock::time_point m_lastAnswer{}; // to a ping, or the open
    bool m_pinging = false;           // a ping waits for its answer
    bool m_pingWritten = false;       // and is in the socket, ending at m_pingEnd
    uint64_t m_pingEnd = 0;
    uint64_t m_takenIn = 0;           // bytes the page's side took in, at the last look
    bool m_heldForMainThread = false;
    bool m_wasHeldForMainThread = false; // at any time since the last look at the liveness
    bool m_open = false;
    bool m_closed = false;
    std::atomic<bool> m_gone{false}; // m_closed, for the other threads
    std::mutex m_droppedLock;
    std::map<uint32_t, uint32_t> m_dropped; // frames by view
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    // Listed as not having shown the token until a request with it arrives.
    HttpSession(tcp::socket socket, PageBridgeServer::Impl& server)
        : m_stream(std::move(socket)), m_server(server),
          m_place(server.unproven.insert(server.unproven.end(), this)) {}
    ~HttpSession() { Unlist(); }

    void Read() {
        m_parser.emplace();
        m_parser->header_limit(kHeaderLimit);
        m_parser->body_limit(1024);
        m_stream.expires_after(kRequestTimeout);
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = shared_from_this()](beast::error_code ec, size_t) {
                             if (ec)
                                 return self->Shut();
                             self->Handle(self->m_parser->release());
                         });
    }

    // Makes room for a newer connection: the socket closes, its descriptor is free at once.
    void End() {
        Unlist();
        m_stream.close();
    }

private:
    void Unlist() {
        if (m_listed)
            m_server.unproven.erase(m_place);
        m_listed = false;
    }

    void Handle(http::request<http::string_body> request) {
        const Target target =
            ParseTarget(std::string_view(request.target().data(), request.target().size()));
        const bool upgrade = websocket::is_upgrade(request);
        // The browser's icon request carries no token; its empty answer tells nothing.
        if (target.path == kIconPath && !upgrade && request[http::field::host] == m_server.Host() &&
            (request.method() == http::verb::get || request.method() == http::verb::head))
            return Respond(request, http::status::no_content, "text/plain", {}, request.keep_alive());
        const auto [refusal, why] = m_server.Check(request, target, upgrade);
        if (refusal != http::status::unknown)
            return Respond(request, refusal, "text/plain", why + "\n", false);
        Unlist();
        if (upgrade) {
            if (target.path != "/bridge")
                return Respond(request, http::status::not_found, "text/plain", "not found\n", false);
            if (m_server.pages.load() >= PageBridgeServer::kMaxPages)
                return Respond(request, http::status::service_unavailable, "text/plain",
                               "too many pages\n", false);
            m_stream.expires_never();
            std::make_shared<WebSocketSession>(m_stream.release_socket(), m_server.listener,
                                               m_server.nextConnection++, m_server.heldForAllPages,
                                               m_server.pages)
                ->Start(std::move(request));
            return;
        }
        if (request.method() != http::verb::get && request.method() != http::verb::head)
            return Respond(request, http::status::method_not_allowed, "text/plain",
                           "only GET\n", request.keep_alive());
        if (target.path == "/")
            return Respond(request, http::status::ok, "text/html; charset=utf-8",
                           m_server.documents.page, request.keep_alive());
        if (target.path == "/quelm-view.js")
            return Respond(request, http::status::ok, "text/javascript; charset=utf-8",
                           m_server.documents.module, request.keep_alive());
        Respond(request, http::status::not_found, "text/plain", "not found\n", request.keep_alive());
    }

    void Respond(const http::request<http::string_body>& request, http::status status,
                 const char* type, const std::string& body, bool keepAlive) {
        auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
        if (status != http::status::no_content)
            response->set(http::field::content_type, type);
        response->set(http::field::cache_control, "no-store");
        response->set("X-Content-Type-Options", "nosniff");
        response->set("Referrer-Policy", "no-referrer");
        if (request.method() != http::verb::head)
            response->body() = body;
        response->prepare_payload();
        if (request.method() == http::verb::head && status != http::status::no_content)
            response->content_length(body.size());
        response->keep_alive(keepAlive);
        m_stream.expires_after(kRequestTimeout);
        http::async_write(m_stream, *response,
                          [self = shared_from_this(), response, keepAlive](beast::error_code ec, size_t) {
                              if (ec || !keepAlive)
                                  return self->Shut();
                              self->Read();
                          });
    }

    void Shut() {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    beast::tcp_stream m_stream;
    PageBridgeServer::Impl& m_server;
    std::list<HttpSession*>::iterator m_place;
    bool m_listed = true;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
};

} // namespace

void PageBridgeServer::Impl::Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted)
            return;
        if (ec) {
            // Out of descriptors, most likely: the waiting connection stays in the backlog.
            // Free one and pause; accepting again at once would only fail again, at once.
            EndOldestUnproven();
            acceptPause.expires_after(kAcceptPause);
            acceptPause.async_wait([this](beast::error_code waited) {
                if (!waited)
                    Accept();
            });
            return;
        }
        if (unproven.size() >= kMaxUnprovenConnections)
            EndOldestUnproven();
        std::make_shared<HttpSession>(std::move(socket), *this)->Read();
        Accept();
    });
}

void PageBridgeServer::Impl::EndOldestUnproven() {
    if (!unproven.empty())
        unproven.front()->End();
}

PageBridgeServer::PageBridgeServer(BridgeListener& listener, BridgeDocuments documents)
    : m_impl(std::make_unique<Impl>(listener, std::move(documents))) {}

PageBridgeServer::~PageBridgeServer() { Stop(); }

bool PageBridgeServer::Start(uint16_t port, std::string& error) {
    beast::error_code ec;
    const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
    m_impl->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        m_impl->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        m_impl->acceptor.bind(endpoint, ec);
    if (!ec)
        m_impl->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    m_impl->port = m_impl->acceptor.local_endpoint().port();
    m_impl->Accept();
    m_impl->thread = std::thread([this] { m_impl->io.run(); });
    return true;
}

void PageBridgeServer::Stop() {
    if (!m_impl->thread.joinable())
        return;
    m_impl->io.stop();
    m_impl->thread.join();
}

uint16_t PageBridgeServer::Port() const { return m_impl->port; }
const std::string& PageBridgeServer::Token() const { return m_impl->token; }
std::string PageBridgeServer::Origin() const { return m_impl->Origin(); }
std::string PageBridgeServer::PageAddress() const {
    return m_impl->Origin() + "/?token=" + m_impl->token;
}

} // namespace hostkit
