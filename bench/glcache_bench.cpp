// OpenGL state calls of one frame's fixed state sequence: through the GL state cache
// (ours) against handing every request straight to OpenGL (reference). The time-free
// figure is the counter "gl_calls_per_frame", counted by a thin recording layer over
// libepoxy's entry points for one frame before the timed loop.
#include <epoxy/gl.h>

#include "../tests/support/GlCallRecorder.h"
#include "KRTGLContext.h"
#include "RenderingBenchMain.h"
#include "render/KRT_GLCache.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

// Replays one fixed stream of state requests into a sink chosen at compile time, so the cached and
// the direct route receive the same requests in the same order and no virtual call adds to either
// time. Each benchmark opens its own context, builds its sink, runs one frame to settle the state
// and one to be counted, then times further frames that start from the state the last one left.
// Nothing is drawn, so the times are those of the state requests alone.
constexpr int NODES_PER_FRAME = 64;

// The requests of the draw pass for one frame: per-scene defaults, then for each node its
// render settings, lights, texture and arrays; a few nodes blend or draw as wire frames.
template <typename Sink> void Frame(Sink& sink, const GLuint (&textures)[4]) {
    sink.DisableStencil();
    sink.DisableScissor();
    sink.DisableClipPlanes();
    sink.FrontPolygonMode(GL_FILL);
    sink.DepthMask(GL_TRUE);
    for (int node = 0; node < NODES_PER_FRAME; ++node) {
        // Nodes 15, 31, 47 and 63 of the 64 are wire frames.
        const bool wire = node % 16 == 15;
        // The last twelve nodes, 52 to 63, are transparent. Node 63 is a wire frame too, so a
        // frame ends with blending on, depth writes off and line mode, and the next frame has to
        // set all three back.
        const bool transparent = node >= NODES_PER_FRAME - 12;
        sink.FrontBackPolygonMode(wire ? GL_LINE : GL_FILL);
        sink.CullFace(!wire);
        sink.LightModel(0.0f);
        sink.ShadeModel(GL_SMOOTH);
        sink.DepthMask(transparent ? GL_FALSE : GL_TRUE);
        sink.FrontFace(GL_CCW);
        sink.Lighting(true);
        sink.Light(0, true);
        // On for even nodes and off for odd ones, also across the frame boundary (63 off, 0 on),
        // so this request is a real change at every node and no cache can drop it.
        sink.Light(1, node % 2 == 0);
        sink.Texture2d(true);
        // The texture changes every eight nodes: 0 to 7 use the first, 8 to 15 the second, and
        // node 32 starts again at the first. Only 8 of the 64 binds in a steady frame are changes.
        sink.BindTexture(textures[(node / 8) % 4]);
        sink.MatrixMode(GL_MODELVIEW);
        sink.VertexArray(true);
        sink.NormalArray(true);
        sink.TextureCoordArray(true);
        sink.ColorArray(false);
        sink.Blend(transparent);
    }
}

// Frame finds these methods by name, so both sinks must offer the same set. The cache is held by
// reference and must outlive the sink.
struct CachedSink {
    KRT_GLCache& c;
    void DisableStencil() { c.DisableStencilTest(); }
    void DisableScissor() { c.DisableScissorTest(); }
    void DisableClipPlanes() { c.DisableAllClipPlane(); }
    void FrontPolygonMode(GLenum m) { c.CACHEglFrontPolygonMode(m); }
    void FrontBackPolygonMode(GLenum m) { c.CACHEglFrontBackPolygonMode(m); }
    void DepthMask(GLboolean f) { c.CACHEglDepthMask(f); }
    void CullFace(bool on) { on ? c.EnableCullFace() : c.DisableCullFace(); }
    void LightModel(GLfloat v) { c.CACHEglLightModelf(GL_LIGHT_MODEL_TWO_SIDE, v); }
    void ShadeModel(GLenum m) { c.CACHEglShadeModel(m); }
    void FrontFace(GLenum m) { c.CACHEglFrontFace(m); }
    void Lighting(bool on) { on ? c.EnableLighting() : c.DisableLighting(); }
    void Light(unsigned i, bool on) { on ? c.EnableLight(i) : c.DisableLight(i); }
    void Texture2d(bool on) { on ? c.EnableTexture2d() : c.DisableTexture2d(); }
    void BindTexture(GLuint name) { c.BindTexture(name); }
    void MatrixMode(GLenum m) { c.CACHEglMatrixMode(m); }
    void VertexArray(bool on) { on ? c.EnableVertexArray() : c.DisableVertexArray(); }
    void NormalArray(bool on) { on ? c.EnableNormalArray() : c.DisableNormalArray(); }
    void TextureCoordArray(bool on) {
        on ? c.EnableTextureCoordArray() : c.DisableTextureCoordArray();
    }
    void ColorArray(bool on) { on ? c.EnableColorArray() : c.DisableColorArray(); }
    void Blend(bool on) { on ? c.EnableBlending() : c.DisableBlending(); }
};

