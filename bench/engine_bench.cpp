// The engine's frame against the work it stands for:
// - EngineRun/N: KRT_Engine::Run on a window whose first N viewports each show an on-air
//   scene instance, against the same instances updated and the same viewports drawn by
//   calling the render engine directly, on the same window and context. The difference is
//   what the facade adds per frame: its locks, the passes over the playable objects, the
//   draw list, the timing and the clean-up.
#include <epoxy/gl.h>

#include "OrthographicScene.h"
#include "RenderTestScene.h"

#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "playback/KRT_SceneInstance.h"
#include "render/KRT_RenderEngine.h"
#include "runtime/KRT_Engine.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TransformationFGL.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using quelm::test::Colour;
using quelm::test::OrthographicScene;
using quelm::test::Quad;
using quelm::test::SceneLight;
using quelm::test::Transform;

constexpr int kHandle = 1;
constexpr unsigned kWidth = 640;
constexpr unsigned kHeight = 360;
constexpr unsigned kMaxScenes = 50;
constexpr int kQuadsPerScene = 24;

// A lit scene of a row of coloured quads, some translucent.
std::shared_ptr<KRT_Scene> MakeScene(int seed) {
    auto root = std::make_shared<KRT_Container>();
    root->SetTransformation(Transform({0.0f, 0.0f, 0.0f}));
    std::shared_ptr<KRT_Container> previous;
    for (int q = 0; q < kQuadsPerScene; ++q) {
        auto quad = std::make_shared<KRT_Container>();
        const float x = -360.0f + 30.0f * static_cast<float>(q);
        const float y = static_cast<float>((q * 37 + seed * 11) % 200) - 100.0f;
        quad->SetTransformation(Transform({x, y, static_cast<float>(q % 5)}));
        quad->SetDrawableObject(Quad(40.0f, 40.0f));
        quad->SetColor(Colour(static_cast<float>((seed + q) % 7) / 7.0f,
                              static_cast<float>(q % 5) / 5.0f, 0.5f, q % 4 == 3 ? 0.5f : 1.0f));
        if (previous)
            previous->SetNext(quad);
        else
            root->SetChild(quad);
        previous = quad;
    }
    return OrthographicScene(root, SceneLight::Front);
}

// One engine for the whole program (there is one per process), its window tiled with
// kMaxScenes viewports; a benchmark of N uses the first N.
struct Stage {
    std::filesystem::path cache;
    std::unique_ptr<KRT_Engine> engine;
    std::shared_ptr<KRT_RenderWindow> window;
    std::vector<std::shared_ptr<KRT_RenderViewport>> viewports;
    std::vector<std::shared_ptr<KRT_SceneInstance>> instances;
    bool ready = false;

    Stage() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quelm-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        cache = pattern;
        setenv("QUELM_CACHE_DIR", pattern.c_str(), 1);
        // Mesa rasterises on the calling thread: the GL part of both sides then runs on one
        // core, and the other processes of a shared machine disturb both sides alike instead
        // of the rasteriser threads of one side. An explicit setting is kept.
        setenv("LP_NUM_THREADS", "0", 0);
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
            auto instance = std::make_shared<KRT_SceneInstance>(MakeScene(static_cast<int>(i)),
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
        std::error_code ignored;
        std::filesystem::remove_all(cache, ignored);
    }

    // The first n viewports are drawn and their objects on air; the others neither.
    void Use(unsigned n) {
        for (unsigned i = 0; i < kMaxScenes; ++i) {
            viewports[i]->SetActive(i < n);
            instances[i]->Status(i < n ? KRT_PLAYABLE_ACTIVE : KRT_PLAYABLE_INACTIVE);
        }
    }

    // What one full frame does without the facade.
    void DirectFrame(unsigned n, float frameTime) {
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

BENCHMARK_MAIN();
