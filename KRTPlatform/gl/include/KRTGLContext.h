#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KRTGLDisplay;
class KRTGLSampleBuffers;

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

// One render window's OpenGL: a desktop OpenGL compatibility-profile context that shares
// objects (textures, buffers, shaders, lists) with the display's root context, hence with
// every other window's context, and the buffers it draws into: a single-sampled window's
// pbuffer surfaces, or a multisampled window's renderbuffers (its context current on a 1 x 1
// pbuffer), which making the context current binds.
//
// A context is current on one thread at a time; the calls below act on the calling thread.
// GL entry points come through libepoxy.
class KRTGLContext {
public:
    // A new context (not made current), or nullptr with a reason in *error. Sizes must be
    // 1 to 16384; anything else is refused, as is a failed EGL step and multisampling the
    // device cannot draw with framebuffer objects. A multisampled window's buffers are made
    // here, with the new context current for a moment; what was current on the calling
    // thread is current again afterwards.
    static std::unique_ptr<KRTGLContext> Create(const KRTGLSurfaceFormat& format,
                                                std::string* error = nullptr);

    // The limits of a window surface on this device: 16384 a side (what Create accepts), the
    // window config's pbuffer limits, and OpenGL's largest viewport and renderbuffer (a
    // multisampled window draws into renderbuffers). A 1 x 1 context is made current for the
    // OpenGL limits; what was current on the calling thread is current again afterwards.
    // False, with a reason, when no context can be made.
    static bool QuerySurfaceLimits(KRTGLSurfaceLimits& limits, std::string* error = nullptr);

    // Releases the context from the calling thread if it is current there, then destroys the
    // context, then its surface, and lastly drops its share of the display.
    ~KRTGLContext();
    KRTGLContext(const KRTGLContext&) = delete;
    KRTGLContext& operator=(const KRTGLContext&) = delete;

    // Makes this context current with the buffer drawn into bound (a multisampled window's
    // framebuffer, its storage resized first when the window's size changed). False when it
    // cannot be.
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

    // Starts a frame: makes this context current on a buffer to draw into. A window has two
    // buffers taken in turn, as a swap chain's are: when the buffer drawn into holds the
    // presented picture, drawing moves to the other one, so the picture stays until the next
    // presentation whatever the new frame draws (its content is the frame's before last, or
    // nothing: a frame draws the whole window). A single-sampled window's buffers are two
    // pbuffers of one config; a multisampled window's are two multisampled colour buffers
    // sharing one depth-stencil buffer, drawn through framebuffer objects of this context (the
    // second is made when first wanted, and not at all while the picture is kept resolved
    // apart: see ReadFrame). False when the context cannot be made current.
    bool BeginFrame();
    // Shows what was drawn since the frame began, which ReadFrame reads until the next
    // presentation: the buffer drawn into becomes the picture, and nothing is copied or
    // resolved. A single-sampled window that cannot have a second surface copies its picture
    // apart instead. Needs this context current; false when it is not.
    bool Present();
    // How many frames were presented since the context was made.
    uint64_t PresentCount() const { return m_presentCount; }

