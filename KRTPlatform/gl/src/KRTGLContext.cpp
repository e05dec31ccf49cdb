/*
 * Gives each render window its own OpenGL context on an EGL pbuffer, sharing objects with the
 * display's root context, and keeps the last presented picture readable while the next frame is
 * drawn. Create builds the window; after that a frame runs BeginFrame, drawing, Present, and
 * ReadFrame reads what Present marked. Which buffer is drawn into and which holds the picture is
 * bookkeeping shared by these calls: surface pointers for a single-sampled window, buffer indices
 * for a multisampled one. A third place, the picture kept apart, counts only while its stamp
 * equals the presentation count. Reads, Present and Flush refuse to work unless the context is
 * current on the calling thread.
 */
#include "KRTGLContext.h"

#include "KRTGLDisplay.h"
#include "KRTGLSampleBuffers.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

namespace {
// Bounds Create and Resize and is the starting value of QuerySurfaceLimits. It also bounds a
// read-back: 16384 x 16384 pixels of 4 bytes are 1073741824 bytes.
constexpr int32_t kMaxSurfaceSide = 16384;

// eglGetError answers for the thread's latest EGL call and resets the code, so a failure is
// reported before another EGL call is made. Failures that did not come from EGL pass false, else
// an unrelated code would be appended.
void SetError(std::string* error, const std::string& what, bool withEglCode = true) {
    if (!error)
        return;
    if (!withEglCode) {
        *error = what;
        return;
    }
    char code[32];
    std::snprintf(code, sizeof code, " (EGL error 0x%04X)", static_cast<unsigned>(eglGetError()));
    *error = what + code;
}

// Both sides are checked on their own, so 16384 x 1 passes and 16385 x 1 does not.
bool ValidSize(int32_t width, int32_t height) {
    return width >= 1 && width <= kMaxSurfaceSide && height >= 1 && height <= kMaxSurfaceSide;
}

// epoxy answers for the current context (30 means OpenGL 3.0, where framebuffer objects became
// core), so a context must be current on the calling thread.
bool FramebufferObjectsSupported() {
    return epoxy_gl_version() >= 30 || epoxy_has_gl_extension("GL_ARB_framebuffer_object");
}

// Pixel-store and binding state that would redirect or reshape a read-back; set to the
// defaults for one read and put back afterwards.
class PackStateGuard {
public:
    // Each value is saved before it is overwritten. The two capability flags are settled first
    // because querying a binding the context does not know would raise a GL error.
    PackStateGuard() {
        m_hasPackBuffer =
            epoxy_gl_version() >= 21 || epoxy_has_gl_extension("GL_ARB_pixel_buffer_object");
        m_hasReadFramebuffer = FramebufferObjectsSupported();
        for (size_t i = 0; i < kIntegerStates; ++i) {
            glGetIntegerv(kStates[i].name, &m_saved[i]);
            glPixelStorei(kStates[i].name, kStates[i].defaultValue);
        }
        if (m_hasPackBuffer) {
            glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &m_packBuffer);
            // With a pack buffer bound, glReadPixels would take the destination pointer as an
            // offset into that buffer instead of writing to memory.
            if (m_packBuffer)
                glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        }
        if (m_hasReadFramebuffer) {
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_readFramebuffer);
            if (m_readFramebuffer)
                glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        }
    }
    ~PackStateGuard() {
        // Put back even when it was 0, because ReadColour and ReadResolved bind other read
        // framebuffers while the guard lives. The pack buffer needs it only when the constructor
        // unbound one.
        if (m_hasReadFramebuffer)
            glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_readFramebuffer));
        if (m_hasPackBuffer && m_packBuffer)
            glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(m_packBuffer));
        for (size_t i = 0; i < kIntegerStates; ++i)
            glPixelStorei(kStates[i].name, m_saved[i]);
    }
    PackStateGuard(const PackStateGuard&) = delete;
    PackStateGuard& operator=(const PackStateGuard&) = delete;
    bool HasFramebufferObjects() const { return m_hasReadFramebuffer; }

