#include "EglTestContext.h"

#include <epoxy/egl.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace quelm::test {

namespace {
// The surfaceless display is one per process; it is terminated when the last context goes.
std::mutex g_displayMutex;
int g_displayUsers = 0;

// Drawing makes Mesa's driver keep allocations for the life of the process. The driver is
// unloaded when the last display goes, after which the leak check can no longer tell those
// allocations apart from ours; a driver that stays loaded keeps them recognisable.
void KeepMesaDriverLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.ends_with("_dri.so"))
                dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

std::string EglErrorText() {
    char text[32];
    std::snprintf(text, sizeof text, "EGL error 0x%04X", static_cast<unsigned>(eglGetError()));
    return text;
}
} // namespace

EglTestContext::EglTestContext(int width, int height) : m_width(width), m_height(height) {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        Fail("EGL_MESA_platform_surfaceless is not available");
        return;
    }
    EGLDisplay display =
        eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        Fail("no surfaceless EGL display");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_displayMutex);
        EGLint major = 0, minor = 0;
        if (!eglInitialize(display, &major, &minor)) {
            Fail("eglInitialize failed");
            return;
        }
        ++g_displayUsers;
    }
    m_display = display;

    if (!eglBindAPI(EGL_OPENGL_API)) {
        Fail("desktop OpenGL is not available through EGL");
        return;
    }
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_DEPTH_SIZE,
                                       24,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configCount) || configCount < 1) {
        Fail("no RGBA8 + depth24 pbuffer config for desktop OpenGL");
        return;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    m_surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (m_surface == EGL_NO_SURFACE) {
        m_surface = nullptr;
        Fail("eglCreatePbufferSurface failed");
        return;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                        EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    m_context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (m_context == EGL_NO_CONTEXT) {
        m_context = nullptr;
        Fail("eglCreateContext (compatibility profile) failed");
        return;
    }
    if (!eglMakeCurrent(display, m_surface, m_surface, m_context)) {
        Fail("eglMakeCurrent failed");
        return;
    }
    m_current = true;
    KeepMesaDriverLoaded();
}

EglTestContext::~EglTestContext() {
    if (!m_display)
        return;
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_context)
        eglDestroyContext(m_display, m_context);
    if (m_surface)
        eglDestroySurface(m_display, m_surface);
    std::lock_guard<std::mutex> lock(g_displayMutex);
    if (--g_displayUsers == 0) {
        eglTerminate(m_display);
        eglReleaseThread();
    }
}

void EglTestContext::Fail(const std::string& what) {
    m_error = what + " (" + EglErrorText() + ")";
}

} // namespace quelm::test
