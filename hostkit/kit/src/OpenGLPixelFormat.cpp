/*
 * Picks a view's pixel format by asking a throwaway 1 by 1 context whether GL_ARB_multisample is
 * supported. Extensions can be queried only while a context is current, hence the probe. If the
 * probe fails, the result is false and format is left untouched.
 */
#include "OpenGLPixelFormat.h"

#include "KRTGLContext.h"
#include "KRTGLExtensions.h"

namespace hostkit {

bool ChoosePixelFormat(int32_t sampleCount, OpenGLPixelFormat* format, std::string* error) {
    KRTGLSurfaceFormat probeFormat;
    probeFormat.width = 1;
    probeFormat.height = 1;
    std::unique_ptr<KRTGLContext> probe = KRTGLContext::Create(probeFormat, error);
    if (!probe)
        return false;
    if (!probe->MakeCurrent()) {
        if (error)
            *error = "the plain format's context cannot be made current";
        return false;
    }
    const bool multisample = KRTGLExtensions::IsSupported("GL_ARB_multisample");
    probe.reset();
    *format = multisample ? OpenGLPixelFormat::Multisampled(sampleCount) : OpenGLPixelFormat::Plain();
    return true;
}

} // namespace hostkit
