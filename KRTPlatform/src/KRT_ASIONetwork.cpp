/*
 * Runs blocking network operations over asio, with a separate loop, socket and timer for each
 * connection id. The calling thread starts an asynchronous operation and runs the id's loop itself
 * until that operation completes, fails, times out or is aborted, so one thread at a time may
 * drive an id, while CloseSocket may come from others. A channel is connected first, directly or
 * through a proxy, then opened by an HTTP request and reply, and then read as frames. Bytes that
 * arrive too early wait in the connection's buffer, which carries them from the HTTP reply to the
 * frame reader.
 */
#include "KRT_ASIONetwork.h"

#include "CSHA1.h"
#include "KRTAssert.h"
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTPlatform.h"
#include "KRTStrings.h"
#include "KRT_ChannelRequest.h"
#include "KRT_ProxyEntry.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/system/system_error.hpp>

#include <sys/socket.h>

#include <chrono>
#include <optional>
#include <sstream>

namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace asio_network {

std::wstring Wide(const std::string& text) {
    return KRTPlatform::ForceToWideChar(text);
}

} // namespace asio_network

using asio_network::Wide;

// Everything that belongs to one id. The registry holds it by unique_ptr, so its address stays the
// same while the map changes; handlers and callers rely on that when they keep references to it.
struct KRT_ASIONetwork::Connection {
    // Declared first so that it goes last: everything below is bound to it.
    asio::io_context io;
    tcp::resolver resolver{io};
    tcp::socket socket{io};
    asio::steady_timer timer{io};
    // Bytes received but not yet cut into frames. Used without the lock, so only the thread that
    // drives the id may touch it.
    KrtBufferState buffer;

    // Guards the socket (CloseSocket comes from other threads) and the fields below. Every
    // operation starts under it; while one runs the loop, the loop's thread is the only one
    // that touches the socket, and a close from elsewhere is handed to that thread. Never held
    // while the loop runs.
    std::mutex lock;
    bool busy = false; // an operation runs the loop
    bool closeRequested = false;
    // Every CloseSocket counts: a connect that sees the count move since it began gives up
    // instead of opening the socket again.
    uint64_t closes = 0;
    bool armed = false;
    // Set by an expiry and cleared by the next arming. RunWithTimeOut reads it to tell a timeout
    // from other causes of a cancelled operation.
    bool timedOut = false;
    uint64_t generation = 0; // of the last arming, so a stale expiry acts on nothing
    TimeOutAction action = TimeOutAction::CloseSocket;
    std::string proxyHost;
    std::string targetPort;

    // With the lock held. Shutting down first makes a peer and any waiting read see the
    // end at once; closing alone does not wake a read on Linux.
    void ShutdownAndClose() {
        error_code ignored;
        if (socket.is_open()) {
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
        }
    }
};

KRT_ASIONetwork::KRT_ASIONetwork() = default;

// No operation may still be running here: its thread works through references into the connections
// that are destroyed.
KRT_ASIONetwork::~KRT_ASIONetwork() {
    const std::lock_guard registry(m_cRegistryLock);
    for (auto& [id, connection] : m_cConnections) {
        const std::lock_guard guard(connection->lock);
        connection->ShutdownAndClose();
    }
    m_cConnections.clear();
}

uint32_t KRT_ASIONetwork::RequestId() {
    uint32_t id = m_suiNextId.fetch_add(1);
    while (id == 0) // after 2^32 ids the counter wraps; 0 stays "no connection"
        id = m_suiNextId.fetch_add(1);
    return id;
}

void KRT_ASIONetwork::ReleaseId(uint32_t id) {
    std::unique_ptr<Connection> released;
    {
        const std::lock_guard registry(m_cRegistryLock);
        const auto it = m_cConnections.find(id);
        if (it == m_cConnections.end())
            return;
        released = std::move(it->second);
        m_cConnections.erase(it);
    }
    // The connection is already out of the registry, so the registry lock is not held while
    // waiting for this one. The guard is declared after the owner and therefore unlocks before the
    // connection, mutex included, is destroyed.
    const std::lock_guard guard(released->lock);
    released->ShutdownAndClose();
}

// Read when a timer is armed: a wait already running keeps its old length.
void KRT_ASIONetwork::SetTimeout(uint32_t ms) {
    m_uiTimeout = ms;
}

uint32_t KRT_ASIONetwork::GetTimeout() const {
    return m_uiTimeout;
}

