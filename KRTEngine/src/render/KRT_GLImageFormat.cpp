/*
 * Maps image pixel formats to the arguments of an OpenGL texture upload and works out how many
 * bytes such an upload reads. ForPixelFormat supplies the formats and UploadSize the byte count,
 * and a pixel format added to one needs its counterpart in the other.
 */
#include "KRT_GLImageFormat.h"

#include "scene/KRT_Image.h"

namespace KRT_GLImageFormat {

std::optional<Upload> ForPixelFormat(int pixelFormat) {
    switch (pixelFormat) {
    case KRT_Image::PIXEL_ALPHA8:
        return Upload{GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE, false};
    case KRT_Image::PIXEL_RGBA8:
        return Upload{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, false};
    case KRT_Image::PIXEL_RGB8:
        return Upload{GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, false};
    case KRT_Image::PIXEL_LUMINANCE8:
        return Upload{GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE, false};
    case KRT_Image::PIXEL_RGB565:
        return Upload{GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false};
    case KRT_Image::PIXEL_RGBA4444:
        return Upload{GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, false};
    case KRT_Image::PIXEL_RGBA5551:
        // The texture keeps no alpha: the bit is read and dropped.
        return Upload{GL_RGB, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, false};
    case KRT_Image::PIXEL_DXT1:
        return Upload{GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 0, 0, true};
    case KRT_Image::PIXEL_DXT1_ALPHA:
        return Upload{GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true};
    case KRT_Image::PIXEL_DXT3:
        return Upload{GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
    case KRT_Image::PIXEL_DXT5:
        return Upload{GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
    default:
        return std::nullopt;
    }
}

std::optional<uint64_t> UploadSize(int pixelFormat, uint32_t width, uint32_t height) {
    // Uncompressed formats end here. Widening the width first makes the whole product 64-bit, so
    // 65536 x 65536 at 4 bytes does not wrap around.
    if (const std::optional<uint32_t> bytes = KRT_Image::GetBytesPerPixel(pixelFormat))
        return uint64_t{width} * height * *bytes;
    // Partly covered blocks count in full: 5 x 3 pixels give 2 x 1 blocks, which is 16 bytes for
    // DXT1 and 32 for DXT5. A zero side gives no blocks. Widening before adding 3 keeps sides near
    // the 32-bit limit from wrapping.
    const uint64_t blocks = (uint64_t{width} + 3) / 4 * ((uint64_t{height} + 3) / 4);
    switch (pixelFormat) {
    case KRT_Image::PIXEL_DXT1:
    case KRT_Image::PIXEL_DXT1_ALPHA:
        return blocks * 8;
    case KRT_Image::PIXEL_DXT3:
    case KRT_Image::PIXEL_DXT5:
        return blocks * 16;
    default:
        return std::nullopt;
    }
}

} // namespace KRT_GLImageFormat
