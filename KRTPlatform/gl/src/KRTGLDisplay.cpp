/*
 * Opens one surfaceless EGL display with a desktop OpenGL root context for all holders, and makes
 * pbuffers on it. Acquire hands out the live object or runs Open on a new one; when the last
 * holder lets go, the destructor destroys the root context but leaves the EGL display initialised.
 * CreateSurface and DestroySurface also take a per-config keeper context over multisampled
 * surfaces, then give the thread back what it had current. g_displayMutex guards opening and
 * closing, g_keepersLock the keepers, and no path here holds both.
 */
#include "KRTGLDisplay.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {
// The holders' display object, made anew (with a new root context) after the last one went.
std::mutex g_displayMutex;
std::weak_ptr<KRTGLDisplay> g_display;
// The surfaceless EGL display, initialised once (under g_displayMutex) and never terminated.
EGLDisplay g_eglDisplay = EGL_NO_DISPLAY;

// A context that keeps Mesa's state of the multisampled pbuffers of one config, with a 1 x 1
// pbuffer to go back to (see KRTGLDisplay::CreateSurface). Made on first use, kept for good.
struct Keeper {
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface parking = EGL_NO_SURFACE;
};
std::mutex g_keepersLock;
std::map<EGLConfig, Keeper> g_keepers;

// eglGetError also resets the code it returns, so this has to run straight after the EGL call that
// failed. A failed eglInitialize may read "eglInitialize failed (EGL error 0x3001)".
void SetError(std::string* error, const char* what) {
    if (!error)
        return;
    char code[32];
    std::snprintf(code, sizeof code, " (EGL error 0x%04X)", static_cast<unsigned>(eglGetError()));
    *error = std::string(what) + code;
}

// A failed query gives -1, which matches none of the sizes ChooseConfig compares with and counts
// as single-sampled wherever EGL_SAMPLES is tested for <= 0.
EGLint ConfigAttribute(EGLDisplay display, EGLConfig config, EGLint attribute) {
    EGLint value = 0;
    if (!eglGetConfigAttrib(display, config, attribute, &value))
        return -1;
    return value;
}
} // namespace

std::shared_ptr<KRTGLDisplay> KRTGLDisplay::Acquire(std::string* error) {
    // Declared before the lock: a display that failed to open is destroyed after the lock is
    // released, since its destructor takes the lock too.
    std::shared_ptr<KRTGLDisplay> display;
    std::lock_guard<std::mutex> lock(g_displayMutex);
    // The weak pointer gives null once the last holder has gone, even while that object's
    // destructor still waits for the mutex. The new object gets its own root context, and the old
    // one's Close destroys only its own.
    if (auto existing = g_display.lock())
        return existing;
    display.reset(new KRTGLDisplay());
    if (!display->Open(error)) {
        // Clears m_display while the mutex is held, so that the Close in the destructor returns at
        // once.
        display->Close();
        return nullptr;
    }
    // Published only after Open succeeded, so the next caller after a failure starts again with a
    // fresh object.
    g_display = display;
    return display;
}

bool KRTGLDisplay::Open(std::string* error) {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        SetError(error, "EGL_MESA_platform_surfaceless is not available");
        return false;
    }
    if (g_eglDisplay == EGL_NO_DISPLAY) {
        EGLDisplay display =
            eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY) {
            SetError(error, "no surfaceless EGL display");
            return false;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(display, &major, &minor)) {
            SetError(error, "eglInitialize failed");
            return false;
        }
        // Stored only once eglInitialize has succeeded, so a failure leaves EGL_NO_DISPLAY and the
        // next Open tries again.
        g_eglDisplay = display;
    }
    EGLDisplay display = g_eglDisplay;
    m_display = display;

    // eglCreateContext makes a context for the API bound on the calling thread, which is OpenGL ES
    // until changed.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        SetError(error, "desktop OpenGL is not available through EGL");
        return false;
    }
    int samples = 0;
    // Asking for 0 samples accepts only a single-sampled config; multisampled ones alone would
    // make Open fail.
    EGLConfig config = ChooseConfig(0, &samples);
    if (!config) {
        SetError(error, "no RGBA8, depth 24, stencil 8 pbuffer config for desktop OpenGL");
        return false;
    }
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    EGLContext root = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    if (root == EGL_NO_CONTEXT) {
        SetError(error, "eglCreateContext (compatibility profile) failed");
        return false;
    }
    m_rootContext = root;
    return true;
}