private:
    struct State {
        GLenum name;
        GLint defaultValue;
    };
    static constexpr size_t kIntegerStates = 6;
    // Alignment 4 adds no padding to RGBA8 rows: a row of 3 pixels is 12 bytes, already a multiple
    // of 4. The rows therefore fill exactly the width * height * 4 bytes the callers provide.
    static constexpr State kStates[kIntegerStates] = {
        {GL_PACK_ALIGNMENT, 4},   {GL_PACK_ROW_LENGTH, 0}, {GL_PACK_SKIP_ROWS, 0},
        {GL_PACK_SKIP_PIXELS, 0}, {GL_PACK_SWAP_BYTES, 0}, {GL_PACK_LSB_FIRST, 0}};
    GLint m_saved[kIntegerStates] = {};
    bool m_hasPackBuffer = false;
    bool m_hasReadFramebuffer = false;
    GLint m_packBuffer = 0;
    GLint m_readFramebuffer = 0;
};

// Reading a multisampled buffer directly gives one sample per pixel on Mesa, not the averaged
// (antialiased) colour a viewer sees. The rectangle is resolved into a temporary
// single-sampled framebuffer by a blit and read from there; the draw binding, the
// renderbuffer binding and the scissor test (which would clip the blit) are put back.
void ReadResolved(GLuint source, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint8_t* out) {
    // The read binding is not saved here: the PackStateGuard in ReadColour holds it and restores
    // it after this returns.
    GLint drawFramebuffer = 0, renderbuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);

    GLuint resolved = 0, colour = 0;
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    // Storage is as large as the rectangle asked for, not the window, so a small read resolves
    // only its own pixels.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenFramebuffers(1, &resolved);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    if (scissor)
        glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    // Source and destination have the same size, which a blit from a multisampled framebuffer
    // requires. For x 10, y 20, width 30, height 40 the area (10,20)-(40,60) lands on
    // (0,0)-(30,40), hence the read below starts at 0, 0.
    glBlitFramebuffer(x, y, x + width, y + height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    // The temporary framebuffer is still the read binding here; deleting it makes that binding 0
    // until the caller's guard restores it.
    glDeleteFramebuffers(1, &resolved);
    glDeleteRenderbuffers(1, &colour);
}

// Reads the rectangle from a framebuffer (0: the current read surface), resolved when
// multisampled. The read binding is put back.
void ReadColour(GLuint source, bool multisampled, int32_t x, int32_t y, int32_t width,
                int32_t height, uint8_t* out) {
    // Lives until the function returns, so both ways of reading run with default pack state and
    // both get the read binding back.
    PackStateGuard guard;
    if (multisampled) {
        ReadResolved(source, x, y, width, height, out);
        return;
    }
    // Without framebuffer objects there is no binding to set, and glReadPixels takes the current
    // read surface.
    if (guard.HasFramebufferObjects())
        glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
}

// The current context, put back (or none left current) when it goes.
class CurrentContextGuard {
public:
    // Draw and read surfaces are saved separately because they may differ, as they do for a moment
    // inside ReadFrame.
    CurrentContextGuard()
        : m_display(eglGetCurrentDisplay()), m_context(eglGetCurrentContext()),
          m_draw(eglGetCurrentSurface(EGL_DRAW)), m_read(eglGetCurrentSurface(EGL_READ)) {}
    ~CurrentContextGuard() {
        // With no context current at the start there is nothing to go back to, so whatever was
        // made current in between is released.
        if (m_context != EGL_NO_CONTEXT)
            eglMakeCurrent(m_display, m_draw, m_read, m_context);
        else
            KRTGLDisplay::ReleaseCurrent();
    }
    CurrentContextGuard(const CurrentContextGuard&) = delete;
    CurrentContextGuard& operator=(const CurrentContextGuard&) = delete;

private:
    EGLDisplay m_display;
    EGLContext m_context;
    EGLSurface m_draw;
    EGLSurface m_read;
};

} // namespace

