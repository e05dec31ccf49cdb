#pragma once
// Processor conversion of planar YUV 4:2:0 video frames (BT.601 studio range) into
// 32-bit BGRA pixels, for devices without the conversion shader.
#include <cstddef>
#include <cstdint>

namespace KRT_YUVConversion {

// Bytes of a frame of width x height: the full Y plane, then the V (Cr) plane and the
// U (Cb) plane of one sample per 2 x 2 block (a half block at an odd edge counts whole).
uint64_t FrameSize(uint32_t width, uint32_t height);

// One pixel word 0xAARRGGBB (alpha always 0xFF) from a luminance sample and the two
// chroma samples of its block, in integer arithmetic.
uint32_t ConvertPixel(uint8_t y, uint8_t u, uint8_t v);

// Converts the frame into width x height pixels stored as bytes blue, green, red, alpha,
// turned upside down (source row 0 becomes the last row of the output; columns keep their
// order). Refuses (false, nothing written) when the frame or the output is shorter than
// the sizes require.
bool ConvertToBGRA(const uint8_t* frame, uint64_t frameSize, uint32_t width, uint32_t height,
                   uint8_t* out, uint64_t outSize);

} // namespace KRT_YUVConversion
