#include "EglTestContext.h"

#include "KRTGLContext.h"

namespace quelm::test {

// The same context layer as the engine's windows, so that tests and engine share one display
// and one count of its users.
EglTestContext::EglTestContext(int width, int height) : m_width(width), m_height(height) {
    KRTGLSurfaceFormat format;
    format.width = width;
    format.height = height;
    m_context = KRTGLContext::Create(format, &m_error);
    if (!m_context)
        return;
    if (!m_context->MakeCurrent()) {
        m_error = "eglMakeCurrent failed";
        m_context.reset();
        return;
    }
    m_current = true;
}

EglTestContext::~EglTestContext() = default;

} // namespace quelm::test
