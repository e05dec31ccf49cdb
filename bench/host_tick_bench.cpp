// One frame tick of a page of player views, for one and for four views:
// - HostFrameTick/ours/N: N plug-in views showing the demo package, made and ticked through
//   the host layer's adapters as a browser page has them, with the settings of the bundle the
//   host programs are built with (its "Antialiasing" gives their surfaces 4 samples); one tick
//   moves the run loop's (virtual) clock on by the frame interval, which fires every view's
//   frame timer (and the callback poll when it is due): the shared engine wrapper renders each
//   view's window (advancing the scenes as its render counter decides) and flushes it.
// - HostFrameTick/reference/N: the same number of window surfaces of the same size and samples,
//   each made current, cleared and flushed.
// The difference is what a tick of the player costs over an empty frame of the same surfaces.
#include <epoxy/gl.h>

#include "HostBenchMain.h"
#include "HostBenchSession.h"

#include "BundleSettings.h"
#include "KRTGLContext.h"
#include "OpenGLPixelFormat.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using quelm::bench::HostBenchSession;

void BM_TickOurs(benchmark::State& state) {
    quelm::bench::HostBenchCache();
    HostBenchSession session(std::make_unique<hostkit::VirtualClock>(),
                             static_cast<int>(state.range(0)));
    if (!session.Ready()) {
        state.SkipWithError("the views did not come up with the demo package");
        return;
    }
    const auto interval = hostkit::DurationFromSeconds(session.View(0).frameRate());
    uint64_t fires = 0;
    for (auto _ : state)
        fires += session.Loop().RunFor(interval);
    state.counters["timer_fires_per_tick"] =
        static_cast<double>(fires) / static_cast<double>(state.iterations());
    if (fires < static_cast<uint64_t>(state.iterations() * state.range(0)))
        state.SkipWithError("a view's frame timer did not fire every tick");
}

void BM_TickReference(benchmark::State& state) {
    quelm::bench::HostBenchCache();
    // The samples a view's surface gets from the bundle, as the host chooses them.
    hostkit::OpenGLPixelFormat pixelFormat;
    if (!hostkit::ChoosePixelFormat(hostkit::BundleSettings::Load().sampleCount, &pixelFormat)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    std::vector<std::unique_ptr<KRTGLContext>> surfaces;
    for (int64_t i = 0; i < state.range(0); ++i) {
        KRTGLSurfaceFormat format;
        format.width = quelm::bench::kHostViewWidth;
        format.height = quelm::bench::kHostViewHeight;
        format.samples = pixelFormat.samples;
        auto surface = KRTGLContext::Create(format);
        if (!surface) {
            state.SkipWithError("no OpenGL context");
            return;
        }
        surfaces.push_back(std::move(surface));
    }
    for (auto _ : state) {
        for (auto& surface : surfaces) {
            surface->MakeCurrent();
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            surface->Flush();
        }
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error");
    KRTGLContext::ReleaseCurrent();
}

BENCHMARK(BM_TickOurs)->Name("HostFrameTick/ours")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickReference)
    ->Name("HostFrameTick/reference")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMicrosecond);

} // namespace

QUELM_HOST_BENCHMARK_MAIN();
