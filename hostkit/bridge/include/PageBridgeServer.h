#pragma once
// The page bridge's network side: one thread serving HTTP and WebSocket on 127.0.0.1 only.
//
// Every request must carry the session's token ("?token=" followed by it, 64 hex digits from
// the system's random source) and name the bridge's own host ("127.0.0.1:" and the port);
// a WebSocket upgrade must also come from the bridge's own origin. Only two documents exist:
// the demo page ("/") and the script module ("/quelm-view.js"); everything else is 404, but
// for the icon a browser asks every page's server for, which gets an empty answer (204).
// Page messages are handed to the listener on the network thread; the listener must post
// them on (to the host's main thread), never act on views there.
//
// Whoever can reach the port may connect, so what a connection without the token can hold
// is bounded: a request must arrive whole within a few seconds, and at most
// kMaxUnprovenConnections connections wait for theirs at once (a newer one ends the oldest).
// What a page is sent is bounded too: see BridgeConnection.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace hostkit {

// One page's WebSocket. Safe to use from any thread; sends after the close are dropped.
//
// A page that does not read its socket must not make the bridge grow: a view's frame
// replaces the one of that view still waiting to be written (the page gets the newest), and
// no frame is queued while the outgoing bytes are at their bound (kMaxOutgoingBytes) but
// the first. Texts (answers, callbacks) are never dropped: while those alone pass the bound
// the page's messages are not read, and a connection whose texts stay past it for a few
// seconds, or would pass twice it, is closed. A closed connection frees what it held at once.
//
// Nor may a page that went silent (a stopped tab, a socket whose other end is gone) keep its
// views: the page is pinged (kPingInterval after its last answer), and a page that neither
// answers a ping nor takes in more of what it is sent for kPageTimeout is closed, whether or
// not it sends. A page that reads answers at once: pings go between the parts of a long
// frame, behind at most what the sockets hold.
//
// Every byte a page makes the bridge hold (HeldBytes) counts against its own bounds and
// against one bound over all pages (kMaxAllPagesBytes).
class BridgeConnection {
public:
    virtual ~BridgeConnection() = default;
    virtual uint64_t Id() const = 0;
    virtual void SendText(std::string text) = 0;
    // A frame of the page's view (the view's number as the page knows it).
    virtual void SendFrame(uint32_t view, std::vector<uint8_t> data) = 0;
    // Whether a frame of that many bytes would be queued now rather than dropped at the
    // bound: a frame that would not need not be read back at all.
    virtual bool TakesFrame(size_t bytes) const = 0;
    // How many frames of the view were dropped (refused at the bound, or replaced by a newer
    // one before they were written) since the last call: the page never sees them.
    virtual uint32_t TakeDroppedFrames(uint32_t view) = 0;
    // Bytes handed to SendText or SendFrame and not yet written to the socket (nor dropped).
    virtual size_t QueuedBytes() const = 0;
    // False once the page went (or was sent away): what it asked for needs no answer.
    virtual bool IsOpen() const = 0;
    // The listener has dealt with a message that held that many bytes
    // (PageBridgeServer::HeldBytes). A page whose messages wait unhandled beyond
    // kMaxPendingBytes is not read from until they are handled.
    virtual void MessageHandled(size_t bytes) = 0;
};

// Told about pages on the network thread.
class BridgeListener {
public:
    virtual ~BridgeListener() = default;
    virtual void OnOpen(std::shared_ptr<BridgeConnection> connection) = 0;
    // A text message of the page (binary ones are answered with an error by the server);
    // the listener reports it handled (BridgeConnection::MessageHandled).
    virtual void OnMessage(uint64_t connection, std::string text) = 0;
    // The page went (closed, reloaded, or the socket failed): sent once per opened page.
    virtual void OnClose(uint64_t connection) = 0;
};

struct BridgeDocuments {
    std::string page;   // "@QUELM_TOKEN@" in it becomes the session's token
    std::string module; // the script module
};

class PageBridgeServer {
public:
    static constexpr size_t kMaxMessageBytes = 1 << 20;
    // What a page's messages may hold while they wait for the main thread before the page is
    // read no more: a few hundred calls, which its turns serve within a frame.
    static constexpr size_t kMaxPendingBytes = 64 << 10;
    // Bytes waiting to go to one page: past them frames are dropped, and when its texts alone
    // pass them the page is not read.
    static constexpr size_t kMaxOutgoingBytes = 32 << 20;
    // What all pages together make the bridge hold in messages waiting for the main thread
    // and texts waiting to be written: past it no page that holds more than its modest share
    // (kModestPageBytes) is read, and a text that would take all pages past twice it is not
    // queued for such a page (the page is closed). Frames are bounded by the views' pixels
    // (ViewPixelBudget): at most one waits per view.
    static constexpr size_t kMaxAllPagesBytes = 64 << 20;
    // What a page may always hold, whatever other pages hold: a few hundred small calls and
    // their answers. A page that asks little (frame acknowledgements, small calls) stays
    // within it, so the bound over all pages never holds or closes it for the bytes of pages
    // that hoard; those are held back and closed instead.
    static constexpr size_t kModestPageBytes = kMaxPendingBytes;
    // What a message held besides its text: its place in its queue, the task or the
    // string that carries it and the allocator's headers. Counted with every message and
    // text, so that a flood of small ones holds what is counted.
    static constexpr size_t kBytesPerMessage = 128;
    // The memory a message or text holds while it waits, as the bounds count it.
    static size_t HeldBytes(const std::string& message) {
        return message.capacity() + kBytesPerMessage;
    }
    // Connections that have not yet sent a whole request with the token.
    static constexpr size_t kMaxUnprovenConnections = 64;
    // Pages open at once: a page holds at least its modest share and its connection's own
    // buffers whatever the bound over all pages, so their number bounds what the bridge holds.
    // A page past it is refused (503).
    static constexpr size_t kMaxPages = 256;
    // A page's liveness: the pause between its answer to a ping and the next ping, and how long
    // it may answer none and take in nothing more of what it is sent before it is closed.
    static constexpr std::chrono::seconds kPingInterval{5};
    static constexpr std::chrono::seconds kPageTimeout{30};

    PageBridgeServer(BridgeListener& listener, BridgeDocuments documents);
    ~PageBridgeServer(); // stops
    PageBridgeServer(const PageBridgeServer&) = delete;
    PageBridgeServer& operator=(const PageBridgeServer&) = delete;

    // Listens on 127.0.0.1 at the port (0: one the system picks) and starts the thread.
    bool Start(uint16_t port, std::string& error);
    void Stop();

    uint16_t Port() const;
    const std::string& Token() const;
    // "http://127.0.0.1:PORT", the only origin whose pages may open the WebSocket.
    std::string Origin() const;
    // The demo page's address with the token, as printed for the user.
    std::string PageAddress() const;

    struct Impl; // the network thread's state, shared with its sessions

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace hostkit
