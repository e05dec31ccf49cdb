#include "KRTGLContext.h"

#include "KRTGLDisplay.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {
constexpr int32_t kMaxSurfaceSide = 16384;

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

bool ValidSize(int32_t width, int32_t height) {
    return width >= 1 && width <= kMaxSurfaceSide && height >= 1 && height <= kMaxSurfaceSide;
}

bool FramebufferObjectsSupported() {
    return epoxy_gl_version() >= 30 || epoxy_has_gl_extension("GL_ARB_framebuffer_object");
}

// Pixel-store and binding state that would redirect or reshape a read-back; set to the
// defaults for one read and put back afterwards.
class PackStateGuard {
public:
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
        if (m_hasReadFramebuffer && m_readFramebuffer)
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
    static constexpr State kStates[kIntegerStates] = {
        {GL_PACK_ALIGNMENT, 4},   {GL_PACK_ROW_LENGTH, 0}, {GL_PACK_SKIP_ROWS, 0},
        {GL_PACK_SKIP_PIXELS, 0}, {GL_PACK_SWAP_BYTES, 0}, {GL_PACK_LSB_FIRST, 0}};
    GLint m_saved[kIntegerStates] = {};
    bool m_hasPackBuffer = false;
    bool m_hasReadFramebuffer = false;
    GLint m_packBuffer = 0;
    GLint m_readFramebuffer = 0;
};

// Reading a multisampled window surface directly gives one sample per pixel on Mesa, not the
// averaged (antialiased) colour a viewer sees. The rectangle is resolved into a temporary
// single-sampled framebuffer by a blit and read from there; the draw binding, the
// renderbuffer binding and the scissor test (which would clip the blit) are put back.
void ReadResolved(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* out) {
    GLint drawFramebuffer = 0, renderbuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);

    GLuint resolved = 0, colour = 0;
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenFramebuffers(1, &resolved);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    if (scissor)
        glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBlitFramebuffer(x, y, x + width, y + height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);

    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    glDeleteFramebuffers(1, &resolved);
    glDeleteRenderbuffers(1, &colour);
}

// Reads the rectangle from the current read surface, resolved when multisampled.
void ReadColour(bool multisampled, int32_t x, int32_t y, int32_t width, int32_t height,
                uint8_t* out) {
    PackStateGuard guard;
    if (multisampled && guard.HasFramebufferObjects())
        ReadResolved(x, y, width, height, out);
    else
        glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
}

} // namespace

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

    int samples = 0;
    EGLConfig config = context->m_display->ChooseConfig(format.samples, &samples);
    if (!config) {
        SetError(error, "no RGBA8, depth 24, stencil 8 pbuffer config for desktop OpenGL");
        return nullptr;
    }
    context->m_config = config;
    context->m_samples = samples;
    eglGetConfigAttrib(display, config, EGL_DEPTH_SIZE, &context->m_depthBits);
    eglGetConfigAttrib(display, config, EGL_STENCIL_SIZE, &context->m_stencilBits);

    EGLSurface surface = context->m_display->CreateSurface(config, format.width, format.height);
    if (surface == EGL_NO_SURFACE) {
        SetError(error, "eglCreatePbufferSurface failed");
        return nullptr;
    }
    context->m_surface = surface;
    context->m_width = format.width;
    context->m_height = format.height;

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
    return context;
}

