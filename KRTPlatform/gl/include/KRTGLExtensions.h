#pragma once
#include <string_view>

// OpenGL extension queries with whole-token matching: "GL_ARB_texture" is not found in a list
// that only has "GL_ARB_texture_float". A name that is empty or contains a blank is never
// supported.
namespace KRTGLExtensions {
// Asks the context current on the calling thread; false when none is current.
bool IsSupported(std::string_view name);
// The same test on a blank-separated extension list.
bool IsInList(std::string_view name, std::string_view list);
} // namespace KRTGLExtensions
