#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KRTGLDisplay;

// What a render window asks of its surface. Colour is always RGBA8, depth 24, stencil 8.
struct KRTGLSurfaceFormat {
    int32_t width = 64;
    int32_t height = 64;
    int32_t samples = 0; // 0: single-sampled; n > 0: multisampling with at least n if possible
};

// The largest window surface the device renders.
struct KRTGLSurfaceLimits {
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
    int64_t maxPixels = 0; // width x height
};

// One render window's OpenGL: a pbuffer surface and a desktop OpenGL compatibility-profile
// context that shares objects (textures, buffers, shaders, lists) with the display's root
// context, hence with every other window's context.
//
// A context is current on one thread at a time; the calls below act on the calling thread.
// GL entry points come through libepoxy.
class KRTGLContext {
public:
    // A new context (not made current), or nullptr with a reason in *error. Sizes must be
    // 1 to 16384; anything else is refused, as is a failed EGL step.
    static std::unique_ptr<KRTGLContext> Create(const KRTGLSurfaceFormat& format,
                                                std::string* error = nullptr);

    // The limits of a window surface on this device: 16384 a side (what Create accepts), the
    // window config's pbuffer limits, and OpenGL's largest viewport and renderbuffer (a
    // multisampled window is read back through one). A 1 x 1 context is made current for the
    // OpenGL limits; what was current on the calling thread is current again afterwards.
    // False, with a reason, when no context can be made.
    static bool QuerySurfaceLimits(KRTGLSurfaceLimits& limits, std::string* error = nullptr);

    // Releases the context from the calling thread if it is current there, then destroys the
    // context, then its surface, and lastly drops its share of the display.
    ~KRTGLContext();
    KRTGLContext(const KRTGLContext&) = delete;
    KRTGLContext& operator=(const KRTGLContext&) = delete;

    bool MakeCurrent();
    bool IsCurrent() const;
    // True when the calling thread has any OpenGL context current (ours or another).
    static bool IsAnyContextCurrent();
    // Leaves the calling thread with no current context.
    static bool ReleaseCurrent();

    // Hands queued GL commands to the driver (glFlush). False when this context is not current.
    bool Flush();
    // A pbuffer has no vertical retrace to wait for: the interval is recorded and ignored.
    bool SetSwapInterval(int32_t interval);
    int32_t SwapInterval() const { return m_swapInterval; }

    // Starts a frame: makes this context current on a surface to draw into. A single-sampled
    // window has two pbuffers of one config taken in turn, as a swap chain's buffers are: when
    // the surface drawn into holds the presented picture, drawing moves to the other one, so
    // the picture stays until the next presentation whatever the new frame draws (its content
    // is the frame's before last, or nothing: a frame draws the whole window). A multisampled
    // window draws into its one surface, its picture being kept apart (see Present). False
    // when the context cannot be made current.
    bool BeginFrame();
    // Shows what was drawn since the frame began, which ReadFrame reads until the next
    // presentation. A single-sampled window's surface drawn into becomes its picture, and
    // nothing is copied. A multisampled window's surface is resolved into a single-sampled
    // picture, as a viewer needs it averaged anyway: a second multisampled surface would
    // hold another colour and depth buffer of every sample. A single-sampled window's is
    // copied so too when no second surface can be made. Needs this context current; false
    // when it is not.
    bool Present();
    // How many frames were presented since the context was made.
    uint64_t PresentCount() const { return m_presentCount; }

    // Reads a rectangle of the colour buffer drawn into as RGBA8, rows bottom-up as OpenGL
    // gives them (width * height * 4 bytes). Needs this context current; false (and rgba
    // empty) when it is not or when the rectangle is not inside the surface. A multisampled
    // surface reads back resolved, as shown: each pixel the average of its samples. The GL
    // pack state and framebuffer bindings are restored afterwards.
    bool ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height,
                    std::vector<uint8_t>& rgba);
    // The same rectangle as a viewer sees the window, for frames and snapshots: the last
    // presented picture (the colour buffer itself before the first presentation), shown
    // opaque, so every pixel's alpha is 255 whatever blending left in the buffer (a
    // translucent object over the background lowers it).
    bool ReadFrame(int32_t x, int32_t y, int32_t width, int32_t height,
                   std::vector<uint8_t>& rgba);

    // Replaces the pbuffer with one of the new size (same config); the context and the
    // shared objects stay. When the context was current on this thread it is current again
    // on the new surface. The picture of the old size goes: until the next presentation
    // ReadFrame reads the new surface. On failure the old surface stays in use and false is
    // answered.
    bool Resize(int32_t width, int32_t height, std::string* error = nullptr);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    // The multisample count the surface really has (0 when single-sampled).
    int32_t Samples() const { return m_samples; }
    int32_t DepthBits() const { return m_depthBits; }
    int32_t StencilBits() const { return m_stencilBits; }

    void* Handle() const { return m_context; }
    // The surface drawn into.
    void* Surface() const { return m_surface; }

private:
    KRTGLContext() = default;

    // Whether the rectangle lies within the surface and the context is current; rgba then
    // has room for its pixels (and is empty otherwise).
    bool MakeRoomToRead(int32_t x, int32_t y, int32_t width, int32_t height,
                        std::vector<uint8_t>& rgba);
    // Whether a single-sampled window has its second surface, made when missing.
    bool HasOtherSurface();
    // Copies (resolves) the surface drawn into to the picture kept apart.
    void KeepPictureApart();

    // Declared first so that it is destroyed last.
    std::shared_ptr<KRTGLDisplay> m_display;
    void* m_config = nullptr;
    // The surface drawn into; a single-sampled window's other surface of the pair (made at
    // its first presentation) and the one of the two holding the presented picture (nullptr
    // before the first presentation, after a resize and while the picture is kept apart).
    void* m_surface = nullptr;
    void* m_other = nullptr;
    void* m_picture = nullptr;
    void* m_context = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_samples = 0;
    int32_t m_depthBits = 0;
    int32_t m_stencilBits = 0;
    int32_t m_swapInterval = 1;
    // The picture kept apart (a multisampled window's, resolved): a single-sampled colour
    // renderbuffer of the surface's size behind a framebuffer of this context; 0 until the
    // first presentation that needs it.
    uint32_t m_presentedFramebuffer = 0;
    uint32_t m_presentedColour = 0;
    int32_t m_presentedWidth = 0;
    int32_t m_presentedHeight = 0;
    uint64_t m_presentCount = 0;
};