void KRT_ASIONetwork::SetHttpHost(const std::string& host) {
    const std::lock_guard guard(m_cHostLock);
    m_sHttpHost = host;
}

// Creates the connection on first use, so an unknown id is never an error here. The same goes for
// an id that was released: it gets a fresh, unconnected entry. The reference holds until ReleaseId
// or the destructor.
KRT_ASIONetwork::Connection& KRT_ASIONetwork::Lookup(uint32_t id) {
    const std::lock_guard registry(m_cRegistryLock);
    std::unique_ptr<Connection>& slot = m_cConnections[id];
    if (!slot)
        slot = std::make_unique<Connection>();
    return *slot;
}

// Unlike Lookup this creates nothing, so closing an unknown id leaves no entry behind.
KRT_ASIONetwork::Connection* KRT_ASIONetwork::Find(uint32_t id) {
    const std::lock_guard registry(m_cRegistryLock);
    const auto it = m_cConnections.find(id);
    return it == m_cConnections.end() ? nullptr : it->second.get();
}

asio::io_context* KRT_ASIONetwork::GetServicePtr(uint32_t id) {
    return &Lookup(id).io;
}

KRT_ASIONetwork::tcp::resolver* KRT_ASIONetwork::GetResolverPtr(uint32_t id) {
    return &Lookup(id).resolver;
}

KRT_ASIONetwork::tcp::socket* KRT_ASIONetwork::GetSocketPtr(uint32_t id) {
    return &Lookup(id).socket;
}

asio::steady_timer* KRT_ASIONetwork::GetTimerPtr(uint32_t id) {
    return &Lookup(id).timer;
}

KrtBufferState* KRT_ASIONetwork::GetBufferStatePtr(uint32_t id) {
    return &Lookup(id).buffer;
}

void KRT_ASIONetwork::CloseSocket(uint32_t id) {
    Connection* const connection = Find(id);
    if (!connection)
        return;
    const std::lock_guard guard(connection->lock);
    // Counted even when no operation runs. Connect is not busy between resolving and connecting or
    // between two endpoints, and a close that falls into such a gap is noticed only through this
    // count.
    ++connection->closes;
    if (!connection->busy) {
        connection->ShutdownAndClose();
        return;
    }
    // Another thread runs the loop: the shutdown wakes its read at once, and the resolver
    // and the socket object are dealt with on that thread (here, or when its operation ends).
    // A connect that is still resolving has no socket open yet: it ends with the resolution.
    if (connection->socket.is_open())
        ::shutdown(connection->socket.native_handle(), SHUT_RDWR);
    // Either the posted handler or the end of RunWithTimeOut carries out the close, and the first
    // one clears the flag. A handler posted too late for the current run stays queued until the
    // next operation; it then finds the flag cleared and leaves the newer socket alone.
    connection->closeRequested = true;
    asio::post(connection->io, [connection] {
        const std::lock_guard inner(connection->lock);
        if (connection->closeRequested) {
            connection->resolver.cancel();
            connection->ShutdownAndClose();
            connection->closeRequested = false;
        }
    });
}

// Only sets the timer: an expiry is acted on when a thread runs this id's loop. An operation
// started meanwhile arms the same timer anew and replaces this wait.
void KRT_ASIONetwork::ActivateTimeOut(uint32_t id, tcp::socket*) {
    Arm(id, Lookup(id), TimeOutAction::CloseSocket);
}

void KRT_ASIONetwork::DeactivateTimeOut(uint32_t id) {
    Disarm(Lookup(id));
}

void KRT_ASIONetwork::Arm(uint32_t id, Connection& connection, TimeOutAction action) {
    uint64_t generation;
    {
        const std::lock_guard guard(connection.lock);
        // Setting a new expiry cancels a pending wait but cannot take back one that has already
        // expired and is queued. If arming 7 expired that way and arming 8 follows, the handler
        // still carries 7, sees 8 and does nothing.
        generation = ++connection.generation;
        connection.armed = true;
        connection.timedOut = false;
        connection.action = action;
    }
    connection.timer.expires_after(std::chrono::milliseconds(m_uiTimeout.load()));
    connection.timer.async_wait([this, id, &connection, generation](const error_code& ec) {
        OnTimeOut(id, connection, generation, ec);
    });
}

void KRT_ASIONetwork::Disarm(Connection& connection) {
    {
        const std::lock_guard guard(connection.lock);
        // Cleared before the cancel, because an expiry already queued is delivered without an
        // error; the flag is what makes OnTimeOut ignore it.
        connection.armed = false;
    }
    connection.timer.cancel();
}