KRTGLDisplay::~KRTGLDisplay() {
    std::lock_guard<std::mutex> lock(g_displayMutex);
    Close();
}

// Both callers hold g_displayMutex. A null m_display means never opened or already closed, so a
// repeated call does nothing.
void KRTGLDisplay::Close() {
    if (!m_display)
        return;
    if (m_rootContext) {
        // EGL puts off destroying a context that is still current, so this thread lets go of it
        // first. If it is current on another thread, it lives on until that thread releases it.
        if (eglGetCurrentContext() == m_rootContext)
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_rootContext);
        m_rootContext = nullptr;
    }
    m_display = nullptr;
}

bool KRTGLDisplay::MakeRootCurrent() {
    // The API binding belongs to the thread, so the one made in Open does not cover a caller on
    // another thread.
    if (!eglBindAPI(EGL_OPENGL_API))
        return false;
    return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_rootContext) == EGL_TRUE;
}

bool KRTGLDisplay::ReleaseCurrent() {
    // Works on whatever display the thread has current rather than on m_display, so it releases
    // any context of the bound API, not just the root. With nothing current there is nothing to
    // do, which counts as success.
    EGLDisplay display = eglGetCurrentDisplay();
    if (display == EGL_NO_DISPLAY)
        return true;
    return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
}