// Every request costs its full GL calls here: 10 before the node loop (six of them clip planes)
// and 17 for each node, so 10 + 64 * 17 = 1098 a frame.
struct PassThroughSink {
    static void Server(GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); }
    // Vertex arrays are client state, which OpenGL switches through its own pair of calls and not
    // through glEnable.
    static void Client(GLenum array, bool on) {
        on ? glEnableClientState(array) : glDisableClientState(array);
    }
    void DisableStencil() { glDisable(GL_STENCIL_TEST); }
    void DisableScissor() { glDisable(GL_SCISSOR_TEST); }
    void DisableClipPlanes() {
        // Six is the number of clip planes every fixed-function OpenGL has at least.
        for (GLenum i = 0; i < 6; ++i)
            glDisable(GL_CLIP_PLANE0 + i);
    }
    void FrontPolygonMode(GLenum m) { glPolygonMode(GL_FRONT, m); }
    void FrontBackPolygonMode(GLenum m) { glPolygonMode(GL_FRONT_AND_BACK, m); }
    void DepthMask(GLboolean f) { glDepthMask(f); }
    void CullFace(bool on) { Server(GL_CULL_FACE, on); }
    void LightModel(GLfloat v) { glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, v); }
    void ShadeModel(GLenum m) { glShadeModel(m); }
    void FrontFace(GLenum m) { glFrontFace(m); }
    void Lighting(bool on) { Server(GL_LIGHTING, on); }
    void Light(unsigned i, bool on) { Server(GL_LIGHT0 + i, on); }
    void Texture2d(bool on) { Server(GL_TEXTURE_2D, on); }
    void BindTexture(GLuint name) { glBindTexture(GL_TEXTURE_2D, name); }
    void MatrixMode(GLenum m) { glMatrixMode(m); }
    void VertexArray(bool on) { Client(GL_VERTEX_ARRAY, on); }
    void NormalArray(bool on) { Client(GL_NORMAL_ARRAY, on); }
    void TextureCoordArray(bool on) { Client(GL_TEXTURE_COORD_ARRAY, on); }
    void ColorArray(bool on) { Client(GL_COLOR_ARRAY, on); }
    void Blend(bool on) { Server(GL_BLEND, on); }
};

// A current context with four textures for the whole run.
struct Setup {
    std::unique_ptr<KRTGLContext> context;
    GLuint textures[4] = {0, 0, 0, 0};

    // On false the benchmark is already marked as skipped, and the caller must return without
    // entering its timed loop.
    bool Open(benchmark::State& state) {
        std::string error;
        context = KRTGLContext::Create(KRTGLSurfaceFormat{}, &error);
        if (!context || !context->MakeCurrent()) {
            state.SkipWithError(("no OpenGL context: " + error).c_str());
            return false;
        }
        glGenTextures(4, textures);
        return true;
    }
    // Runs before the context member is destroyed, so the names are deleted while their context
    // still exists. If Open failed halfway they are still zero, which glDeleteTextures ignores.
    ~Setup() {
        if (context && context->IsCurrent())
            glDeleteTextures(4, textures);
    }
};

template <typename Sink> void CountOneFrame(benchmark::State& state, Sink& sink, const Setup& s) {
    quelm::test::GlCallRecorder recorder;
    Frame(sink, s.textures);
    // Drops the calls of the first frame, which also had to move OpenGL from its initial state.
    recorder.Clear();
    Frame(sink, s.textures); // a steady frame: the state left by the previous one
    state.counters["gl_calls_per_frame"] = static_cast<double>(recorder.Count());
}

void BM_GlCallsOurs(benchmark::State& state) {
    Setup s;
    if (!s.Open(state))
        return;
    KRT_GLCache cache;
    // Flushed once, before the first request, and not between frames: what the cache knows after
    // the counted frame carries over into the timed ones.
    cache.FlushCache();
    CachedSink sink{cache};
    CountOneFrame(state, sink, s);
    state.SetLabel("goal<=1.0");
    for (auto _ : state) {
        Frame(sink, s.textures);
    }
    // Waits for the queued commands outside the timed loop, before Setup deletes the textures and
    // the context.
    glFinish();
}

void BM_GlCallsReference(benchmark::State& state) {
    Setup s;
    if (!s.Open(state))
        return;
    PassThroughSink sink;
    CountOneFrame(state, sink, s);
    for (auto _ : state) {
        Frame(sink, s.textures);
    }
    glFinish();
}

} // namespace

BENCHMARK(BM_GlCallsOurs)->Name("GlCalls/ours");
BENCHMARK(BM_GlCallsReference)->Name("GlCalls/reference");

QUELM_RENDERING_BENCHMARK_MAIN();