void KRT_ASIONetwork::OnTimeOut(uint32_t id, Connection& connection, uint64_t generation,
                                const error_code& ec) {
    if (ec)
        return; // disarmed
    {
        const std::lock_guard guard(connection.lock);
        if (!connection.armed || connection.generation != generation)
            return; // the operation ended before this expiry was handled
        connection.armed = false;
        connection.timedOut = true;
        error_code ignored;
        // Cancelling or closing makes the pending operation complete with an error, and that
        // completion ends the loop in RunWithTimeOut. CancelOperation leaves the socket open, so
        // the stream can be used again afterwards.
        connection.resolver.cancel();
        if (connection.action == TimeOutAction::CloseSocket)
            connection.ShutdownAndClose();
        else
            connection.socket.cancel(ignored);
    }
    KrtLog(220, L"ASIONetwork", L"CurrentId = %u", id);
}

// Turns one asynchronous operation into a blocking call. The operation gets a completion that
// records its result in local variables, and this thread runs the loop until the completion has
// been called. The timer, the abort poll and a foreign CloseSocket all work by making that
// operation fail early.
KRT_ASIONetwork::error_code KRT_ASIONetwork::RunWithTimeOut(uint32_t id, const Operation& operation,
                                                            size_t* transferred,
                                                            TimeOutAction action,
                                                            const std::atomic<bool>* abort) {
    Connection& connection = Lookup(id);
    {
        const std::lock_guard guard(connection.lock);
        KRT_ASSERT(!connection.busy); // one thread drives an id at a time
        connection.busy = true;
    }
    // The previous operation ran the loop until it was out of work, which leaves it stopped;
    // without a restart run_one would return 0 at once.
    connection.io.restart();

    bool done = false;
    error_code result;
    size_t bytes = 0;
    Arm(id, connection, action);
    try {
        // The operation is started with the lock held and the mutex is not recursive, so the
        // passed function must not lock it again.
        const std::lock_guard guard(connection.lock);
        operation([&done, &result, &bytes](const error_code& ec, size_t n) {
            done = true;
            result = ec;
            bytes = n;
        });
    } catch (...) {
        // The start failed, so only the timer's wait is left. It is cancelled and run to its end,
        // so that the next operation finds an empty loop, and then the id is freed for use.
        Disarm(connection);
        connection.io.run();
        const std::lock_guard guard(connection.lock);
        connection.busy = false;
        throw;
    }

    std::optional<asio::steady_timer> poll;
    std::function<void(const error_code&)> look;
    if (abort) {
        poll.emplace(connection.io);
        // Schedules itself again every kAbortPollMs until the operation is done. The first look
        // comes before the loop runs, so an abort that was already set cancels without waiting for
        // a poll interval.
        look = [&](const error_code& ec) {
            if (ec || done)
                return;
            if (abort->load()) {
                const std::lock_guard guard(connection.lock);
                error_code ignored;
                connection.resolver.cancel();
                connection.socket.cancel(ignored);
                return;
            }
            poll->expires_after(std::chrono::milliseconds(kAbortPollMs));
            poll->async_wait(look);
        };
        look(error_code());
    }

    // One handler at a time, so the loop is left as soon as the completion has run; a plain run
    // would also wait for the timer to expire.
    while (!done && connection.io.run_one() > 0) {
    }
    Disarm(connection);
    if (poll)
        poll->cancel();
    // Must come before the return: the waiting handlers refer to local variables of this call.
    connection.io.run(); // lets the cancelled waits finish; nothing else is pending

    bool timedOut;
    {
        const std::lock_guard guard(connection.lock);
        connection.busy = false;
        // Carries out a close requested from another thread that no handler has dealt with yet.
        if (connection.closeRequested) {
            connection.ShutdownAndClose();
            connection.closeRequested = false;
        }
        timedOut = connection.timedOut;
    }
    // If the loop ran dry without a completion, that counts as aborted. A timeout replaces the
    // result only when the operation failed: one that succeeded just as the timer expired stays a
    // success.
    if (!done)
        result = asio::error::operation_aborted;
    else if (timedOut && result)
        result = asio::error::timed_out;
    // Set on failure too, so a write that broke off reports what had been sent.
    if (transferred)
        *transferred = bytes;
    return result;
}

