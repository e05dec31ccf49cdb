/*
 * Tells whether the current context offers an OpenGL extension, comparing whole names either one
 * by one or within a space-separated list.
 */
#include "KRTGLExtensions.h"

#include <algorithm>

#include <epoxy/egl.h>
#include <epoxy/gl.h>

namespace KRTGLExtensions {

bool IsInList(std::string_view name, std::string_view list) {
    if (name.empty() || name.find(' ') != std::string_view::npos)
        return false;
    size_t start = 0;
    while (start < list.size()) {
        // The last name has no space after it, so npos is cut to the list's length. In "A BC" the
        // names span 0 to 1 and 2 to 4, and start then becomes 5, ending the loop.
        const size_t end = std::min(list.find(' ', start), list.size());
        if (list.substr(start, end - start) == name)
            return true;
        start = end + 1;
    }
    return false;
}

bool IsSupported(std::string_view name) {
    if (name.empty() || name.find(' ') != std::string_view::npos)
        return false;
    if (eglGetCurrentContext() == EGL_NO_CONTEXT)
        return false;
    // From OpenGL 3.0 (30 here) names can be read by index; core profiles no longer give the
    // single string used below.
    if (epoxy_gl_version() >= 30) {
        GLint count = 0;
        glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            const auto* text = glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
            if (text && name == reinterpret_cast<const char*>(text))
                return true;
        }
        return false;
    }
    const auto* list = glGetString(GL_EXTENSIONS);
    return list && IsInList(name, reinterpret_cast<const char*>(list));
}

} // namespace KRTGLExtensions
