#pragma once
#include <memory>
#include <string>

// The process-wide surfaceless EGL display (Mesa, desktop OpenGL, no window system) and the
// root context that every render-window context shares its objects with.
//
// Acquire() hands out shared references; the display is initialised on first use and
// terminated when the last reference goes, so holders never see a display that another
// holder has torn down. Acquire is thread-safe. EGL handles are exposed as void* so that this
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
