// Frames a page gets from the page bridge, against the host's own frame rate, for one view
// showing the demo package at 640x360 and 1280x720, on the real clock (times are seconds
// per frame, so ours/reference is the host's frame rate over the page's). The views take the
// settings of the bundle the host programs are built with, as theirs do (4 samples):
// - PageFrames/reference/W/H: the view embedded through the host layer, drawn by its frame
//   timer; a frame is a draw of the timer.
// - PageFrames/ours/W/H: the same view embedded by a page over the bridge (server, main
//   thread queue, page session) and read by a WebSocket client in this process that answers
//   each frame as the page's module does once it has drawn it; a frame is one that reached
//   the client whole. The canvas's own drawing in a browser is not part of it.
#include "BridgeMainLoop.h"
#include "MainThreadQueue.h"
#include "PageBridgeHost.h"
#include "PageBridgeServer.h"

#include "MacHostServices.h"
#include "MacPlugInView.h"
#include "PlugInLifeCycleDriver.h"
#include "RunLoop.h"
#include "RunLoopClock.h"
#include "SafariPlugin.h"
#include "import/KRT_LocalSourceFolders.h"
#include "HostBenchMain.h"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWarmUp = std::chrono::seconds(3); // the package's import and first frames
constexpr auto kWindow = std::chrono::seconds(3);

bool AllowDemoFolder() {
    return KRT_LocalSourceFolders::AllowFolder(
        std::filesystem::path(QUELM_DEMO_PACKAGE).parent_path().wstring());
}

void BM_Reference(benchmark::State& state) {
    if (!AllowDemoFolder()) {
        state.SkipWithError("the demo package's folder");
        return;
    }
    hostkit::RealClock clock;
    hostkit::RunLoop loop(clock);
    hostkit::MacHostServices host(loop);
    hostkit::PlugInLifeCycleDriver driver(hostkit::MacPlugInFactory(host, nullptr));
    hostkit::PlugInArguments tag;
    tag.SetAttribute("width", std::to_string(state.range(0)));
    tag.SetAttribute("height", std::to_string(state.range(1)));
    tag.SetAttribute("file", QUELM_DEMO_PACKAGE);
    if (!driver.Embed(tag)) {
        state.SkipWithError("no view");
        return;
    }
    loop.RunFor(kWarmUp);
    for (auto _ : state) {
        const auto start = Clock::now();
        const uint64_t fires = loop.RunFor(kWindow);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Every fire but the callback poll's (one per half second) is a drawn frame.
        const double frames =
            static_cast<double>(fires) - seconds / SafariPlugin::kCallbackInterval;
        state.SetIterationTime(seconds / frames);
        state.counters["frames_per_second"] = frames / seconds;
    }
    driver.RemoveAll();
}

// The page: opens the bridge's WebSocket as the demo page would, embeds one view and
// answers every frame.
class FramePage {
public:
    FramePage(const hostkit::PageBridgeServer& server, int64_t width, int64_t height)
        : m_thread([this, &server, width, height] { Run(server, width, height); }) {}
    ~FramePage() { m_thread.join(); }
    uint64_t Frames() const { return m_frames.load(); }
    // The page's thread ends at its next message: the main loop keeps running until it has.
    void Finish(hostkit::RunLoop& loop, hostkit::MainThreadQueue& queue) {
        m_stop = true;
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!m_done && Clock::now() < deadline)
            hostkit::RunBridgeMainLoop(loop, queue, Clock::now() + std::chrono::milliseconds(20));
    }

private:
    void Run(const hostkit::PageBridgeServer& server, int64_t width, int64_t height) {
        Talk(server, width, height);
        m_done = true;
    }

    void Talk(const hostkit::PageBridgeServer& server, int64_t width, int64_t height) {
        namespace beast = boost::beast;
        namespace websocket = beast::websocket;
        boost::asio::io_context io;
        boost::asio::ip::tcp::resolver resolver(io);
        websocket::stream<boost::asio::ip::tcp::socket> ws(io);
        beast::error_code ec;
        boost::asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(server.Port())), ec);
        if (ec)
            return;
        const std::string origin = server.Origin();
        ws.set_option(websocket::stream_base::decorator([origin](websocket::request_type& request) {
            request.set(beast::http::field::origin, origin);
        }));
        ws.handshake("127.0.0.1:" + std::to_string(server.Port()), "/bridge?token=" + server.Token(), ec);
        if (ec)
            return;
        ws.write(boost::asio::buffer(
            R"({"op":"embed","view":1,"attributes":{"width":")" + std::to_string(width) +
            R"(","height":")" + std::to_string(height) + R"(","file":")" QUELM_DEMO_PACKAGE R"("}})"));
        beast::flat_buffer buffer;
        const std::string drawn = R"({"op":"frame","view":1})";
        while (!m_stop) {
            ws.read(buffer, ec);
            if (ec)
                return;
            if (!ws.got_text()) {
                ++m_frames;
                ws.text(true);
                ws.write(boost::asio::buffer(drawn), ec);
            }
            buffer.consume(buffer.size());
        }
        ws.close(websocket::close_code::normal, ec);
    }

    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{false};
    std::atomic<uint64_t> m_frames{0};
    std::thread m_thread;
};

void BM_Ours(benchmark::State& state) {
    if (!AllowDemoFolder()) {
        state.SkipWithError("the demo package's folder");
        return;
    }
    hostkit::RealClock clock;
    hostkit::RunLoop loop(clock);
    hostkit::MacHostServices host(loop);
    hostkit::MainThreadQueue queue;
    hostkit::PageBridgeHost pages(host, loop, queue);
    hostkit::PageBridgeServer server(pages, hostkit::BridgeDocuments{});
    std::string error;
    if (!server.Start(0, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    {
        FramePage page(server, state.range(0), state.range(1));
        hostkit::RunBridgeMainLoop(loop, queue, Clock::now() + kWarmUp);
        for (auto _ : state) {
            const uint64_t before = page.Frames();
            const auto start = Clock::now();
            hostkit::RunBridgeMainLoop(loop, queue, start + kWindow);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            const double frames = static_cast<double>(page.Frames() - before);
            if (frames == 0) {
                state.SkipWithError("no frame reached the page");
                break;
            }
            state.SetIterationTime(seconds / frames);
            state.counters["frames_per_second"] = frames / seconds;
        }
        page.Finish(loop, queue);
    }
    server.Stop();
    pages.CloseAll();
    if (state.range(0) == 640)
        state.SetLabel("goal<=1.111"); // at least 0.9 of the host's own frame rate
}

BENCHMARK(BM_Reference)->Name("PageFrames/reference")->Args({640, 360})->Args({1280, 720})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours)->Name("PageFrames/ours")->Args({640, 360})->Args({1280, 720})
    ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

QUELM_HOST_BENCHMARK_MAIN();
