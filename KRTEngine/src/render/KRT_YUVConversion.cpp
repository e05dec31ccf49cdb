#include "render/KRT_YUVConversion.h"

#include <algorithm>

namespace KRT_YUVConversion {

namespace {

inline uint8_t Clamp255(int32_t value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

inline void StorePixel(uint8_t* out, int32_t c, int32_t red, int32_t green, int32_t blue) {
    out[0] = Clamp255((c + blue) >> 8);
    out[1] = Clamp255((c + green) >> 8);
    out[2] = Clamp255((c + red) >> 8);
    out[3] = 0xFF;
}

} // namespace

uint64_t FrameSize(uint32_t width, uint32_t height) {
    const uint64_t chroma = (uint64_t{width} + 1) / 2 * ((uint64_t{height} + 1) / 2);
    return uint64_t{width} * height + 2 * chroma;
}

uint32_t ConvertPixel(uint8_t y, uint8_t u, uint8_t v) {
    uint8_t bgra[4];
    const int32_t cu = int32_t{u} - 128;
    const int32_t cv = int32_t{v} - 128;
    StorePixel(bgra, 298 * int32_t{y} - 4640, 409 * cv, -100 * cu - 208 * cv, 516 * cu);
    return 0xFF000000u + uint32_t{bgra[2]} * 65536u + uint32_t{bgra[1]} * 256u + bgra[0];
}

bool ConvertToBGRA(const uint8_t* frame, uint64_t frameSize, uint32_t width, uint32_t height,
                   uint8_t* out, uint64_t outSize) {
    if (width == 0 || height == 0)
        return true;
    if (frame == nullptr || out == nullptr || frameSize < FrameSize(width, height) ||
        outSize < uint64_t{width} * height * 4)
        return false;

    const uint64_t chromaWidth = (uint64_t{width} + 1) / 2;
    const uint64_t chromaHeight = (uint64_t{height} + 1) / 2;
    const uint8_t* planeY = frame;
    const uint8_t* planeV = planeY + uint64_t{width} * height;
    const uint8_t* planeU = planeV + chromaWidth * chromaHeight;
    const uint64_t outStride = uint64_t{width} * 4;

    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* lineY = planeY + uint64_t{row} * width;
        const uint8_t* lineV = planeV + uint64_t{row / 2} * chromaWidth;
        const uint8_t* lineU = planeU + uint64_t{row / 2} * chromaWidth;
        uint8_t* line = out + uint64_t{height - 1 - row} * outStride;
        // One chroma sample serves two neighbouring pixels: its terms are computed once.
        for (uint32_t column = 0; column < width; column += 2) {
            const int32_t cu = int32_t{lineU[column / 2]} - 128;
            const int32_t cv = int32_t{lineV[column / 2]} - 128;
            const int32_t red = 409 * cv;
            const int32_t green = -100 * cu - 208 * cv;
            const int32_t blue = 516 * cu;
            StorePixel(line + uint64_t{column} * 4, 298 * int32_t{lineY[column]} - 4640, red, green,
                       blue);
            if (column + 1 < width)
                StorePixel(line + uint64_t{column} * 4 + 4, 298 * int32_t{lineY[column + 1]} - 4640,
                           red, green, blue);
        }
    }
    return true;
}

} // namespace KRT_YUVConversion
