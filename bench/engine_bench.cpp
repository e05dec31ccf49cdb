// The engine's frame against the work it stands for:
// - EngineRun/N: KRT_Engine::Run on a window whose first N viewports each show an on-air
//   scene instance, against the same instances updated and the same viewports drawn by
//   calling the render engine directly, on the same window and context. The difference is
//   what the facade adds per frame: its locks, the passes over the playable objects, the
//   draw list, the timing and the clean-up.
#include <epoxy/gl.h>

#include "EngineBenchScene.h"

#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "playback/KRT_SceneInstance.h"
#include "render/KRT_RenderEngine.h"
#include "runtime/KRT_Engine.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_FrameTime.h"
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
constexpr unsigned kMaxScenes = 50;
constexpr int kQuadsPerScene = 24;

// One engine for the whole program (there is one per process), its window tiled with
// kMaxScenes viewports; a benchmark of N uses the first N.
struct Stage {
    quelm::bench::BenchCacheDir cache;
    std::unique_ptr<KRT_Engine> engine;
    std::shared_ptr<KRT_RenderWindow> window;
    std::vector<std::shared_ptr<KRT_RenderViewport>> viewports;
    std::vector<std::shared_ptr<KRT_SceneInstance>> instances;
    bool ready = false;

    Stage() {
        if (!cache.Made())
            return;
        engine = std::make_unique<KRT_Engine>();
        engine->Init();
        // Every object is on air or parked on purpose: the object limit must not take any.
        engine->SetMaximumPlayableObjectNumber(kMaxScenes + 1);
        window = engine->CreateRenderWindow(kHandle, kHandle, kWidth, kHeight, 0, false);
        engine->CreateViewport(kHandle, kMaxScenes);
        const unsigned columns = 10;
        const unsigned rows = (kMaxScenes + columns - 1) / columns;
        const unsigned w = kWidth / columns;
        const unsigned h = kHeight / rows;
        for (unsigned i = 0; i < kMaxScenes; ++i) {
            engine->SetViewportPositionAndSize(kHandle, i, static_cast<int>((i % columns) * w),
                                               static_cast<int>((i / columns) * h), w, h);
            auto instance = std::make_shared<KRT_SceneInstance>(quelm::bench::MakeQuadRowScene(static_cast<int>(i), kQuadsPerScene),
                                                                i + 1, 0);
            instance->Init();
            engine->AddPlayableObject(instance, false);
            auto viewport = engine->GetViewport(kHandle, i);
            viewport->SetPlayableObject(0, instance);
            viewports.push_back(viewport);
            instances.push_back(instance);
        }
        Use(kMaxScenes);
        ready = engine->Run(kHandle, 0) == 1 && glGetError() == GL_NO_ERROR;
    }
    ~Stage() {
        if (!engine)
            return;
        instances.clear();
        viewports.clear();
        window.reset();
        engine->Release();
        engine.reset();
    }

    // The first n viewports are drawn and their objects on air; the others neither.
    void Use(unsigned n) {
        for (unsigned i = 0; i < kMaxScenes; ++i) {
            viewports[i]->SetActive(i < n);
            instances[i]->Status(i < n ? KRT_PLAYABLE_ACTIVE : KRT_PLAYABLE_INACTIVE);
        }
    }

    // What one full frame does without the facade. It starts a page frame, as the engine
    // does: the scenes' accounts hold each page frame's work to its caps, and one page frame
    // over thousands of these frames would reach them within a second and leave every drawing
    // after it out.
    void DirectFrame(unsigned n, float frameTime) {
        KRT_FrameTime::StartFrame();
        KRT_RenderEngine& renderer = *engine->GetRenderEngine();
        for (unsigned i = 0; i < n; ++i)
            instances[i]->Update(frameTime);
        renderer.SetVerticalSync(true);
        renderer.ActiveRenderWindow(*window, *window);
        renderer.BeginRender();
        for (unsigned i = 0; i < n; ++i)
            renderer.RenderRenderViewport(*window, *viewports[i], i);
        renderer.RenderTexts(static_cast<int>(kWidth), static_cast<int>(kHeight));
        renderer.ClearAllRenderTexts();
        renderer.UpdateVideoFrameBuffer();
    }
};

Stage& GetStage() {
    static Stage stage;
    return stage;
}

void BM_EngineRunOurs(benchmark::State& state) {
    Stage& stage = GetStage();
    if (!stage.ready) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    const auto n = static_cast<unsigned>(state.range(0));
    stage.Use(n);
    for (int warm = 0; warm < 3; ++warm)
        stage.engine->Run(kHandle, 0);
    glFinish();
    for (auto _ : state) {
        stage.engine->Run(kHandle, 0);
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error");
    state.SetLabel("goal<=1.05");
}

void BM_EngineRunReference(benchmark::State& state) {
    Stage& stage = GetStage();
    if (!stage.ready) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    const auto n = static_cast<unsigned>(state.range(0));
    stage.Use(n);
    for (int warm = 0; warm < 3; ++warm)
        stage.DirectFrame(n, 0.016f);
    glFinish();
    for (auto _ : state) {
        stage.DirectFrame(n, 0.016f);
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error");
}

BENCHMARK(BM_EngineRunOurs)
    ->Name("EngineRun/ours")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EngineRunReference)
    ->Name("EngineRun/reference")
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMicrosecond);

} // namespace

QUELM_RENDERING_BENCHMARK_MAIN();
