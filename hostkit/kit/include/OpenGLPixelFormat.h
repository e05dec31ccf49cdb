#pragma once
// What a view asks of its OpenGL surface. Colour RGBA8, depth 24 and stencil 8 are always
// asked; a format is plain (one sample) or multisampled with a sample count.
#include <cstdint>
#include <string>

namespace hostkit {

// The view hands its sample count down to the engine, whose render window draws on a
// surface of its own (KRT_RenderWindow::SetSurfaceSamples).
struct OpenGLPixelFormat {
    int32_t samples = 0; // 0: plain

    static OpenGLPixelFormat Plain() { return OpenGLPixelFormat{}; }
    // A sample count of 0 or less means single sampling: the plain format.
    static OpenGLPixelFormat Multisampled(int32_t samples) {
        return OpenGLPixelFormat{samples > 0 ? samples : 0};
    }
    bool IsMultisampled() const { return samples > 0; }
};

// The format for a view whose bundle asks for sampleCount samples: a context on the plain
// format is created and made current, and its OpenGL is asked whether its extensions hold
// "GL_ARB_multisample"; when they do and sampleCount is above 0, the multisampled format,
// else the plain one. The probe context is gone afterwards and the calling thread has no
// current context. False (with a reason) when not even the plain context can be made.
bool ChoosePixelFormat(int32_t sampleCount, OpenGLPixelFormat* format, std::string* error = nullptr);

} // namespace hostkit
