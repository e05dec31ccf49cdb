// From a page's take-in call to the first frame that shows the scene on air:
// - PageTakeInToAir/ours: the page calls the view's TakeIn method (through the page method
//   table), which queues the take-in with the command server; the view's frame is drawn and
//   read back until it shows the demo package's scene.
// - PageTakeInToAir/reference: one such frame, drawn and read back, plus the sleep floor of
//   the controller's worker between two looks at its queue (the least a queued command
//   waits).
// Both run on the real clock. Between iterations (not timed) the page takes the scene out
// again and the view is drawn until its frame is empty.
#include "HostBenchSession.h"

#include "EngineWrapper.h"
#include "KRTCommandWorker.h"
#include "KRTEngineServer.h"
#include "WebScriptValue.h"
#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "runtime/KRT_Engine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using hostkit::WebScriptValue;
using quelm::bench::HostBenchSession;

constexpr auto kLimit = std::chrono::seconds(2);

// A view on the real clock whose scene is on air, and the numbers the page uses for it.
struct Stage {
    HostBenchSession session{std::make_unique<hostkit::RealClock>(), 1};
    uint32_t station = 0;
    uint32_t instance = 0;
    bool ready = false;

    Stage() {
        if (!session.Ready())
            return;
        // The page names the station the view's start gave its viewport by the view's own
        // number for it.
        KRTEngineServer& server = session.View(0).engine()->engineServer();
        const int32_t handle = session.View(0).handle();
        const auto window = server.GetEngine()->GetRenderWindowByParentHandle(handle);
        if (!window || window->GetRenderViewportList().empty() ||
            !server.ToWindowStation(handle, window->GetRenderViewportList().front()->GetStationID(),
                                    station))
            return;
        const auto id = Call("GetInstanceIDByStationAndChannel",
                             {Number(station), Number(quelm::bench::kHostChannel), Number(0)});
        instance = id ? static_cast<uint32_t>(id->AsNumber()) : 0;
        ready = instance != 0 && instance != UINT32_MAX && TakeOut();
    }

    static WebScriptValue Number(uint32_t value) {
        return WebScriptValue::Number(static_cast<double>(value));
    }
    std::optional<WebScriptValue> Call(const std::string& method,
                                       const std::vector<WebScriptValue>& arguments) {
        return session.PlugIn(0).objectForWebScript().Invoke(method, arguments);
    }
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
    bool TakeIn() {
        return Call("TakeIn", {Number(station), Number(quelm::bench::kHostChannel), Number(0),
                               Number(instance)}) &&
               DrawUntil(true);
    }
    bool TakeOut() {
        return Call("TakeOut", {Number(station), Number(quelm::bench::kHostChannel), Number(0)}) &&
               DrawUntil(false);
    }
};

Stage& GetStage() {
    quelm::bench::HostBenchCache();
    static Stage stage;
    return stage;
}

void BM_PageTakeInOurs(benchmark::State& state) {
    Stage& stage = GetStage();
    if (!stage.ready) {
        state.SkipWithError("the view did not come up with the demo package");
        return;
    }
    for (auto _ : state) {
        if (!stage.TakeIn()) {
            state.SkipWithError("the taken-in scene did not show");
            break;
        }
        state.PauseTiming();
        const bool out = stage.TakeOut();
        state.ResumeTiming();
        if (!out) {
            state.SkipWithError("the taken-out scene did not go");
            break;
        }
    }
}

void BM_PageTakeInReference(benchmark::State& state) {
    Stage& stage = GetStage();
    if (!stage.ready) {
        state.SkipWithError("the view did not come up with the demo package");
        return;
    }
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(KRTCommandWorker::SLEEP_MS));
        stage.session.View(0).drawRect();
        benchmark::DoNotOptimize(stage.session.Shows(0));
    }
}

BENCHMARK(BM_PageTakeInOurs)->Name("PageTakeInToAir/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageTakeInReference)
    ->Name("PageTakeInToAir/reference")
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