// Each handle is stored in the object as soon as it exists, so an early return destroys what was
// made so far through the destructor, which copes with a missing display or context.
std::unique_ptr<KRTGLContext> KRTGLContext::Create(const KRTGLSurfaceFormat& format,
                                                   std::string* error) {
    if (!ValidSize(format.width, format.height)) {
        SetError(error, "surface size out of range", false);
        return nullptr;
    }
    if (format.samples < 0) {
        SetError(error, "negative sample count", false);
        return nullptr;
    }
    std::unique_ptr<KRTGLContext> context(new KRTGLContext());
    context->m_display = KRTGLDisplay::Acquire(error);
    if (!context->m_display)
        return nullptr;
    EGLDisplay display = context->m_display->Handle();

    // A multisampled window draws into renderbuffers, so its context and surface are
    // single-sampled and the surface is only what the context is current on.
    int samples = 0;
    EGLConfig config = context->m_display->ChooseConfig(0, &samples);
    if (!config) {
        SetError(error, "no RGBA8, depth 24, stencil 8 pbuffer config for desktop OpenGL");
        return nullptr;
    }
    // Kept because the second surface and the surfaces made by Resize must be of the config the
    // context was created with, and QuerySurfaceLimits reads its limits.
    context->m_config = config;
    eglGetConfigAttrib(display, config, EGL_DEPTH_SIZE, &context->m_depthBits);
    eglGetConfigAttrib(display, config, EGL_STENCIL_SIZE, &context->m_stencilBits);

    const bool multisampled = format.samples > 0;
    EGLSurface surface = context->m_display->CreateSurface(
        config, multisampled ? 1 : format.width, multisampled ? 1 : format.height);
    if (surface == EGL_NO_SURFACE) {
        SetError(error, "eglCreatePbufferSurface failed");
        return nullptr;
    }
    context->m_surface = surface;
    context->m_width = format.width;
    context->m_height = format.height;

    // eglCreateContext makes a context for the API bound to the thread, and that is OpenGL ES
    // unless told otherwise.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        SetError(error, "desktop OpenGL is not available through EGL");
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext handle =
        eglCreateContext(display, config, context->m_display->RootContext(), attributes);
    if (handle == EGL_NO_CONTEXT) {
        SetError(error, "eglCreateContext (compatibility profile, shared) failed");
        return nullptr;
    }
    context->m_context = handle;
    KRTGLDriver::KeepMesaDriverLoaded();
    if (multisampled && !context->MakeSampleBuffers(format.samples, error))
        return nullptr;
    return context;
}

bool KRTGLContext::MakeSampleBuffers(int32_t samples, std::string* error) {
    // Declared before the buffers, so it is destroyed after them: when Make fails, the buffers go
    // while the new context is still current.
    const CurrentContextGuard current;
    if (!MakeContextCurrent()) {
        SetError(error, "eglMakeCurrent on a new window's surface failed");
        return false;
    }
    auto buffers = std::make_unique<KRTGLSampleBuffers>();
    if (!FramebufferObjectsSupported() || !buffers->Make(samples, m_width, m_height)) {
        SetError(error, "no multisampled framebuffer of " + std::to_string(m_width) + " x " +
                            std::to_string(m_height) + " with " + std::to_string(samples) +
                            " samples",
                 false);
        return false;
    }
    // As a context first made current on a surface gets it, the viewport and scissor box
    // cover the window (not the surface under it).
    glViewport(0, 0, m_width, m_height);
    glScissor(0, 0, m_width, m_height);
    // The count really obtained, which may differ from the one asked for. The read functions test
    // it to decide whether a resolve is needed.
    m_samples = buffers->Samples();
    m_sampleBuffers = std::move(buffers);
    return true;
}

bool KRTGLContext::QuerySurfaceLimits(KRTGLSurfaceLimits& limits, std::string* error) {
    // Destroyed after the probe: what was current is current again.
    const CurrentContextGuard current;
    std::unique_ptr<KRTGLContext> probe = Create(KRTGLSurfaceFormat{1, 1, 0}, error);
    if (!probe)
        return false;
    const EGLDisplay display = probe->m_display->Handle();
    // Zero stands for not stated, so an attribute query that fails leaves its limit out of the
    // minimum below.
    EGLint pbufferWidth = 0, pbufferHeight = 0, pbufferPixels = 0;
    eglGetConfigAttrib(display, probe->m_config, EGL_MAX_PBUFFER_WIDTH, &pbufferWidth);
    eglGetConfigAttrib(display, probe->m_config, EGL_MAX_PBUFFER_HEIGHT, &pbufferHeight);
    eglGetConfigAttrib(display, probe->m_config, EGL_MAX_PBUFFER_PIXELS, &pbufferPixels);
    GLint viewport[2] = {0, 0};
    GLint renderbuffer = 0;
    if (!probe->MakeCurrent()) {
        SetError(error, "eglMakeCurrent on a 1 x 1 surface failed");
        return false;
    }
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
    if (FramebufferObjectsSupported())
        glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    // A limit the device does not state (0 or less) limits nothing.
    limits.maxWidth = limits.maxHeight = kMaxSurfaceSide;
    // Each side ends as the smallest stated value. With a pbuffer limit of 8192, a viewport of
    // 16384 and no renderbuffer limit (0), the width goes from 16384 to 8192. The caller's limits
    // are written only once the probe has succeeded.
    const int32_t widths[] = {pbufferWidth, viewport[0], renderbuffer};
    const int32_t heights[] = {pbufferHeight, viewport[1], renderbuffer};
    for (const int32_t width : widths)
        if (width > 0)
            limits.maxWidth = std::min(limits.maxWidth, width);
    for (const int32_t height : heights)
        if (height > 0)
            limits.maxHeight = std::min(limits.maxHeight, height);
    limits.maxPixels = int64_t{limits.maxWidth} * limits.maxHeight;
    // The pixel limit can be tighter than the two sides together: 8192 x 8192 is 67108864 pixels,
    // but a stated 33554432 wins.
    if (pbufferPixels > 0)
        limits.maxPixels = std::min<int64_t>(limits.maxPixels, pbufferPixels);
    return true;
}

