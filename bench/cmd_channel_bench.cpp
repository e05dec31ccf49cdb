// A command pushed down the command channel until the observer has it, over loopback,
// against the same bytes written on a raw loopback TCP connection until a bare blocking
// reader thread has them. Both sides write, then wait on another thread's arrival.
#include "ICmdObserver.h"
#include "KRTCmdReceiver.h"
#include "KRT_ASIONetwork.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

const std::string kCommand = "play 1 1 scene.krt 0";
// The number in brackets counts the command's bytes without the brackets: the 20 bytes here give
// "[20]play 1 1 scene.krt 0", 24 bytes on the wire.
const std::string kFrame =
    std::string(1, '[').append(std::to_string(kCommand.size())).append(1, ']').append(kCommand);

// Turns off Nagle's algorithm, which could hold a small frame back until earlier data is
// acknowledged and so put that wait into the timing.
void NoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A listening socket on 127.0.0.1 on a port of the system's choosing.
class Listener {
public:
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The zeroed port lets bind choose a free one, so getsockname must come last to read the
        // choice back into address.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    uint16_t Port() const { return m_port; }
    // Blocks until a client connects; the caller owns the returned descriptor and closes it.
    int Accept() const {
        const int fd = ::accept(m_fd, nullptr, nullptr);
        NoDelay(fd);
        return fd;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

int ConnectTo(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("cannot connect to 127.0.0.1");
    NoDelay(fd);
    return fd;
}

// send may take only part of the bytes, so the loop resumes at the first unsent one. MSG_NOSIGNAL
// turns a closed peer into an error return, and so an exception, instead of a SIGPIPE that would
// end the process.
void WriteAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            throw std::runtime_error("send failed");
        done += static_cast<size_t>(n);
    }
}

// Spins rather than sleeps, so the waiting side adds no wake-up delay of its own. The acquire load
// pairs with the release increments on the receiving threads.
void SpinUntil(const std::atomic<uint64_t>& counter, uint64_t value) {
    while (counter.load(std::memory_order_acquire) < value) {
    }
}

class CountingObserver : public ICmdObserver {
public:
    void OnCommandArrived(const std::wstring&, const std::wstring&) override {
        m_arrived.fetch_add(1, std::memory_order_release);
    }
    void OnRegister(const std::wstring&, const std::wstring&, const std::wstring&, bool) override {}
    void OnConnected(const std::wstring&, const std::wstring&) override {}
    void OnDisconnected(const std::wstring&) override {}
    bool IsConnected(const std::wstring&) override { return true; }

    // Runs on for the observer's whole life, so waiters compare it with a running total.
    std::atomic<uint64_t> m_arrived{0};
};

void CommandPushOurs(benchmark::State& state) {
    KRT_ASIONetwork network;
    Listener listener;
    // Declared before the receiver, so it is destroyed after the receiver that holds its address.
    CountingObserver observer;
    KRTCmdReceiver receiver;
    receiver.Attach(&observer);
    receiver.SetAliveTime(0);

    // The far end takes the opening request whole and accepts it.
    int server = -1;
    std::thread peer([&] {
        server = listener.Accept();
        std::string request;
        char buffer[1024];
        // Searches everything gathered so far, because the blank line ending the headers may be
        // split between two reads.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, static_cast<size_t>(n));
        }
        // Content-Length 3 covers the body "[1]".
        WriteAll(server, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n[1]");
    });
    const bool open = receiver.Connect(L"127.0.0.1", std::to_wstring(listener.Port()), L"1", L"bench");
    // The join also makes the peer thread's write to server visible here, before the loop uses it.
    peer.join();
    if (!open) {
        state.SkipWithError("handshake failed");
        return;
    }
    receiver.ActiveCmdReceiver();

    uint64_t sent = 0;
    for (auto _ : state) {
        WriteAll(server, kFrame);
        // One frame is in flight at a time: the first pass waits for a count of 1, the second for
        // 2.
        SpinUntil(observer.m_arrived, ++sent);
    }
    receiver.Reset();
    ::close(server);
}

void CommandPushReference(benchmark::State& state) {
    Listener listener;
    // The kernel completes the connection from the listen queue, so one thread can connect first
    // and accept afterwards.
    const int client = ConnectTo(listener.Port());
    const int server = listener.Accept();
    std::atomic<uint64_t> received{0};
    std::thread reader([&] {
        char buffer[2560];
        for (;;) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            // Counts bytes, not reads, since TCP may split or merge writes; after three 24-byte
            // frames the loop below waits for 72.
            received.fetch_add(static_cast<uint64_t>(n), std::memory_order_release);
        }
    });

    uint64_t sent = 0;
    for (auto _ : state) {
        WriteAll(server, kFrame);
        sent += kFrame.size();
        SpinUntil(received, sent);
    }
    ::shutdown(client, SHUT_RDWR);
    // The shutdown makes the blocked recv return 0, which ends the reader; the descriptor is
    // closed only once no thread uses it.
    reader.join();
    ::close(client);
    ::close(server);
}

} // namespace

// Wall time is used because part of the work runs on another thread, which the main thread's CPU
// time would miss.
BENCHMARK(CommandPushOurs)->Name("command_push/ours")->UseRealTime();
BENCHMARK(CommandPushReference)->Name("command_push/reference")->UseRealTime();

BENCHMARK_MAIN();
