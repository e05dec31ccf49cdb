// What Mesa's rasteriser takes a pixel at its slowest for each kind of pixel the drawing
// prices at its own rate (KRT_DrawSlices::PixelPicoseconds), next to that rate: the drawing
// leaves work unmeasured on the price, so the price must stay above what the work takes.
// Layers of view-filling quads at 1280 x 720, each over the last, one sample a pixel or four;
// a plain pixel blended, alpha and stencil tested over a depth test it passes, a textured one
// besides sampling a 4096 x 4096 texture far apart (each pixel's texels in other cache lines).
// The figure is the time a pixel of a layer (counter ns_per_pixel) over the rate (rate_ns), as
// the ratio of a pair: at most a half keeps the price sound on a machine twice as slow. The
// time is the processor time of all the rasteriser's threads, as the scene is charged it.
#include <epoxy/gl.h>

#include "EglTestContext.h"
#include "RenderingBenchMain.h"

#include "render/KRT_DrawSlices.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kLayers = 20;
constexpr int kTextureSize = 4096;

// A framebuffer of colour, depth and stencil with that many samples a pixel (0: one).
class Target {
public:
    explicit Target(int samples) {
        glGenFramebuffers(1, &m_framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        glGenRenderbuffers(2, m_buffers);
        glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[0]);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, kWidth, kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  m_buffers[0]);
        glBindRenderbuffer(GL_RENDERBUFFER, m_buffers[1]);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, kWidth,
                                         kHeight);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  m_buffers[1]);
        m_complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glGetIntegerv(GL_SAMPLES, &m_samples);
        glViewport(0, 0, kWidth, kHeight);
    }
    ~Target() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteRenderbuffers(2, m_buffers);
        glDeleteFramebuffers(1, &m_framebuffer);
    }
    bool Complete() const { return m_complete; }
    int Samples() const { return m_samples; }

private:
    GLuint m_framebuffer = 0;
    GLuint m_buffers[2] = {};
    GLint m_samples = 0;
    bool m_complete = false;
};

GLuint NoiseTexture() {
    std::vector<uint32_t> texels(static_cast<size_t>(kTextureSize) * kTextureSize);
    std::mt19937 random(20261217);
    for (uint32_t& t : texels)
        t = static_cast<uint32_t>(random());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSize, kTextureSize, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return texture;
}

// The states the engine may draw a filled pixel with that cost the most.
void SetDearestState(bool textured) {
    for (GLenum mode : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
        glMatrixMode(mode);
        glLoadIdentity();
    }
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.1f);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);
    glColor4f(1.0f, 0.5f, 0.2f, 0.5f);
    if (textured) {
        glEnable(GL_TEXTURE_2D);
        // Neighbouring pixels a hundred texels apart.
        glMatrixMode(GL_TEXTURE);
        glScalef(100.0f, 77.0f, 1.0f);
        glMatrixMode(GL_MODELVIEW);
    }
}

// Layers of view-filling quads, each nearer than the last, so that every pixel passes.
void DrawLayers() {
    glBegin(GL_QUADS);
    for (int layer = 0; layer < kLayers; ++layer) {
        const float z = 0.9f - 0.05f * static_cast<float>(layer);
        glTexCoord2f(0, 0);
        glVertex3f(-1, -1, z);
        glTexCoord2f(1, 0);
        glVertex3f(1, -1, z);
        glTexCoord2f(1, 1);
        glVertex3f(1, 1, z);
        glTexCoord2f(0, 1);
        glVertex3f(-1, 1, z);
    }
    glEnd();
}

// The processor time of every thread of the process: the rasteriser's threads share the
// pixels among them, and their time together is what a scene is charged.
std::chrono::nanoseconds ProcessorTime() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void BM_Pixel(benchmark::State& state, bool textured, int samples) {
    quelm::test::EglTestContext context(64, 64);
    if (!context.IsCurrent()) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    const Target target(samples);
    if (!target.Complete()) {
        state.SkipWithError("no framebuffer of that many samples");
        return;
    }
    const GLuint texture = textured ? NoiseTexture() : 0;
    SetDearestState(textured);
    std::chrono::nanoseconds drawing{0};
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glFinish();
        const std::chrono::nanoseconds began = ProcessorTime();
        DrawLayers();
        glFinish();
        drawing += ProcessorTime() - began;
    }
    if (glGetError() != GL_NO_ERROR)
        state.SkipWithError("GL error");
    glDeleteTextures(1, &texture);
    const double pixels = static_cast<double>(kWidth) * kHeight * kLayers *
                          static_cast<double>(state.iterations());
    const double nanoseconds = static_cast<double>(drawing.count()) / pixels;
    const double rate =
        static_cast<double>(KRT_DrawSlices::PixelPicoseconds(true, textured, target.Samples())) /
        1000.0;
    state.counters["ns_per_pixel"] = nanoseconds;
    state.counters["rate_ns"] = rate;
    state.counters["ratio"] = nanoseconds / rate;
    state.SetLabel("goal<=0.5");
}

// Registered before main runs, as BENCHMARK does, under the names bench/ratios.py pairs.
const bool kRegistered = [] {
    for (const bool textured : {false, true})
        for (const int samples : {0, 4}) {
            const std::string name = std::string(textured ? "TexturedPixel" : "PlainPixel") +
                                     (samples == 0 ? "OneSample" : "FourSamples") + "/paired";
            benchmark::RegisterBenchmark(name.c_str(), BM_Pixel, textured, samples)
                ->Unit(benchmark::kMillisecond);
        }
    return true;
}();

} // namespace

QUELM_RENDERING_BENCHMARK_MAIN();
