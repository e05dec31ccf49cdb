// The render engine's full frame against a raw fixed-function OpenGL loop doing the same
// work: N lit boxes, each with its own transformation and material, one shared box mesh in
// buffer objects, one directional light, back faces culled, depth tested. At 1280x720 the
// frame is bound by filling pixels, at 64x64 by the processor. 5,000 boxes take two scenes
// (a scene draws at most 4,096 opaque containers), so the raw loop clears depth between
// its two halves as the engine does between scenes.
//
// Ours builds the scenes through the factory, plays each through a scene instance and
// draws them with the render engine; the reference draws the same boxes with the same
// matrices and material values into a context of its own, made like the engine's. At start
// the two images are compared once and the difference is printed.
#include <epoxy/gl.h>

#include "LitBoxScene.h"
#include "RawLitBoxes.h"

#include "KRTError.h"
#include "KRTPlatform.h"
#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "playback/KRT_SceneInstance.h"
#include "render/KRT_RenderEngine.h"
#include "scene/KRT_Scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

namespace {

using quelm::test::LitBoxes;
using quelm::test::RawLitBoxes;

constexpr float kFrameTime = 1.0f / 60.0f;

std::vector<uint8_t> ReadFrame(int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// One size and box count: a window for the engine, one for the raw loop.
struct Case {
    int boxes;
    int width;
    int height;
    KRT_RenderWindow window;
    KRT_RenderWindow rawWindow;
    KRT_RenderViewport viewport;
    LitBoxes set;
    std::vector<std::shared_ptr<KRT_SceneInstance>> instances;
    std::unique_ptr<RawLitBoxes> raw;
    bool ready = false;

    Case(int boxCount, int w, int h)
        : boxes(boxCount), width(w), height(h), window(0, 0, w, h), rawWindow(0, 0, w, h) {}

    std::string Name() const {
        return "LitBoxes" + std::to_string(boxes) + "_" + std::to_string(width) + "x" +
               std::to_string(height);
    }
};

class Stage {
public:
    Stage() {
        m_cases.push_back(std::make_unique<Case>(1000, 1280, 720));
        m_cases.push_back(std::make_unique<Case>(1000, 64, 64));
        m_cases.push_back(std::make_unique<Case>(5000, 1280, 720));
        m_cases.push_back(std::make_unique<Case>(5000, 64, 64));
        if (m_engine->Init() != 1)
            return;
        for (auto& c : m_cases)
            Prepare(*c);
    }
    ~Stage() {
        for (auto& c : m_cases) {
            if (c->raw && m_engine->ActiveRenderWindow(c->rawWindow, c->rawWindow))
                c->raw->Release();
            for (unsigned int layer = 0; layer < 3; ++layer)
                c->viewport.SetPlayableObject(layer, nullptr);
            c->instances.clear();
            c->set = LitBoxes{};
        }
        m_engine->Release();
        for (auto& c : m_cases) {
            m_engine->ReleaseRenderWindow(c->window);
            m_engine->ReleaseRenderWindow(c->rawWindow);
        }
    }

    Case& Get(size_t index) { return *m_cases[index]; }

    // Makes the engine's window of the case current, as the runtime does before its frames.
    bool UseOurs(Case& c) { return c.ready && m_engine->ActiveRenderWindow(c.window, c.window); }
    bool UseReference(Case& c) {
        return c.ready && m_engine->ActiveRenderWindow(c.rawWindow, c.rawWindow);
    }

    void OurFrame(Case& c) {
        for (const auto& instance : c.instances)
            instance->Update(kFrameTime);
        m_engine->BeginRender();
        m_engine->RenderRenderViewport(c.window, c.viewport, 0);
        m_engine->EndRender();
    }

private:
    void Prepare(Case& c) {
        c.set = quelm::test::MakeLitBoxes(c.boxes);
        if (!m_engine->ActiveRenderWindow(c.window, c.window))
            return;
        c.viewport.SetSize(static_cast<uint64_t>(c.width), static_cast<uint64_t>(c.height));
        c.viewport.SetActive(true);
        // One scene per layer, from the middle one up.
        unsigned int layer = 1;
        for (const auto& scene : c.set.scenes) {
            auto instance = std::make_shared<KRT_SceneInstance>(scene, layer, 0);
            instance->Init();
            c.viewport.SetPlayableObject(layer++, instance);
            c.instances.push_back(std::move(instance));
        }
        OurFrame(c);
        glFinish();
        const std::vector<uint8_t> ours = ReadFrame(c.width, c.height);
        const bool oursClean = glGetError() == GL_NO_ERROR;

        c.raw = std::make_unique<RawLitBoxes>(c.set);
        if (!m_engine->ActiveRenderWindow(c.rawWindow, c.rawWindow))
            return;
        c.raw->Upload();
        c.raw->Frame(c.width, c.height);
        glFinish();
        const std::vector<uint8_t> reference = ReadFrame(c.width, c.height);
        const bool referenceClean = glGetError() == GL_NO_ERROR;
        Compare(c, ours, reference);
        c.ready = oursClean && referenceClean;
    }

    // Printed, not asserted: the benchmark still runs, and the difference shows.
    static void Compare(const Case& c, const std::vector<uint8_t>& ours,
                        const std::vector<uint8_t>& reference) {
        size_t differing = 0;
        int largest = 0;
        for (size_t p = 0; p + 3 < ours.size(); p += 4) {
            int worst = 0;
            for (size_t k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(int{ours[p + k]} - int{reference[p + k]}));
            if (worst != 0)
                ++differing;
            largest = std::max(largest, worst);
        }
        std::fprintf(stderr,
                     "%s: %zu of %zu pixels differ between ours and the reference (largest "
                     "channel difference %d)\n",
                     c.Name().c_str(), differing, ours.size() / 4, largest);
    }

    KRTError m_log;
    std::unique_ptr<KRT_RenderEngine> m_engine = std::make_unique<KRT_RenderEngine>();
    std::vector<std::unique_ptr<Case>> m_cases;
};

Stage& GetStage() {
    static Stage stage;
    return stage;
}

constexpr int kWarmFrames = 3;

void BM_Ours(benchmark::State& state, size_t index) {
    Stage& stage = GetStage();
    Case& c = stage.Get(index);
    if (!stage.UseOurs(c)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (int i = 0; i < kWarmFrames; ++i)
        stage.OurFrame(c);
    glFinish();
    for (auto _ : state) {
        stage.OurFrame(c);
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error");
    state.SetItemsProcessed(state.iterations() * c.boxes);
    state.SetLabel("goal<=1.10");
}

void BM_Reference(benchmark::State& state, size_t index) {
    Stage& stage = GetStage();
    Case& c = stage.Get(index);
    if (!stage.UseReference(c)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (int i = 0; i < kWarmFrames; ++i)
        c.raw->Frame(c.width, c.height);
    glFinish();
    for (auto _ : state) {
        c.raw->Frame(c.width, c.height);
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error");
    state.SetItemsProcessed(state.iterations() * c.boxes);
}

void RegisterAll() {
    const char* names[] = {"LitBoxes1000_1280x720", "LitBoxes1000_64x64", "LitBoxes5000_1280x720",
                           "LitBoxes5000_64x64"};
    for (size_t i = 0; i < std::size(names); ++i) {
        benchmark::RegisterBenchmark((std::string(names[i]) + "/ours").c_str(), BM_Ours, i)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string(names[i]) + "/reference").c_str(),
                                     BM_Reference, i)
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

int main(int argc, char** argv) {
    // The software renderer churns through megabytes of heap every frame.
    KRTPlatform::KeepHeapForRendering();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RegisterAll();
    GetStage();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
