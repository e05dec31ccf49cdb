#pragma once
// A view that draws with OpenGL: a frame in pixels, its own context and surface (EGL pbuffer,
// through the platform's context layer), and the drawing hooks a plug-in view overrides.
//
// Every view's context shares its objects through the engine's root context, never through
// another view, so destroying any view leaves the others' textures and buffers intact.
// Coordinates are flipped: the origin is the top-left corner and y grows downwards.
#include "OpenGLPixelFormat.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KRTGLContext;

namespace hostkit {

class OpenGLView {
public:
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
    };

    OpenGLView();
    virtual ~OpenGLView();
    OpenGLView(const OpenGLView&) = delete;
    OpenGLView& operator=(const OpenGLView&) = delete;

    // Creates the view's context on the format, with a surface the size of the frame (an
    // empty frame still gets a 1 x 1 surface). False, with a reason, when the context layer
    // refuses; the view then has no context.
    bool initWithFrame(int32_t width, int32_t height, const OpenGLPixelFormat& format,
                       std::string* error = nullptr);
    bool HasContext() const { return m_context != nullptr; }
    const OpenGLPixelFormat& pixelFormat() const { return m_format; }
    // The sample count the surface really has (0 when single-sampled).
    int32_t samples() const;

    // The frame changes size: the surface follows at the next update(), then reshape() runs.
    void setFrameSize(int32_t width, int32_t height);
    int32_t frameWidth() const { return m_width; }
    int32_t frameHeight() const { return m_height; }
    Rect bounds() const;
    // The part of the view that is visible: all of it (no window hides a headless view).
    Rect visibleRect() const { return bounds(); }
    bool isFlipped() const { return true; }

    // Drawing hooks. The base reshape updates the context; the base drawRect does nothing.
    virtual void reshape();
    virtual void drawRect(const Rect& dirty);
    // Runs drawRect over the bounds and clears the redisplay mark.
    void display();
    void setNeedsDisplay(bool needed) { m_needsDisplay = needed; }
    bool needsDisplay() const { return m_needsDisplay; }

    // The context's surface follows the frame (sizes clamped to 1 .. 16384). False when the
    // surface cannot be replaced; the old one then stays.
    bool update();
    bool makeCurrentContext();
    // Hands the drawn frame to the surface (the view's context must be current).
    bool flushBuffer();
    // A rectangle of the surface as a viewer sees it: RGBA8, resolved, opaque (alpha 255),
    // rows bottom-up (context current, rectangle inside the surface; false otherwise).
    bool readPixels(int32_t x, int32_t y, int32_t width, int32_t height, std::vector<uint8_t>& rgba);

    KRTGLContext* openGLContext() const { return m_context.get(); }

private:
    std::unique_ptr<KRTGLContext> m_context;
    OpenGLPixelFormat m_format;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_needsDisplay = false;
};

} // namespace hostkit
