/*
 * Builds and binds the multisampled framebuffers, all sharing one depth-stencil buffer. Make has
 * to come first: it settles the sample count and makes colour buffer 0. Bind then resizes, makes
 * or rechecks what the wanted buffer needs before binding it, and Release returns the object to
 * its unmade state.
 */
#include "KRTGLSampleBuffers.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace {

// The renderbuffer and framebuffer bindings, put back when it goes.
class BindingsGuard {
public:
    BindingsGuard() {
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &m_renderbuffer);
        // Drawing and reading are saved apart because binding GL_FRAMEBUFFER, as the code below
        // does, sets both.
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_read);
    }
    ~BindingsGuard() {
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(m_renderbuffer));
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(m_draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(m_read));
    }
    BindingsGuard(const BindingsGuard&) = delete;
    BindingsGuard& operator=(const BindingsGuard&) = delete;

private:
    GLint m_renderbuffer = 0;
    GLint m_draw = 0;
    GLint m_read = 0;
};

// Replaces the renderbuffer's storage, so its old contents are lost, and leaves it bound.
void Store(GLuint renderbuffer, GLsizei samples, GLenum format, int32_t width, int32_t height) {
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
}

bool Complete(GLuint framebuffer) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

} // namespace

bool KRTGLSampleBuffers::Make(int32_t samples, int32_t width, int32_t height) {
    GLint most = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &most);
    if (samples < 1 || most < 1)
        return false;
    // Asking 16 where the device allows 8 asks for 8. The device may still give more than asked,
    // so Make reads the real count back.
    m_asked = std::min(samples, most);
    m_width = width;
    m_height = height;
    const BindingsGuard guard;
    GLuint depthStencil = 0;
    glGenRenderbuffers(1, &depthStencil);
    // Set before MakeColour, which attaches this buffer to the framebuffer it builds.
    m_depthStencil = depthStencil;
    Store(depthStencil, m_asked, GL_DEPTH24_STENCIL8, width, height);
    GLint real = 0;
    if (MakeColour(0)) {
        // MakeColour's own guard has put the previous renderbuffer back, so the colour buffer is
        // bound again for the query.
        glBindRenderbuffer(GL_RENDERBUFFER, m_colours[0]);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &real);
    }
    // real is still 0 if MakeColour failed, so this one test covers that case too.
    if (real < 1) {
        Release();
        return false;
    }
    m_samples = real;
    return true;
}

bool KRTGLSampleBuffers::MakeColour(int index) {
    const BindingsGuard guard;
    GLuint colour = 0, framebuffer = 0;
    glGenRenderbuffers(1, &colour);
    Store(colour, m_asked, GL_RGBA8, m_width, m_height);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              m_depthStencil);
    // On failure the slots stay 0, so a later Bind of this index tries again.
    if (!Complete(framebuffer)) {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteRenderbuffers(1, &colour);
        return false;
    }
    m_colours[index] = colour;
    m_framebuffers[index] = framebuffer;
    m_checked[index] = true;
    return true;
}

void KRTGLSampleBuffers::Resize(int32_t width, int32_t height) {
    const BindingsGuard guard;
    m_width = width;
    m_height = height;
    Store(m_depthStencil, m_asked, GL_DEPTH24_STENCIL8, width, height);
    // New storage keeps the renderbuffers attached, so the framebuffers need no rebuilding. A
    // colour buffer not yet made is skipped and takes the new size from m_width and m_height when
    // MakeColour runs.
    for (int index = 0; index < 2; ++index) {
        if (m_colours[index] != 0)
            Store(m_colours[index], m_asked, GL_RGBA8, width, height);
        m_checked[index] = false;
    }
}

bool KRTGLSampleBuffers::Bind(int index, int32_t width, int32_t height) {
    if (m_depthStencil == 0)
        return false;
    // Comes before MakeColour, which uses the stored size. Going from 800 x 600 to 1024 x 768
    // clears both flags, so the other buffer is still rechecked at its own next Bind, though the
    // size then matches.
    if (width != m_width || height != m_height)
        Resize(width, height);
    if (m_framebuffers[index] == 0 && !MakeColour(index))
        return false;
    if (!m_checked[index]) {
        // Storage the device could not give leaves the framebuffer incomplete.
        if (!Complete(m_framebuffers[index]))
            return false;
        m_checked[index] = true;
    }
    // Needed on every path: MakeColour restores the earlier binding, and a buffer already checked
    // skips Complete.
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffers[index]);
    return true;
}

void KRTGLSampleBuffers::Release() {
    for (int index = 0; index < 2; ++index) {
        const GLuint framebuffer = m_framebuffers[index], colour = m_colours[index];
        if (framebuffer != 0)
            glDeleteFramebuffers(1, &framebuffer);
        if (colour != 0)
            glDeleteRenderbuffers(1, &colour);
        // Zeroed names make a repeated Release do nothing, and the zero depth-stencil name below
        // makes Bind return false until the next Make.
        m_framebuffers[index] = m_colours[index] = 0;
        m_checked[index] = false;
    }
    const GLuint depthStencil = m_depthStencil;
    if (depthStencil != 0)
        glDeleteRenderbuffers(1, &depthStencil);
    m_depthStencil = 0;
    m_samples = 0;
}