namespace {

// The config's keeper, made on first use; nullptr for a single-sampled config, which needs
// none, or when EGL refuses one (its surfaces then go without). With g_keepersLock held.
const Keeper* KeeperOf(EGLDisplay display, EGLConfig config) {
    if (ConfigAttribute(display, config, EGL_SAMPLES) <= 0)
        return nullptr;
    const auto known = g_keepers.find(config);
    if (known != g_keepers.end())
        return &known->second;
    const EGLint one[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
    // A refusal here or below is not remembered in g_keepers, so the next surface of this config
    // tries again.
    EGLSurface parking = eglCreatePbufferSurface(display, config, one);
    if (parking == EGL_NO_SURFACE)
        return nullptr;
    // Its own objects only: the root contexts come and go, the keeper stays.
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        eglDestroySurface(display, parking);
        return nullptr;
    }
    // std::map never moves its elements, so the pointer stays good when keepers of other configs
    // are added later.
    return &(g_keepers[config] = Keeper{context, parking});
}

// Makes the keeper current on the surface (when there is one) and then on its parking
// pbuffer (drawing there when asked), and gives the calling thread its current context back.
void Visit(EGLDisplay display, const Keeper& keeper, EGLSurface surface, bool draw) {
    // Read before the first eglMakeCurrent below, which replaces all four.
    const EGLDisplay oldDisplay = eglGetCurrentDisplay();
    const EGLContext oldContext = eglGetCurrentContext();
    const EGLSurface oldDraw = eglGetCurrentSurface(EGL_DRAW);
    const EGLSurface oldRead = eglGetCurrentSurface(EGL_READ);
    if (!eglBindAPI(EGL_OPENGL_API))
        return;
    if (surface != EGL_NO_SURFACE)
        eglMakeCurrent(display, surface, surface, keeper.context);
    // Moving to the parking pbuffer takes the keeper off the caller's surface. The clear runs only
    // if that worked, as it would otherwise land in whatever is current; glFinish waits until it
    // is done.
    if (eglMakeCurrent(display, keeper.parking, keeper.parking, keeper.context) && draw) {
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
    }
    // Either branch takes the keeper off this thread. A context can be current on only one thread
    // at a time, so one left behind would make the next visit from another thread fail.
    if (oldContext != EGL_NO_CONTEXT)
        eglMakeCurrent(oldDisplay, oldDraw, oldRead, oldContext);
    else
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

} // namespace

void* KRTGLDisplay::CreateSurface(void* config, int width, int height) {
    const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(m_display, config, attributes);
    if (surface == EGL_NO_SURFACE)
        return nullptr;
    // Held through the whole visit, not just the map lookup, because threads creating surfaces of
    // the same config share one keeper context.
    std::lock_guard<std::mutex> lock(g_keepersLock);
    if (const Keeper* keeper = KeeperOf(m_display, config))
        Visit(m_display, *keeper, surface, false);
    // The surface is returned whether or not a keeper could be made or made current; only a failed
    // eglCreatePbufferSurface gives null.
    return surface;
}

void KRTGLDisplay::DestroySurface(void* config, void* surface) {
    if (surface == nullptr)
        return;
    eglDestroySurface(m_display, surface);
    std::lock_guard<std::mutex> lock(g_keepersLock);
    // Only looks the keeper up and never makes one: a single-sampled config has no entry, and its
    // surfaces need no visit.
    const auto keeper = g_keepers.find(config);
    if (keeper != g_keepers.end())
        Visit(m_display, keeper->second, EGL_NO_SURFACE, true);
}

// Picks the smallest sample count that is at least the one asked, else the largest there is, else
// single-sampled. With configs of 2, 4 and 8 samples, asking 3 gives 4 and asking 16 gives 8.
// samplesOut gets the count really chosen, 0 for single-sampled or none.
void* KRTGLDisplay::ChooseConfig(int samples, int* samplesOut) const {
    const EGLint wanted[] = {EGL_SURFACE_TYPE,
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
                             EGL_STENCIL_SIZE,
                             8,
                             EGL_NONE};
    EGLint count = 0;
    // With a null array this call only counts the matches, which sizes the vector for the second
    // call.
    if (!eglChooseConfig(m_display, wanted, nullptr, 0, &count) || count < 1)
        return nullptr;
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    if (!eglChooseConfig(m_display, wanted, configs.data(), count, &count) || count < 1)
        return nullptr;
    // The second call writes the number it really filled in, so entries beyond it are dropped.
    configs.resize(static_cast<size_t>(count));

    // eglChooseConfig treats sizes as minimums and sorts deeper colour first; a window wants
    // exactly 8 bits a channel, depth 24 and stencil 8.
    EGLConfig single = nullptr, atLeast = nullptr, most = nullptr;
    EGLint atLeastSamples = std::numeric_limits<EGLint>::max(), mostSamples = 0;
    for (EGLConfig config : configs) {
        if (ConfigAttribute(m_display, config, EGL_RED_SIZE) != 8 ||
            ConfigAttribute(m_display, config, EGL_GREEN_SIZE) != 8 ||
            ConfigAttribute(m_display, config, EGL_BLUE_SIZE) != 8 ||
            ConfigAttribute(m_display, config, EGL_ALPHA_SIZE) != 8 ||
            ConfigAttribute(m_display, config, EGL_DEPTH_SIZE) != 24 ||
            ConfigAttribute(m_display, config, EGL_STENCIL_SIZE) != 8)
            continue;
        const EGLint configSamples = ConfigAttribute(m_display, config, EGL_SAMPLES);
        if (configSamples <= 0) {
            if (!single)
                single = config;
        } else {
            // Strictly less keeps the first of several configs with equal counts, so EGL's own
            // order breaks ties.
            if (configSamples >= samples && configSamples < atLeastSamples) {
                atLeast = config;
                atLeastSamples = configSamples;
            }
            if (configSamples > mostSamples) {
                most = config;
                mostSamples = configSamples;
            }
        }
    }
    // Also the fallback when samples were asked but no multisampled config passed the size check.
    // It stays null if there was no single-sampled one either.
    EGLConfig chosen = single;
    EGLint chosenSamples = 0;
    if (samples > 0 && atLeast) {
        chosen = atLeast;
        chosenSamples = atLeastSamples;
    } else if (samples > 0 && most) {
        chosen = most;
        chosenSamples = mostSamples;
    }
    if (samplesOut)
        *samplesOut = chosen ? chosenSamples : 0;
    return chosen;
}

namespace KRTGLDriver {
// Call it once the driver is loaded: a library that comes in later is not pinned. RTLD_NODELETE
// keeps each match mapped until the process ends, whatever is closed afterwards, so the handle is
// not needed.
void KeepMesaDriverLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.ends_with("_dri.so")) {
                // RTLD_NOLOAD takes a reference only on a library that is already loaded.
                if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
                    (void)handle;
            }
            // A non-zero result would end the walk before the remaining libraries were seen.
            return 0;
        },
        nullptr);
}
} // namespace KRTGLDriver