    // Reads a rectangle of the colour buffer drawn into as RGBA8, rows bottom-up as OpenGL
    // gives them (width * height * 4 bytes). Needs this context current; false (and rgba
    // empty) when it is not or when the rectangle is not inside the window. A multisampled
    // buffer reads back resolved, as shown: each pixel the average of its samples. The GL
    // pack state and framebuffer bindings are restored afterwards.
    bool ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height,
                    std::vector<uint8_t>& rgba);
    // The same rectangle as a viewer sees the window, for frames and snapshots: the last
    // presented picture (the colour buffer drawn into before the first presentation), shown
    // opaque, so every pixel's alpha is 255 whatever blending left in the buffer (a
    // translucent object over the background lowers it). A multisampled picture is resolved
    // when it is first read, once, into a single-sampled buffer kept apart for it; its own
    // buffer is then free for the next frame.
    bool ReadFrame(int32_t x, int32_t y, int32_t width, int32_t height,
                   std::vector<uint8_t>& rgba);

    // Gives the window's buffers the new size; the context and the shared objects stay. A
    // single-sampled window's pbuffer is replaced by one of the new size (same config), and
    // when the context was current on this thread it is current again on the new surface. A
    // multisampled window's buffers take the new size at once when the context is current on
    // this thread, else when it is next made current. The picture of the old size goes: until
    // the next presentation ReadFrame reads the buffer drawn into. On failure the old size
    // stays in use and false is answered.
    bool Resize(int32_t width, int32_t height, std::string* error = nullptr);

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    // The multisample count the window's buffers really have (0 when single-sampled).
    int32_t Samples() const { return m_samples; }
    int32_t DepthBits() const { return m_depthBits; }
    int32_t StencilBits() const { return m_stencilBits; }

    void* Handle() const { return m_context; }
    // The surface the context is made current on: the one drawn into for a single-sampled
    // window, a 1 x 1 one under a multisampled window's framebuffer objects.
    void* Surface() const { return m_surface; }

private:
    KRTGLContext() = default;

    // Makes the context current on its surface, binding nothing.
    bool MakeContextCurrent();
    // A multisampled window's buffers of the samples asked for, made with the context
    // current for a moment (what was current on the calling thread is current again
    // afterwards). False, with a reason, when the device cannot draw so.
    bool MakeSampleBuffers(int32_t samples, std::string* error);
    bool BeginMultisampledFrame();
    bool ResizeSampleBuffers(int32_t width, int32_t height, std::string* error);
    // Whether the rectangle lies within the window and the context is current; rgba then
    // has room for its pixels (and is empty otherwise).
    bool MakeRoomToRead(int32_t x, int32_t y, int32_t width, int32_t height,
                        std::vector<uint8_t>& rgba);
    // Whether a single-sampled window has its second surface, made when missing.
    bool HasOtherSurface();
    // Copies (resolves) the last presented picture from the framebuffer that holds it to the
    // single-sampled buffer kept apart.
    void KeepPictureApart(uint32_t framebuffer);
    // Whether the buffer kept apart holds the last presented picture.
    bool PictureKeptApart() const;
    // The framebuffer drawn into: 0 for a single-sampled window's surface.
    uint32_t DrawnFramebuffer() const;

    // Declared first so that it is destroyed last.
    std::shared_ptr<KRTGLDisplay> m_display;
    void* m_config = nullptr;
    // The surface the context is current on; a single-sampled window's other surface of the
    // pair (made at its first presentation) and the one of the two holding the presented
    // picture (nullptr before the first presentation, after a resize and while the picture
    // is kept apart).
    void* m_surface = nullptr;
    void* m_other = nullptr;
    void* m_picture = nullptr;
    void* m_context = nullptr;
    // A multisampled window's buffers, the one drawn into and the one holding the presented
    // picture (-1: none, or the picture is kept apart).
    std::unique_ptr<KRTGLSampleBuffers> m_sampleBuffers;
    int m_drawnBuffer = 0;
    int m_pictureBuffer = -1;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_samples = 0;
    int32_t m_depthBits = 0;
    int32_t m_stencilBits = 0;
    int32_t m_swapInterval = 1;
    // The picture kept apart (a multisampled window's resolved when read, or a single-sampled
    // window's copied when it has no second surface): a single-sampled colour renderbuffer of
    // the window's size behind a framebuffer of this context; 0 until first needed. It holds
    // the picture of presentation m_keptPresent (0: none).
    uint32_t m_presentedFramebuffer = 0;
    uint32_t m_presentedColour = 0;
    int32_t m_presentedWidth = 0;
    int32_t m_presentedHeight = 0;
    uint64_t m_keptPresent = 0;
    uint64_t m_presentCount = 0;
};
