#pragma once
// The process-wide registry of network connections. Every network client asks once for a
// connection id and from then on reaches its own event loop, resolver, socket, time-out
// timer and receive buffer through it. On top of the registry sit the blocking operations
// of the command channel: connect, the opening request and its reply, the handshake, and
// cutting length-prefixed frames out of the byte stream.
//
// Every blocking operation runs one asynchronous operation on the id's event loop, on the
// calling thread, with the time-out armed: nothing here waits without bound. One thread
// at a time drives an id; CloseSocket may come from any thread and wakes that driver. The
// operations that take an abort flag also end once their caller raises it.
#include "KRTSingleton.h"
#include "KrtBufferState.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class KRT_ASIONetwork : public KRT_Singleton<KRT_ASIONetwork> {
public:
    using tcp = boost::asio::ip::tcp;
    using error_code = boost::system::error_code;
    // Reports the end of an operation started under RunWithTimeOut: error and bytes moved.
    using Completion = std::function<void(const error_code&, size_t)>;
    using Operation = std::function<void(const Completion&)>;

    // What an expired time-out does to the id's connection.
    enum class TimeOutAction {
        CloseSocket,     // the connection is given up
        CancelOperation, // only the waiting operation ends; the connection stays open
    };

    static constexpr uint32_t kDefaultTimeout = 3000; // milliseconds
    // Bytes taken from the socket per read of the command channel.
    static constexpr size_t kReadChunk = 8192;
    // Caps of the handshake reply; it is a status line, a few fields and a short body.
    static constexpr size_t kMaxReplyHeader = 8192;
    static constexpr size_t kMaxReplyBody = 65536;
    // How often an operation looks at its caller's abort flag.
    static constexpr uint32_t kAbortPollMs = 20;

    KRT_ASIONetwork();
    // Shuts down, closes and frees every connection.
    ~KRT_ASIONetwork();

    // The next connection id: 1, 2, 3 and so on over the life of the process; never 0.
    uint32_t RequestId();
    // The time-out of every connect, read and write, in milliseconds.
    void SetTimeout(uint32_t ms);
    uint32_t GetTimeout() const;
    // The host named in the channel's opening request.
    void SetHttpHost(const std::string& host);

    // Closes the id's socket and frees its objects (its event loop, and the thread the
    // loop's name resolution keeps). The owner of the id calls it when it goes, once no
    // thread of its own uses the id any more: every session makes a connection of its own,
    // and pages log in and out for as long as the process runs.
    void ReleaseId(uint32_t id);

    // The id's objects, created on first use; they live until ReleaseId, or as long as the
    // transport.
    boost::asio::io_context* GetServicePtr(uint32_t id);
    tcp::resolver* GetResolverPtr(uint32_t id);
    tcp::socket* GetSocketPtr(uint32_t id);
    boost::asio::steady_timer* GetTimerPtr(uint32_t id);
    KrtBufferState* GetBufferStatePtr(uint32_t id);

    // Shuts the id's socket down and closes it; safe from any thread. A read waiting on
    // the socket ends at once, and a connect under way fails (operation-aborted) instead of
    // opening the socket again. The socket stays registered: a connect begun after the
    // close connects it again.
    void CloseSocket(uint32_t id);

    // Resolves host and port (through the platform's proxy when it names one) and
    // connects the id's socket with keep-alive on: success, host-not-found when nothing
    // resolved, else the error of the last address tried.
    error_code QueryAndConnect(uint32_t id, const std::string& host, const std::string& port,
                               const std::atomic<bool>* abort = nullptr);
    // Writes the channel's opening request for path; the bytes written. Text that could
    // break out of its line is refused with invalid-argument before anything is sent.
    size_t SendHttpMessage(uint32_t id, const std::string& path, error_code& ec,
                           const std::atomic<bool>* abort = nullptr);
    // Reads one HTTP reply: its body and the bytes read, or 0 (body unchanged) when no
    // complete reply arrived. Bytes behind the reply stay pending for ReadBuffer.
    size_t ReceiveHttpMessage(uint32_t id, std::string& body, error_code& ec,
                              const std::atomic<bool>* abort = nullptr);
    // The Content-Length of an HTTP reply header in text, 0 when it has none or the
    // header does not parse.
    static uint64_t GetHttpHeaderLength(const std::string& text);
    // The handshake hash of a session id: SHA-1 over the hash prefix, the session id's
    // bytes and the hash suffix (the settings' pair), as 40 upper-case hex digits.
    static std::string GetResponseCode(const std::string& sessionId);
    // The channel's opening handshake: the request carries the session id and its hash;
    // true when the reply's body holds "[1]".
    bool SubmitEncryptUserData(uint32_t id, const std::string& sessionId,
                               const std::string& channelPath, error_code& ec,
                               const std::atomic<bool>* abort = nullptr);
    // Hands out the next frame of the channel in command (empty when none is complete).
    // A complete pending frame comes at once; otherwise one read with the time-out, after
    // which an expired time-out leaves command empty and the connection open. A failed
    // read, or a frame longer than KrtBufferState::kMaxFrameLength, sets ec and throws
    // boost::system::system_error. Returns 1.
    int ReadBuffer(uint32_t id, std::string& command, error_code& ec);

    // Arms the id's timer with the time-out: when it expires it logs 220 and closes the
    // id's socket (never another id's). Call on the thread that runs the id's loop.
    void ActivateTimeOut(uint32_t id, tcp::socket* unused = nullptr);
    // Disarms it; a cancelled timer closes nothing.
    void DeactivateTimeOut(uint32_t id);

    // Resolves and connects the id's socket to the first address that accepts, each
    // step under the time-out; keepAlive sets SO_KEEPALIVE on the connection.
    error_code Connect(uint32_t id, const std::string& host, const std::string& port,
                       bool keepAlive, const std::atomic<bool>* abort = nullptr);
    // Starts operation on the id's loop, with the id's lock held (so operation must not
    // take it: no CloseSocket in it), and runs the loop on this thread until the
    // operation completes, with the time-out armed (expiry gives timed-out). With an abort
    // flag, a set flag cancels the operation (operation-aborted). transferred, when
    // given, receives the bytes the operation reports.
    error_code RunWithTimeOut(uint32_t id, const Operation& operation, size_t* transferred,
                              TimeOutAction action, const std::atomic<bool>* abort = nullptr);

private:
    struct Connection;

    Connection& Lookup(uint32_t id);
    Connection* Find(uint32_t id);
    void Arm(uint32_t id, Connection& connection, TimeOutAction action);
    void Disarm(Connection& connection);
    void OnTimeOut(uint32_t id, Connection& connection, uint64_t generation,
                   const error_code& ec);
    int RefuseFrame(uint32_t id, Connection& connection, error_code& ec);

    static inline std::atomic<uint32_t> m_suiNextId{1};

    std::atomic<uint32_t> m_uiTimeout{kDefaultTimeout};

    std::mutex m_cRegistryLock;
    std::map<uint32_t, std::unique_ptr<Connection>> m_cConnections;

    std::mutex m_cHostLock;
    std::string m_sHttpHost;
};
