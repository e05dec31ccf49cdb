// From a command server's write to the pushed take-in being on air:
// - PushedTakeInToAir/ours: an in-process command server on 127.0.0.1 writes a "takein_inst"
//   frame down the command channel of the view's station; the channel's reader hands it to
//   the controller, whose worker takes the scene in; the view's frame is drawn and read back
//   until it shows the demo package's scene.
// - PushedTakeInToAir/reference: one such frame, drawn and read back, plus the sleep floor of
//   the controller's worker between two looks at its queue (the least a queued command
//   waits).
// Both run on the real clock. Between iterations (not timed) the command server takes the
// scene out again and the view is drawn until its frame is empty.
#include "HostBenchSession.h"

#include "EngineWrapper.h"
#include "KRTCmdReceiver.h"
#include "KRTCommandWorker.h"
#include "KRTController.h"
#include "KRTEngineServer.h"
#include "WebScriptValue.h"
#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "runtime/KRT_Engine.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace {

using quelm::bench::HostBenchSession;

constexpr auto kLimit = std::chrono::seconds(2);

std::string Frame(const std::string& payload) {
    std::string frame(1, '[');
    frame += std::to_string(payload.size());
    frame += ']';
    frame += payload;
    return frame;
}

bool WriteAll(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The command server's end of one channel: it listens on 127.0.0.1, accepts the channel's
// opening request whole and answers it with an accepting "[1]".
class CommandServer {
public:
    CommandServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener >= 0 &&
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(m_listener, 1) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~CommandServer() {
        if (m_peer.joinable())
            m_peer.join();
        if (m_connection >= 0)
            ::close(m_connection);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    uint16_t Port() const { return m_port; }

    void AcceptInBackground() {
        m_peer = std::thread([this] {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    ::close(fd);
                    return;
                }
                request.append(buffer, static_cast<size_t>(n));
            }
            if (WriteAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n[1]"))
                m_connection = fd;
            else
                ::close(fd);
        });
    }
    // The connection once the opening request was answered, or -1.
    int Accepted() {
        if (m_peer.joinable())
            m_peer.join();
        return m_connection;
    }

private:
    int m_listener = -1;
    int m_connection = -1;
    uint16_t m_port = 0;
    std::thread m_peer;
};

// A view on the real clock whose scene is loaded, and a command channel of its station that
// the controller hears.
struct Stage {
    HostBenchSession session{std::make_unique<hostkit::RealClock>(), 1};
    CommandServer server;
    KRTCmdReceiver receiver;
    int connection = -1;
    std::string takeIn;
    std::string takeOut;
    bool ready = false;

    Stage() {
        KRTController* const controller = KRTController::getSingletonPtr();
        if (!session.Ready() || controller == nullptr || server.Port() == 0)
            return;
        KRTEngineServer& engineServer = session.View(0).engine()->engineServer();
        const int32_t handle = session.View(0).handle();
        const auto window = engineServer.GetEngine()->GetRenderWindowByParentHandle(handle);
        if (!window || window->GetRenderViewportList().empty())
            return;
        // Commands from the network speak for the engine's station the channel belongs to.
        const uint32_t station = window->GetRenderViewportList().front()->GetStationID();
        krtStaId local = 0;
        uint32_t instance = 0;
        if (!engineServer.ToWindowStation(handle, station, local) ||
            engineServer.GetInstanceIDByStationAndChannel(handle, local,
                                                          quelm::bench::kHostChannel, 0,
                                                          &instance) != 0 ||
            instance == 0 || instance == UINT32_MAX)
            return;
        const std::string channel = std::to_string(quelm::bench::kHostChannel);
        takeIn = Frame("takein_inst|0|0|" + channel + "|0|" + std::to_string(instance));
        takeOut = Frame("takein|0|0|" + channel + "|0|0");

        receiver.Attach(controller);
        receiver.SetAliveTime(0);
        server.AcceptInBackground();
        if (!receiver.Connect(L"127.0.0.1", std::to_wstring(server.Port()),
                              std::to_wstring(station), L"bench"))
            return;
        connection = server.Accepted();
        if (connection < 0)
            return;
        receiver.ActiveCmdReceiver();
        ready = Push(takeOut, false);
    }
    ~Stage() { receiver.Reset(); }

    // Draws until the frame shows the scene (or stops showing it); false after the limit.
    bool DrawUntil(bool shown) {
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        do {
            session.View(0).drawRect();
            if (session.Shows(0) == shown)
                return true;
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }
    bool Push(const std::string& frame, bool shown) {
        return WriteAll(connection, frame) && DrawUntil(shown);
    }
};

Stage& GetStage() {
    quelm::bench::HostBenchCache();
    static Stage stage;
    return stage;
}

void BM_PushedTakeInOurs(benchmark::State& state) {
    Stage& stage = GetStage();
    if (!stage.ready) {
        state.SkipWithError("the view or its command channel did not come up");
        return;
    }
    for (auto _ : state) {
        if (!stage.Push(stage.takeIn, true)) {
            state.SkipWithError("the pushed take-in did not show");
            break;
        }
        state.PauseTiming();
        const bool out = stage.Push(stage.takeOut, false);
        state.ResumeTiming();
        if (!out) {
            state.SkipWithError("the pushed take-out did not go");
            break;
        }
    }
}

void BM_PushedTakeInReference(benchmark::State& state) {
    Stage& stage = GetStage();
    if (!stage.ready) {
        state.SkipWithError("the view or its command channel did not come up");
        return;
    }
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(KRTCommandWorker::SLEEP_MS));
        stage.session.View(0).drawRect();
        benchmark::DoNotOptimize(stage.session.Shows(0));
    }
}

BENCHMARK(BM_PushedTakeInOurs)->Name("PushedTakeInToAir/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PushedTakeInReference)
    ->Name("PushedTakeInToAir/reference")
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
