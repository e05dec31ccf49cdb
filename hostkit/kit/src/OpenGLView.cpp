/*
 * Keeps a frame size and an OpenGL context whose surface follows it. A new frame size goes through
 * the virtual reshape to update, which resizes the surface only if its size differs. The frame may
 * be empty but the surface may not, so the two sizes can disagree. Until initWithFrame has
 * succeeded there is no context, and the calls that need one return false.
 */
#include "OpenGLView.h"

#include "KRTGLContext.h"

#include <algorithm>

namespace hostkit {

namespace {

constexpr int32_t kLargestSurfaceSide = 16384;

// A frame side of 0 gives a surface side of 1, and 20000 gives 16384.
int32_t SurfaceSide(int32_t frameSide) { return std::clamp(frameSide, 1, kLargestSurfaceSide); }

} // namespace

OpenGLView::OpenGLView() = default;
OpenGLView::~OpenGLView() = default;

bool OpenGLView::initWithFrame(int32_t width, int32_t height, const OpenGLPixelFormat& format,
                               std::string* error) {
    // Negative sides count as 0. Size and format are stored even if creating the context then
    // fails.
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    m_format = format;
    KRTGLSurfaceFormat surface;
    surface.width = SurfaceSide(m_width);
    surface.height = SurfaceSide(m_height);
    surface.samples = format.samples > 0 ? format.samples : 0;
    m_context = KRTGLContext::Create(surface, error);
    return m_context != nullptr;
}

// The context's own count, not the one requested in m_format.
int32_t OpenGLView::samples() const { return m_context ? m_context->Samples() : 0; }

void OpenGLView::setFrameSize(int32_t width, int32_t height) {
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    reshape();
}

OpenGLView::Rect OpenGLView::bounds() const {
    return Rect{0, 0, static_cast<double>(m_width), static_cast<double>(m_height)};
}

void OpenGLView::reshape() { update(); }

void OpenGLView::drawRect(const Rect&) {}

// Draws at once, whether or not a display was requested.
void OpenGLView::display() {
    drawRect(bounds());
    m_needsDisplay = false;
}

bool OpenGLView::update() {
    if (!m_context)
        return false;
    const int32_t width = SurfaceSide(m_width);
    const int32_t height = SurfaceSide(m_height);
    if (width == m_context->Width() && height == m_context->Height())
        return true;
    return m_context->Resize(width, height);
}

bool OpenGLView::makeCurrentContext() { return m_context && m_context->MakeCurrent(); }

bool OpenGLView::flushBuffer() { return m_context && m_context->Flush(); }

bool OpenGLView::readPixels(int32_t x, int32_t y, int32_t width, int32_t height,
                            std::vector<uint8_t>& rgba) {
    if (!m_context) {
        // Emptied so that pixels from an earlier read cannot pass for this frame.
        rgba.clear();
        return false;
    }
    return m_context->ReadFrame(x, y, width, height, rgba);
}

} // namespace hostkit
