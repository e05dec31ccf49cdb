// A loaded scene instance from take-in to its first drawn frame:
// - TakeInFirstFrame/ours: KRT_Engine::TakeIn by station and channel, then KRT_Engine::Run
//   draws the frame.
// - TakeInFirstFrame/reference: the same instance put on the same viewport by hand, updated
//   and drawn by calling the render engine directly for one frame, on the same window and
//   context.
// Between iterations (not timed) the instance is taken out again, which resets it, so every
// iteration shows a scene from its start. The difference is what the facade adds: the
// registry lookup, the claim in the container, the re-evaluation after the change and the
// frame loop's passes.
#include <epoxy/gl.h>

#include "EngineBenchScene.h"

#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "playback/KRT_SceneInstance.h"
#include "render/KRT_RenderEngine.h"
#include "runtime/KRT_Engine.h"
#include "runtime/StationChannelToRegister.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TransformationFGL.h"
#include "RenderingBenchMain.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {


constexpr int kHandle = 1;
constexpr unsigned kWidth = 640;
constexpr unsigned kHeight = 360;
constexpr uint32_t kChannel = 4;
constexpr uint32_t kObject = 0x51;
constexpr int kQuads = 24;

// One engine for the program: a window of one viewport registered under a station and a
// channel, and one scene instance loaded into the engine's container, off air.
struct Stage {
    quelm::bench::BenchCacheDir cache;
    std::unique_ptr<KRT_Engine> engine;
    std::shared_ptr<KRT_RenderWindow> window;
    std::shared_ptr<KRT_RenderViewport> viewport;
    std::shared_ptr<KRT_SceneInstance> instance;
    uint32_t station = 0;
    bool ready = false;

    Stage() {
        if (!cache.Made())
            return;
        engine = std::make_unique<KRT_Engine>();
        engine->Init();
        station = engine->GenerateStationIDbyStationName(L"Weather");
        window = engine->CreateRenderWindow(kHandle, kHandle, kWidth, kHeight, 0, false);
        engine->CreateViewport(kHandle, 1);
        engine->SetViewportStationAndChannel(kHandle, 0, station, kChannel);
        std::vector<StationChannelToRegister> records(4);
        engine->CommitViewportChanges(0, records.data(), static_cast<unsigned>(records.size()));
        viewport = engine->GetViewport(kHandle, 0);
        instance = std::make_shared<KRT_SceneInstance>(quelm::bench::MakeQuadRowScene(0, kQuads), kObject, 0);
        instance->Init();
        instance->SetStationId(station);
        engine->AddPlayableObject(instance, false);
        // One frame on air makes the scene's GL resources, as a loaded scene has them.
        ready = viewport && engine->TakeIn(station, kChannel, 0u, kObject) == 1 &&
                engine->Run(kHandle, 0) == 1 && glGetError() == GL_NO_ERROR &&
                engine->TakeOut(station, kChannel, 0u) == 1;
    }
    ~Stage() {
        if (!engine)
            return;
        instance.reset();
        viewport.reset();
        window.reset();
        engine->Release();
        engine.reset();
    }

    // What the reference does in place of TakeIn and Run.
    void DirectFirstFrame() {
        viewport->SetPlayableObject(0, instance);
        instance->Status(KRT_PLAYABLE_ACTIVE);
        KRT_RenderEngine& renderer = *engine->GetRenderEngine();
        instance->Update(0.0f);
        renderer.SetVerticalSync(true);
        renderer.ActiveRenderWindow(*window, *window);
        renderer.BeginRender();
        renderer.RenderRenderViewport(*window, *viewport, 0);
        renderer.RenderTexts(static_cast<int>(kWidth), static_cast<int>(kHeight));
        renderer.ClearAllRenderTexts();
        renderer.UpdateVideoFrameBuffer();
    }
    // What the reference does in place of TakeOut.
    void DirectTakeOut() {
        viewport->SetPlayableObject(0, nullptr);
        instance->Reset();
        instance->Status(KRT_PLAYABLE_INACTIVE);
    }
};

Stage& GetStage() {
    static Stage stage;
    return stage;
}

void BM_TakeInOurs(benchmark::State& state) {
    Stage& stage = GetStage();
    if (!stage.ready) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    glFinish();
    for (auto _ : state) {
        if (stage.engine->TakeIn(stage.station, kChannel, 0u, kObject) != 1) {
            state.SkipWithError("take-in refused");
            break;
        }
        stage.engine->Run(kHandle, 0);
        glFinish();
        state.PauseTiming();
        stage.engine->TakeOut(stage.station, kChannel, 0u);
        state.ResumeTiming();
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error");
}

void BM_TakeInReference(benchmark::State& state) {
    Stage& stage = GetStage();
    if (!stage.ready) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    glFinish();
    for (auto _ : state) {
        stage.DirectFirstFrame();
        glFinish();
        state.PauseTiming();
        stage.DirectTakeOut();
        state.ResumeTiming();
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error");
}

BENCHMARK(BM_TakeInOurs)->Name("TakeInFirstFrame/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TakeInReference)->Name("TakeInFirstFrame/reference")->Unit(benchmark::kMicrosecond);

} // namespace

QUELM_RENDERING_BENCHMARK_MAIN();
