#pragma once
#include <memory>
#include <string>

// The process-wide surfaceless EGL display (Mesa, desktop OpenGL, no window system) and the
// root context that every render-window context shares its objects with.
//
// Acquire() hands out shared references. The EGL display is initialised on first use and
// stays up for the life of the process (see CreateSurface); the root context, and with it
// every object shared through it, goes when the last reference goes, and the next Acquire
// makes a new one. Acquire is thread-safe. EGL handles are exposed as void* so that this
// header does not pull EGL into every file that names a context.
class KRTGLDisplay {
public:
    // The display with its root context, or nullptr with a reason in *error.
    static std::shared_ptr<KRTGLDisplay> Acquire(std::string* error = nullptr);

    ~KRTGLDisplay();
    KRTGLDisplay(const KRTGLDisplay&) = delete;
    KRTGLDisplay& operator=(const KRTGLDisplay&) = delete;

    void* Handle() const { return m_display; }
    void* RootContext() const { return m_rootContext; }

    // Makes the root context current without a surface, for GL work that has no window
    // (deleting shared objects when every window is gone). False when EGL refuses.
    bool MakeRootCurrent();
    // Leaves the calling thread with no current context.
    static bool ReleaseCurrent();

    // The config for a window surface: RGBA8, depth 24, stencil 8, pbuffer, desktop OpenGL.
    // samples 0 picks a single-sampled config; more asks for multisampling and answers the
    // closest config with at least that many samples, else the one with the most samples,
    // else a single-sampled one (the caller reads the count it got from *samplesOut).
    // nullptr when no config fits.
    void* ChooseConfig(int samples, int* samplesOut) const;

    // A pbuffer surface of the config (nullptr when EGL refuses), and its end. Every window
    // surface is made and destroyed through these two. Thread-safe.
    //
    // Mesa (22.3 here) keeps about 1 MiB of a multisampled pbuffer for good when the first
    // context that was made current on it goes too, and terminating the display does not give
    // it back: every view that comes and goes would leave that much behind. So each new
    // multisampled pbuffer is first made current with a context of its config that lives as
    // long as the process (the config's keeper; the display stays up for it); when the
    // pbuffer goes, the keeper draws once on a 1 x 1 pbuffer of its own, which makes it let go
    // of the gone pbuffer's buffers at once. Both leave the calling thread's current context
    // as it was.
    void* CreateSurface(void* config, int width, int height);
    void DestroySurface(void* config, void* surface);

private:
    KRTGLDisplay() = default;
    bool Open(std::string* error);
    void Close(); // with the display mutex held

    void* m_display = nullptr;
    void* m_rootContext = nullptr;
};

namespace KRTGLDriver {
// Drawing makes Mesa's driver keep allocations for the life of the process. If the driver were
// unloaded with the last display, the leak checker could no longer tell those allocations from
// ours; pinning the loaded driver keeps them recognisable. Safe to call any number of times.
void KeepMesaDriverLoaded();
} // namespace KRTGLDriver