KRTGLContext::~KRTGLContext() {
    // Acquire failed in Create, so nothing else was made.
    if (!m_display)
        return;
    EGLDisplay display = m_display->Handle();
    // A window that owns no GL objects skips the switch of contexts.
    if (m_context && (m_presentedColour != 0 || m_sampleBuffers)) {
        // Renderbuffers are shared with every other context, framebuffers are this one's:
        // deleted here, with this context current, and whatever was current before is
        // current again.
        const CurrentContextGuard current;
        if (MakeContextCurrent()) {
            const GLuint framebuffer = m_presentedFramebuffer, colour = m_presentedColour;
            if (framebuffer != 0)
                glDeleteFramebuffers(1, &framebuffer);
            if (colour != 0)
                glDeleteRenderbuffers(1, &colour);
            if (m_sampleBuffers)
                m_sampleBuffers->Release();
        }
    }
    if (m_context) {
        // Asked after the guard above has gone, since it may have made this context current again.
        // EGL puts off destroying a context that is still current, so it is released first.
        if (IsCurrent())
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, m_context);
    }
    // Surfaces go after the context that drew on them. The second exists only once a
    // single-sampled window has presented.
    if (m_other)
        m_display->DestroySurface(m_config, m_other);
    m_display->DestroySurface(m_config, m_surface);
    // m_display goes last, with the members.
}

bool KRTGLContext::MakeContextCurrent() {
    // The API is the thread's, and nothing here binds another: bound once a thread (every call
    // into the EGL dispatch library is a system call, which it makes to notice a fork).
    thread_local bool openGlBound = false;
    // The flag is set only after a successful bind, so a failed one is tried again at the next
    // call on this thread.
    if (!openGlBound && !eglBindAPI(EGL_OPENGL_API))
        return false;
    openGlBound = true;
    return eglMakeCurrent(m_display->Handle(), m_surface, m_surface, m_context) == EGL_TRUE;
}

bool KRTGLContext::MakeCurrent() {
    if (!MakeContextCurrent())
        return false;
    // Passing the window's size on each call is what lets Resize merely record a new size while
    // the context is not current: the storage follows here.
    return !m_sampleBuffers || m_sampleBuffers->Bind(m_drawnBuffer, m_width, m_height);
}

bool KRTGLContext::IsCurrent() const {
    // Without the null test, an object with no context would count as current on a thread that has
    // none, since both handles would be null.
    return m_context && eglGetCurrentContext() == m_context;
}

bool KRTGLContext::IsAnyContextCurrent() {
    return eglGetCurrentContext() != EGL_NO_CONTEXT;
}

bool KRTGLContext::ReleaseCurrent() {
    return KRTGLDisplay::ReleaseCurrent();
}

bool KRTGLContext::Flush() {
    if (!IsCurrent())
        return false;
    glFlush();
    return true;
}

bool KRTGLContext::SetSwapInterval(int32_t interval) {
    m_swapInterval = interval;
    return true;
}

bool KRTGLContext::MakeRoomToRead(int32_t x, int32_t y, int32_t width, int32_t height,
                                  std::vector<uint8_t>& rgba) {
    // Emptied before the checks, so a refused read does not leave an earlier picture in the
    // caller's vector.
    rgba.clear();
    if (!IsCurrent())
        return false;
    // Summed in 64 bits: x 2147483647 with width 1 gives 2147483648 and is refused, where a 32-bit
    // sum would overflow.
    const int64_t right = int64_t{x} + width;
    const int64_t top = int64_t{y} + height;
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || right > m_width || top > m_height)
        return false;
    rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
    return true;
}