// Resolves the host to IPv4 endpoints and tries them in order until one connects. The resolution
// and each attempt have a timeout of their own, so the whole call can last several times the
// configured one. The error returned is that of the last attempt.
KRT_ASIONetwork::error_code KRT_ASIONetwork::Connect(uint32_t id, const std::string& host,
                                                     const std::string& port, bool keepAlive,
                                                     const std::atomic<bool>* abort) {
    Connection& connection = Lookup(id);
    uint64_t closes;
    {
        const std::lock_guard guard(connection.lock);
        // Taken before resolving, so that a close at any later point of this connect is seen.
        closes = connection.closes;
    }
    // With the lock held: true once a CloseSocket came after this connect began. The socket
    // then stays closed, and the connect ends without a further step.
    const auto closedSince = [&connection, closes] { return connection.closes != closes; };

    tcp::resolver::results_type endpoints;
    error_code ec = RunWithTimeOut(
        id,
        [&](const Completion& done) {
            connection.resolver.async_resolve(
                tcp::v4(), host, port,
                [&endpoints, done](const error_code& e, tcp::resolver::results_type found) {
                    endpoints = std::move(found);
                    done(e, 0);
                });
        },
        nullptr, TimeOutAction::CloseSocket, abort);
    if (ec)
        return ec;

    // Remains the result when the resolution succeeds but yields no endpoint.
    ec = asio::error::host_not_found;
    for (const auto& entry : endpoints) {
        {
            const std::lock_guard guard(connection.lock);
            if (closedSince()) {
                ec = asio::error::operation_aborted;
                break;
            }
            // Each endpoint gets a new socket, since the last attempt may have left its own open
            // or half used. Opening it here, under the lock, lets the connect step take a closed
            // socket as a sign that someone closed it.
            connection.ShutdownAndClose();
            connection.socket.open(tcp::v4(), ec);
        }
        if (ec)
            continue;
        const tcp::endpoint endpoint = entry.endpoint();
        ec = RunWithTimeOut(
            id,
            [&](const Completion& done) {
                // A socket closed since it was opened is not connected: asio would open it
                // again, and the close would be undone.
                if (closedSince() || !connection.socket.is_open()) {
                    // Completes through the loop, as a real connect would, so RunWithTimeOut needs
                    // no special case.
                    asio::post(connection.io,
                               [done] { done(asio::error::operation_aborted, 0); });
                    return;
                }
                connection.socket.async_connect(endpoint,
                                                [done](const error_code& e) { done(e, 0); });
            },
            nullptr, TimeOutAction::CloseSocket, abort);
        {
            // A close can still arrive after the connect succeeded but before this lock is taken;
            // the new connection is then dropped again.
            const std::lock_guard guard(connection.lock);
            if (closedSince()) {
                connection.ShutdownAndClose();
                ec = asio::error::operation_aborted;
                break;
            }
            // A failure to set the option counts as a failed attempt, and the next endpoint is
            // tried.
            if (!ec && keepAlive)
                connection.socket.set_option(asio::socket_base::keep_alive(true), ec);
        }
        if (!ec)
            break;
    }
    if (!ec)
        connection.buffer.m_sPending.clear(); // a new stream: nothing of the old one is owed
    return ec;
}

KRT_ASIONetwork::error_code KRT_ASIONetwork::QueryAndConnect(uint32_t id, const std::string& host,
                                                             const std::string& port,
                                                             const std::atomic<bool>* abort) {
    Connection& connection = Lookup(id);
    const std::string proxies = KRTPlatform::GetProxyServer(host);
    KrtLog(300, L"CmdClient", L"QueryAndConnect host [%s] on port[%s] using proxy [%s]",
           Wide(host).c_str(), Wide(port).c_str(), Wide(proxies).c_str());

    const KRT_ProxyEntry proxy = KRT_ProxyEntry::FirstOf(proxies);
    {
        const std::lock_guard guard(connection.lock);
        // The caller's port is kept even when a proxy is dialled on another one, because
        // SendHttpMessage composes the request from the target port and the proxy host.
        connection.targetPort = port;
        connection.proxyHost = proxy.m_sHost;
    }
    const std::string& connectHost = proxy.IsEmpty() ? host : proxy.m_sHost;
    const std::string& connectPort = proxy.IsEmpty() ? port : proxy.m_sPort;
    KrtLog(300, L"CmdClient", L"Query host [%s] on port[%s]", Wide(connectHost).c_str(),
           Wide(connectPort).c_str());
    return Connect(id, connectHost, connectPort, true, abort);
}