bool KRTGLContext::QuerySurfaceLimits(KRTGLSurfaceLimits& limits, std::string* error) {
    const EGLDisplay oldDisplay = eglGetCurrentDisplay();
    const EGLContext oldContext = eglGetCurrentContext();
    const EGLSurface oldDraw = eglGetCurrentSurface(EGL_DRAW);
    const EGLSurface oldRead = eglGetCurrentSurface(EGL_READ);
    std::unique_ptr<KRTGLContext> probe = Create(KRTGLSurfaceFormat{1, 1, 0}, error);
    if (!probe)
        return false;
    const EGLDisplay display = probe->m_display->Handle();
    EGLint pbufferWidth = 0, pbufferHeight = 0, pbufferPixels = 0;
    eglGetConfigAttrib(display, probe->m_config, EGL_MAX_PBUFFER_WIDTH, &pbufferWidth);
    eglGetConfigAttrib(display, probe->m_config, EGL_MAX_PBUFFER_HEIGHT, &pbufferHeight);
    eglGetConfigAttrib(display, probe->m_config, EGL_MAX_PBUFFER_PIXELS, &pbufferPixels);
    GLint viewport[2] = {0, 0};
    GLint renderbuffer = 0;
    const bool current = probe->MakeCurrent();
    if (current) {
        glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
        if (FramebufferObjectsSupported())
            glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
    }
    if (oldContext != EGL_NO_CONTEXT)
        eglMakeCurrent(oldDisplay, oldDraw, oldRead, oldContext);
    else
        ReleaseCurrent();
    if (!current) {
        SetError(error, "eglMakeCurrent on a 1 x 1 surface failed");
        return false;
    }
    // A limit the device does not state (0 or less) limits nothing.
    limits.maxWidth = limits.maxHeight = kMaxSurfaceSide;
    const int32_t widths[] = {pbufferWidth, viewport[0], renderbuffer};
    const int32_t heights[] = {pbufferHeight, viewport[1], renderbuffer};
    for (const int32_t width : widths)
        if (width > 0)
            limits.maxWidth = std::min(limits.maxWidth, width);
    for (const int32_t height : heights)
        if (height > 0)
            limits.maxHeight = std::min(limits.maxHeight, height);
    limits.maxPixels = int64_t{limits.maxWidth} * limits.maxHeight;
    if (pbufferPixels > 0)
        limits.maxPixels = std::min<int64_t>(limits.maxPixels, pbufferPixels);
    return true;
}

KRTGLContext::~KRTGLContext() {
    if (!m_display)
        return;
    EGLDisplay display = m_display->Handle();
    if (m_context && m_presentedColour != 0) {
        // The picture's renderbuffer is shared with every other context: deleted here, with
        // this context current, and whatever was current before is current again.
        const EGLDisplay oldDisplay = eglGetCurrentDisplay();
        const EGLContext oldContext = eglGetCurrentContext();
        const EGLSurface oldDraw = eglGetCurrentSurface(EGL_DRAW);
        const EGLSurface oldRead = eglGetCurrentSurface(EGL_READ);
        if (MakeCurrent()) {
            const GLuint framebuffer = m_presentedFramebuffer, colour = m_presentedColour;
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteRenderbuffers(1, &colour);
        }
        if (oldContext != EGL_NO_CONTEXT && oldContext != m_context)
            eglMakeCurrent(oldDisplay, oldDraw, oldRead, oldContext);
    }
    if (m_context) {
        if (IsCurrent())
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, m_context);
    }
    if (m_other)
        m_display->DestroySurface(m_config, m_other);
    m_display->DestroySurface(m_config, m_surface);
    // m_display goes last, with the members.
}

bool KRTGLContext::MakeCurrent() {
    // The API is the thread's, and nothing here binds another: bound once a thread (every call
    // into the EGL dispatch library is a system call, which it makes to notice a fork).
    thread_local bool openGlBound = false;
    if (!openGlBound && !eglBindAPI(EGL_OPENGL_API))
        return false;
    openGlBound = true;
    return eglMakeCurrent(m_display->Handle(), m_surface, m_surface, m_context) == EGL_TRUE;
}

bool KRTGLContext::IsCurrent() const {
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
    rgba.clear();
    if (!IsCurrent())
        return false;
    const int64_t right = int64_t{x} + width;
    const int64_t top = int64_t{y} + height;
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || right > m_width || top > m_height)
        return false;
    rgba.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
    return true;
}