// Reads the frame in progress with its alpha as blending left it, unlike ReadFrame.
bool KRTGLContext::ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height,
                              std::vector<uint8_t>& rgba) {
    if (!MakeRoomToRead(x, y, width, height, rgba))
        return false;
    ReadColour(DrawnFramebuffer(), m_samples > 0, x, y, width, height, rgba.data());
    return true;
}

uint32_t KRTGLContext::DrawnFramebuffer() const {
    return m_sampleBuffers ? m_sampleBuffers->Framebuffer(m_drawnBuffer) : 0;
}

bool KRTGLContext::HasOtherSurface() {
    // A failed creation leaves the pointer null, so the next presentation tries again.
    if (!m_other)
        m_other = m_display->CreateSurface(m_config, m_width, m_height);
    return m_other != nullptr;
}

bool KRTGLContext::BeginFrame() {
    if (m_sampleBuffers)
        return BeginMultisampledFrame();
    // With surfaces A and B: Present makes A the picture, the swap here moves drawing to B, and
    // the next Present makes B the picture. A second BeginFrame without a Present finds the
    // picture elsewhere and does not swap, so it goes on in the same buffer.
    if (m_picture != nullptr && m_picture == m_surface && m_other != nullptr)
        std::swap(m_surface, m_other);
    return MakeCurrent();
}

bool KRTGLContext::BeginMultisampledFrame() {
    if (!MakeCurrent())
        return false;
    // The buffer drawn into is free: nothing was presented yet, or this frame was already begun.
    if (m_pictureBuffer != m_drawnBuffer)
        return true;
    // A picture already resolved apart needs its buffer no more.
    if (!PictureKeptApart()) {
        // The indices are 0 and 1, so this gives the one not drawn into.
        const int other = 1 - m_drawnBuffer;
        if (m_sampleBuffers->Bind(other, m_width, m_height)) {
            // Moved only after the other buffer is bound; on failure drawing and picture keep
            // their indices.
            m_drawnBuffer = other;
            return true;
        }
        // Without room for a second buffer the picture is resolved apart, once.
        if (!m_sampleBuffers->Bind(m_drawnBuffer, m_width, m_height))
            return false;
        KeepPictureApart(m_sampleBuffers->Framebuffer(m_drawnBuffer));
    }
    // From here ReadFrame finds the picture by its stamp, and drawing goes on in the buffer that
    // held it.
    m_pictureBuffer = -1;
    return true;
}

bool KRTGLContext::Present() {
    if (!IsCurrent())
        return false;
    // Raised before anything is kept, because KeepPictureApart stamps its copy with this count.
    // Raising it also outdates an earlier copy: one stamped 3 no longer matches once the count is
    // 4.
    ++m_presentCount;
    if (m_sampleBuffers) {
        m_pictureBuffer = m_drawnBuffer;
    } else if (HasOtherSurface()) {
        // The next frame draws into the other surface.
        m_picture = m_surface;
    } else {
        // With no picture surface BeginFrame does not swap, and ReadFrame uses the copy if one was
        // made.
        m_picture = nullptr;
        // Without framebuffer objects the surface drawn into is the picture.
        if (FramebufferObjectsSupported())
            KeepPictureApart(0);
    }
    return true;
}

bool KRTGLContext::PictureKeptApart() const {
    // The test for 0 matters before the first presentation, when both numbers are 0 and would
    // otherwise match.
    return m_keptPresent != 0 && m_keptPresent == m_presentCount;
}

void KRTGLContext::KeepPictureApart(uint32_t framebuffer) {
    GLint drawFramebuffer = 0, readFramebuffer = 0, renderbuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // The storage is reused from picture to picture and made again only when the window's size has
    // changed; the framebuffer and renderbuffer names are then kept.
    if (m_presentedColour == 0 || m_presentedWidth != m_width || m_presentedHeight != m_height) {
        GLuint kept = m_presentedFramebuffer, colour = m_presentedColour;
        if (kept == 0)
            glGenFramebuffers(1, &kept);
        if (colour == 0)
            glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_width, m_height);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, kept);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  colour);
        m_presentedFramebuffer = kept;
        m_presentedColour = colour;
        m_presentedWidth = m_width;
        m_presentedHeight = m_height;
    }
    if (scissor)
        glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_presentedFramebuffer);
    // Both rectangles cover the whole window at equal size, so a multisampled source is resolved
    // and a single-sampled one copied unscaled.
    glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    // The caller may be about to draw: BeginMultisampledFrame relies on its drawn buffer still
    // being bound after this.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    m_keptPresent = m_presentCount;
}