size_t KRT_ASIONetwork::SendHttpMessage(uint32_t id, const std::string& path, error_code& ec,
                                        const std::atomic<bool>* abort) {
    Connection& connection = Lookup(id);
    std::string httpHost;
    {
        // Copied out under the locks, as neither may be held while the loop runs. The host is
        // shared by all ids, the proxy and port belong to this one.
        const std::lock_guard guard(m_cHostLock);
        httpHost = m_sHttpHost;
    }
    std::string proxyHost, targetPort;
    {
        const std::lock_guard guard(connection.lock);
        proxyHost = connection.proxyHost;
        targetPort = connection.targetPort;
    }
    using KRT_ChannelRequest::IsSafeText;
    // All four texts become part of the request, so each is checked before anything is composed or
    // sent.
    if (!IsSafeText(path) || !IsSafeText(httpHost) || !IsSafeText(proxyHost) ||
        !IsSafeText(targetPort)) {
        KrtLog(300, L"ASIO", L"SendHttpMessage: refused, the request would not stay in its lines");
        ec = asio::error::invalid_argument;
        return 0;
    }

    const std::string request = KRT_ChannelRequest::Compose(path, httpHost, proxyHost, targetPort);
    KrtLog(300, L"ASIO", L"SendHttpMessage: %s", Wide(KRT_ChannelRequest::Redact(request)).c_str());
    size_t written = 0;
    ec = RunWithTimeOut(
        id,
        [&](const Completion& done) {
            // The buffer only points at the request string, which stays alive because
            // RunWithTimeOut does not return before the write has ended.
            asio::async_write(connection.socket, asio::buffer(request), done);
        },
        &written, TimeOutAction::CloseSocket, abort);
    return written;
}

// Reads one reply in two steps, the header first, because only the header tells how the body ends.
// Returns 0 with ec set on failure, otherwise all bytes taken in: header, body and whatever came
// behind them.
size_t KRT_ASIONetwork::ReceiveHttpMessage(uint32_t id, std::string& body, error_code& ec,
                                           const std::atomic<bool>* abort) {
    Connection& connection = Lookup(id);
    boost::beast::flat_buffer buffer(kMaxReplyHeader + kMaxReplyBody);
    http::response_parser<http::string_body> parser;
    // A longer header or body makes the read fail, which bounds the memory one reply can take.
    parser.header_limit(kMaxReplyHeader);
    parser.body_limit(kMaxReplyBody);

    size_t headerBytes = 0;
    ec = RunWithTimeOut(
        id,
        [&](const Completion& done) {
            http::async_read_header(connection.socket, buffer, parser, done);
        },
        &headerBytes, TimeOutAction::CloseSocket, abort);
    if (ec) {
        KrtLog(300, L"ASIO", L"*ReceiveHttpMessage: %s", Wide(ec.message()).c_str());
        return 0;
    }

    size_t bodyBytes = 0;
    std::string replyBody;
    // A reply that is complete with its header, such as one with Content-Length: 0, takes neither
    // branch and leaves the body empty.
    if (!parser.is_done() && (parser.content_length() || parser.chunked())) {
        ec = RunWithTimeOut(
            id,
            [&](const Completion& done) {
                http::async_read(connection.socket, buffer, parser, done);
            },
            &bodyBytes, TimeOutAction::CloseSocket, abort);
        if (ec) {
            KrtLog(300, L"ASIO", L"*ReceiveHttpMessage: %s", Wide(ec.message()).c_str());
            return 0; // an incomplete reply is not taken
        }
        replyBody = parser.get().body();
    } else if (!parser.is_done()) {
        // Without a length the body would run to the end of the stream, which a channel
        // that stays open never reaches: the body is what came with the header.
        replyBody = boost::beast::buffers_to_string(buffer.data());
        bodyBytes = buffer.size();
        // Taken out of the buffer so that these bytes are not also counted as behind the reply and
        // handed to the frame reader.
        buffer.consume(buffer.size());
    }
    // Bytes behind the reply already belong to the channel's frames.
    const size_t behind = buffer.size();
    connection.buffer.m_sPending.append(boost::beast::buffers_to_string(buffer.data()));

    std::ostringstream reply;
    reply << parser.get().base();
    KrtLog(300, L"ASIO", L"*ReceiveHttpMessage: %s", Wide(reply.str() + replyBody).c_str());
    body = std::move(replyBody);
    return headerBytes + bodyBytes + behind;
}