bool KRTGLContext::ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height,
                              std::vector<uint8_t>& rgba) {
    if (!MakeRoomToRead(x, y, width, height, rgba))
        return false;
    ReadColour(m_samples > 0, x, y, width, height, rgba.data());
    return true;
}

bool KRTGLContext::HasOtherSurface() {
    if (m_samples > 0)
        return false;
    if (!m_other)
        m_other = m_display->CreateSurface(m_config, m_width, m_height);
    return m_other != nullptr;
}

bool KRTGLContext::BeginFrame() {
    if (m_picture != nullptr && m_picture == m_surface && m_other != nullptr)
        std::swap(m_surface, m_other);
    return MakeCurrent();
}

bool KRTGLContext::Present() {
    if (!IsCurrent())
        return false;
    if (HasOtherSurface()) {
        // The next frame draws into the other surface.
        m_picture = m_surface;
    } else {
        m_picture = nullptr;
        // Without framebuffer objects the surface drawn into is the picture.
        if (FramebufferObjectsSupported())
            KeepPictureApart();
    }
    ++m_presentCount;
    return true;
}

void KRTGLContext::KeepPictureApart() {
    GLint drawFramebuffer = 0, readFramebuffer = 0, renderbuffer = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    if (m_presentedColour == 0 || m_presentedWidth != m_width || m_presentedHeight != m_height) {
        GLuint framebuffer = m_presentedFramebuffer, colour = m_presentedColour;
        if (framebuffer == 0)
            glGenFramebuffers(1, &framebuffer);
        if (colour == 0)
            glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, m_width, m_height);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  colour);
        m_presentedFramebuffer = framebuffer;
        m_presentedColour = colour;
        m_presentedWidth = m_width;
        m_presentedHeight = m_height;
    }
    if (scissor)
        glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_presentedFramebuffer);
    glBlitFramebuffer(0, 0, m_width, m_height, 0, 0, m_width, m_height, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFramebuffer));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFramebuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
}

bool KRTGLContext::ReadFrame(int32_t x, int32_t y, int32_t width, int32_t height,
                             std::vector<uint8_t>& rgba) {
    const bool keptApart = m_picture == nullptr && m_presentedColour != 0 &&
                           m_presentedWidth == m_width && m_presentedHeight == m_height;
    if (m_picture != nullptr && m_picture != m_surface) {
        // The picture is read from its own surface while drawing stays where it is.
        if (!MakeRoomToRead(x, y, width, height, rgba))
            return false;
        const EGLDisplay display = m_display->Handle();
        if (!eglMakeCurrent(display, m_surface, m_picture, m_context)) {
            rgba.clear();
            return false;
        }
        ReadColour(false, x, y, width, height, rgba.data());
        if (!eglMakeCurrent(display, m_surface, m_surface, m_context)) {
            rgba.clear();
            return false;
        }
    } else if (!keptApart) {
        if (!ReadPixels(x, y, width, height, rgba))
            return false;
    } else {
        if (!MakeRoomToRead(x, y, width, height, rgba))
            return false;
        PackStateGuard guard;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_presentedFramebuffer);
        glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0); // the guard puts its own binding back
    }
    for (size_t alpha = 3; alpha < rgba.size(); alpha += 4)
        rgba[alpha] = 255;
    return true;
}

bool KRTGLContext::Resize(int32_t width, int32_t height, std::string* error) {
    if (!ValidSize(width, height)) {
        SetError(error, "surface size out of range", false);
        return false;
    }
    if (width == m_width && height == m_height)
        return true;
    EGLDisplay display = m_display->Handle();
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
    m_display->DestroySurface(m_config, m_surface);
    if (m_other)
        m_display->DestroySurface(m_config, m_other);
    m_surface = surface;
    m_other = nullptr;
    m_picture = nullptr;
    m_width = width;
    m_height = height;
    return true;
}
