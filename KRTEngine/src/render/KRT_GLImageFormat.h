#pragma once
// How each image pixel format is handed to OpenGL, and how many bytes an upload of it
// reads, so that sizes can be checked before anything is uploaded.
#include <epoxy/gl.h>

#include <cstdint>
#include <optional>

namespace KRT_GLImageFormat {

struct Upload {
    GLint internalFormat;
    GLenum format; // 0 for compressed formats
    GLenum type;   // 0 for compressed formats
    bool compressed;
};

// Nothing for formats the device does not upload.
std::optional<Upload> ForPixelFormat(int pixelFormat);

// Bytes an upload of width x height reads with an unpack alignment of 1 (4 x 4 blocks of
// 8 or 16 bytes for the S3TC formats); nothing for formats the device does not upload.
std::optional<uint64_t> UploadSize(int pixelFormat, uint32_t width, uint32_t height);

} // namespace KRT_GLImageFormat