bool KRTGLContext::ReadFrame(int32_t x, int32_t y, int32_t width, int32_t height,
                             std::vector<uint8_t>& rgba) {
    if (!MakeRoomToRead(x, y, width, height, rgba))
        return false;
    // A multisampled picture is resolved when it is first shown.
    if (!PictureKeptApart() && m_sampleBuffers && m_pictureBuffer >= 0)
        KeepPictureApart(m_sampleBuffers->Framebuffer(m_pictureBuffer));
    // The copy comes first, since after a resolve the picture's own buffer may already hold a
    // newer frame.
    if (PictureKeptApart()) {
        ReadColour(m_presentedFramebuffer, false, x, y, width, height, rgba.data());
    } else if (m_picture != nullptr && m_picture != m_surface) {
        // The picture is read from its own surface while drawing stays where it is.
        const EGLDisplay display = m_display->Handle();
        // Only the read surface changes, and framebuffer 0 is read from that surface. The draw
        // surface stays, so the frame in progress is not disturbed.
        if (!eglMakeCurrent(display, m_surface, m_picture, m_context)) {
            rgba.clear();
            return false;
        }
        ReadColour(0, false, x, y, width, height, rgba.data());
        // Later reads of the drawn surface rely on draw and read being the same again, so a
        // failure here drops the pixels and answers false.
        if (!eglMakeCurrent(display, m_surface, m_surface, m_context)) {
            rgba.clear();
            return false;
        }
    } else {
        // Reached when no picture is held anywhere, such as before the first presentation or after
        // a resize.
        ReadColour(DrawnFramebuffer(), m_samples > 0, x, y, width, height, rgba.data());
    }
    // Every fourth byte from the fourth is alpha: 3, 7, 11 and so on.
    for (size_t alpha = 3; alpha < rgba.size(); alpha += 4)
        rgba[alpha] = 255;
    return true;
}

bool KRTGLContext::Resize(int32_t width, int32_t height, std::string* error) {
    if (!ValidSize(width, height)) {
        SetError(error, "surface size out of range", false);
        return false;
    }
    // Nothing is rebuilt for an unchanged size, so the presented picture survives such a call.
    if (width == m_width && height == m_height)
        return true;
    if (m_sampleBuffers) {
        if (!ResizeSampleBuffers(width, height, error))
            return false;
    } else {
        EGLDisplay display = m_display->Handle();
        // The new surface is made while the old one is still in use, so the failures below can
        // return with the window as it was.
        EGLSurface surface = m_display->CreateSurface(m_config, width, height);
        if (surface == EGL_NO_SURFACE) {
            SetError(error, "eglCreatePbufferSurface failed");
            return false;
        }
        if (IsCurrent() && !eglMakeCurrent(display, surface, surface, m_context)) {
            SetError(error, "eglMakeCurrent on the resized surface failed");
            m_display->DestroySurface(m_config, surface);
            return false;
        }
        // The context has left the old surface by now if it was current here. The second surface
        // has the old size too; the next presentation makes a new one.
        m_display->DestroySurface(m_config, m_surface);
        if (m_other)
            m_display->DestroySurface(m_config, m_other);
        m_surface = surface;
        m_other = nullptr;
        m_picture = nullptr;
        m_width = width;
        m_height = height;
    }
    // The copy kept apart has the old size, so its stamp is cleared and ReadFrame will not use it.
    // Its storage is made anew when next needed.
    m_keptPresent = 0;
    return true;
}

bool KRTGLContext::ResizeSampleBuffers(int32_t width, int32_t height, std::string* error) {
    // Not current here: the buffers take the size when the context is next made current.
    if (IsCurrent() && !m_sampleBuffers->Bind(m_drawnBuffer, width, height)) {
        // The failed try may have touched the buffer, so it is bound again at the size that stays
        // in use; the members still hold the old size.
        m_sampleBuffers->Bind(m_drawnBuffer, m_width, m_height);
        SetError(error, "no multisampled framebuffer of " + std::to_string(width) + " x " +
                            std::to_string(height),
                 false);
        return false;
    }
    m_width = width;
    m_height = height;
    // The picture's buffer is of the old size, so it is forgotten; the index drawn into stays as
    // it is.
    m_pictureBuffer = -1;
    return true;
}