// Gives the body length declared by the header, not the size of the header: a complete header with
// Content-Length: 42 gives 42. Malformed or unfinished text and a missing length give 0, the same
// as a declared length of 0.
uint64_t KRT_ASIONetwork::GetHttpHeaderLength(const std::string& text) {
    http::response_parser<http::empty_body> parser;
    parser.eager(false); // the header alone: whatever follows it is not looked at
    error_code ec;
    parser.put(asio::buffer(text), ec);
    if (ec || !parser.is_header_done() || !parser.get().has_content_length())
        return 0;
    return *parser.content_length();
}

// The hexadecimal SHA-1 of prefix, session id and suffix. Feeding the pieces in turn equals
// hashing them joined, so their order matters. Without a config object the built-in defaults are
// used.
std::string KRT_ASIONetwork::GetResponseCode(const std::string& sessionId) {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    const std::string prefix = config ? config->m_sHashPrefix : KRTConfig::kDefaultHashPrefix;
    const std::string suffix = config ? config->m_sHashSuffix : KRTConfig::kDefaultHashSuffix;
    CSHA1 sha;
    const auto feed = [&sha](const std::string& bytes) {
        sha.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    };
    feed(prefix);
    feed(sessionId);
    feed(suffix);
    sha.Final();
    std::string hash;
    sha.ReportHash(hash, CSHA1::REPORT_HEX);
    return hash;
}

bool KRT_ASIONetwork::SubmitEncryptUserData(uint32_t id, const std::string& sessionId,
                                            const std::string& channelPath, error_code& ec,
                                            const std::atomic<bool>* abort) {
    const std::string hash = GetResponseCode(sessionId);
    // With channel path "ch" and session "5" the path begins "ch/sid=5&hash="; an empty channel
    // path leaves out the slash as well.
    std::string path = channelPath.empty() ? std::string() : channelPath + "/";
    path += "sid=" + sessionId + "&hash=" + hash;

    SendHttpMessage(id, path, ec, abort);
    if (ec)
        return false;
    std::string body;
    if (ReceiveHttpMessage(id, body, ec, abort) == 0)
        return false;
    // False with ec clear therefore means that a reply came but did not contain this mark; on a
    // transport failure ec is set.
    return body.find("[1]") != std::string::npos;
}

// Always throws; the int return type only lets ReadBuffer write it as a return statement. The
// dropped bytes may be part of a frame, so what follows on this stream need not start at a frame
// boundary.
int KRT_ASIONetwork::RefuseFrame(uint32_t id, Connection& connection, error_code& ec) {
    KrtLog(306, L"ASIO", L"Connection %u: frame longer than %u bytes refused", id,
           static_cast<unsigned int>(KrtBufferState::kMaxFrameLength));
    connection.buffer.m_sPending.clear();
    ec = asio::error::message_size;
    throw boost::system::system_error(ec);
}

// Delivers at most one frame per call and does at most one read. The result 1 also covers a call
// in which no whole frame arrived. Failures are reported twice, in ec and as a thrown system_error
// with the same code.
int KRT_ASIONetwork::ReadBuffer(uint32_t id, std::string& command, error_code& ec) {
    Connection& connection = Lookup(id);
    ec.clear();
    // Buffered bytes come first, since one read may bring several frames. If a read brought two
    // and a half, this call and the next deliver the two without touching the socket again, and
    // the one after reads on.
    switch (connection.buffer.CutFrame(command)) {
    case KrtBufferState::Cut::Frame:
        return 1;
    case KrtBufferState::Cut::TooLong:
        return RefuseFrame(id, connection, ec);
    case KrtBufferState::Cut::Incomplete:
        break;
    }

    char chunk[kReadChunk];
    size_t received = 0;
    // On timeout the read is cancelled and the socket kept, because silence does not end the
    // channel. There is no abort flag here; another thread ends the wait with CloseSocket.
    error_code read = RunWithTimeOut(
        id,
        [&](const Completion& done) {
            connection.socket.async_read_some(asio::buffer(chunk), done);
        },
        &received, TimeOutAction::CancelOperation);
    connection.buffer.m_sPending.append(chunk, received);
    if (read == asio::error::timed_out)
        read.clear(); // a quiet channel: no command this time, the watchdog judges idleness

    const KrtBufferState::Cut cut = connection.buffer.CutFrame(command);
    if (read) {
        ec = read;
        throw boost::system::system_error(ec);
    }
    if (cut == KrtBufferState::Cut::TooLong)
        return RefuseFrame(id, connection, ec);
    return 1;
}
