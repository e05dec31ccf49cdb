/*
 * Turns planar 4:2:0 frames (full-size Y, then quarter-size V, then U) into 32-bit BGRA with the
 * rows flipped top to bottom. ConvertToBGRA checks the buffer sizes, then walks the rows. For each
 * row the vector routine converts blocks of sixteen pixels and returns the column where it
 * stopped, and the scalar tail finishes from there. Both routes must give identical bytes, so a
 * change to a coefficient has to be made in the scalar formulas, in the vector split and in
 * ConvertPixel.
 */
#include "render/KRT_YUVConversion.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace KRT_YUVConversion {

namespace {

// Needed because the sums leave the byte range at both ends: y = 255 with neutral chroma gives
// 71350 >> 8 = 278, stored as 255.
inline uint8_t Clamp255(int32_t value) {
    return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// Here c is 298 * y - 4640, which equals 298 * (y - 16) + 128: the black level is removed and half
// a unit is added so that the shift rounds. With neutral chroma, y = 16 gives 128 >> 8 = 0 and y =
// 235 gives 65390 >> 8 = 255.
inline void StorePixel(uint8_t* out, int32_t c, int32_t red, int32_t green, int32_t blue) {
    out[0] = Clamp255((c + blue) >> 8);
    out[1] = Clamp255((c + green) >> 8);
    out[2] = Clamp255((c + red) >> 8);
    out[3] = 0xFF;
}

// Pixels [from, width) of one row, two pixels per chroma sample.
void ConvertRowTail(const uint8_t* lineY, const uint8_t* lineV, const uint8_t* lineU,
                    uint8_t* line, uint32_t from, uint32_t width) {
    // One chroma sample serves two neighbouring pixels: its terms are computed once.
    for (uint32_t column = from; column < width; column += 2) {
        const int32_t cu = int32_t{lineU[column / 2]} - 128;
        const int32_t cv = int32_t{lineV[column / 2]} - 128;
        const int32_t red = 409 * cv;
        const int32_t green = -100 * cu - 208 * cv;
        const int32_t blue = 516 * cu;
        StorePixel(line + uint64_t{column} * 4, 298 * int32_t{lineY[column]} - 4640, red, green,
                   blue);
        // With an odd width the last chroma sample serves a single pixel, so the second write
        // would run past the row.
        if (column + 1 < width)
            StorePixel(line + uint64_t{column} * 4 + 4, 298 * int32_t{lineY[column + 1]} - 4640,
                       red, green, blue);
    }
}

#if defined(__SSE2__)
// Sixteen pixels at a time in 16-bit lanes, bit for bit the integer formulas above. Their
// 32-bit sums do not fit 16 bits, but each splits into a multiple of 256, which passes the
// shift unchanged, and a remainder that fits:
//   (298y - 4640 + 409v) >> 8       = y + v  + ((42y - 4640 + 153v) >> 8)
//   (298y - 4640 - 100u - 208v) >> 8 = y - v  + ((42y - 4640 - 100u + 48v) >> 8)
//   (298y - 4640 + 516u) >> 8       = y + 2u + ((42y - 4640 + 4u) >> 8)
// with u, v = chroma - 128; the remainders stay within +-25,600. Packing with unsigned
// saturation is the clamp to 0..255. Returns the first column left for the tail.
uint32_t ConvertRowVector(const uint8_t* lineY, const uint8_t* lineV, const uint8_t* lineU,
                          uint8_t* line, uint32_t width) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(128);
    const __m128i alpha = _mm_set1_epi8(-1);
    uint32_t column = 0;
    // A block runs only when sixteen whole pixels remain, so the 16-byte luma load and both 8-byte
    // chroma loads stay inside their rows.
    for (; column + 16 <= width; column += 16) {
        const __m128i y16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lineY + column));
        const __m128i u = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lineU + column / 2)),
                              zero),
            bias);
        const __m128i v = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lineV + column / 2)),
                              zero),
            bias);
        // 409 is 256 + 153, so only 153v goes through the shift. For y = 100, v = 50 the split
        // gives 150 + (7210 >> 8) = 178, the same as 45610 >> 8.
        const __m128i redRest = _mm_mullo_epi16(v, _mm_set1_epi16(153));
        const __m128i greenRest = _mm_add_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(-100)),
                                                _mm_mullo_epi16(v, _mm_set1_epi16(48)));
        const __m128i blueRest = _mm_slli_epi16(u, 2);
        const __m128i blueWhole = _mm_slli_epi16(u, 1);
        __m128i blue[2], green[2], red[2];
        // Eight chroma samples cover sixteen pixels: half 0 takes samples 0 to 3 for pixels 0 to
        // 7, half 1 takes the rest.
        for (int half = 0; half < 2; ++half) {
            // Each chroma term repeated for its two pixels.
            const auto pairs = [half](__m128i x) {
                return half == 0 ? _mm_unpacklo_epi16(x, x) : _mm_unpackhi_epi16(x, x);
            };
            const __m128i y = half == 0 ? _mm_unpacklo_epi8(y16, zero) : _mm_unpackhi_epi8(y16, zero);
            const __m128i luma = _mm_sub_epi16(_mm_mullo_epi16(y, _mm_set1_epi16(42)),
                                               _mm_set1_epi16(4640));
            const __m128i vv = pairs(v);
            // The shift must be arithmetic, since the remainder can be negative: at y = 0 with
            // neutral chroma it is -4640 >> 8 = -19, which the pack then turns into 0.
            blue[half] = _mm_add_epi16(_mm_add_epi16(y, pairs(blueWhole)),
                                       _mm_srai_epi16(_mm_add_epi16(luma, pairs(blueRest)), 8));
            green[half] = _mm_add_epi16(_mm_sub_epi16(y, vv),
                                        _mm_srai_epi16(_mm_add_epi16(luma, pairs(greenRest)), 8));
            red[half] = _mm_add_epi16(_mm_add_epi16(y, vv),
                                      _mm_srai_epi16(_mm_add_epi16(luma, pairs(redRest)), 8));
        }
        const __m128i b = _mm_packus_epi16(blue[0], blue[1]);
        const __m128i g = _mm_packus_epi16(green[0], green[1]);
        const __m128i r = _mm_packus_epi16(red[0], red[1]);
        // Interleaving bytes and then 16-bit pairs yields B, G, R, A per pixel, the order
        // StorePixel writes. Each of the four stores holds four pixels.
        const __m128i bgLow = _mm_unpacklo_epi8(b, g);
        const __m128i bgHigh = _mm_unpackhi_epi8(b, g);
        const __m128i raLow = _mm_unpacklo_epi8(r, alpha);
        const __m128i raHigh = _mm_unpackhi_epi8(r, alpha);
        __m128i* out = reinterpret_cast<__m128i*>(line + uint64_t{column} * 4);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(bgLow, raLow));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(bgLow, raLow));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(bgHigh, raHigh));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(bgHigh, raHigh));
    }
    return column;
}
#else
uint32_t ConvertRowVector(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t) {
    // Zero columns done leaves the whole row to ConvertRowTail.
    return 0;
}
#endif

} // namespace

// Chroma sizes round up so that odd edges keep a sample: 5 x 3 needs 15 + 2 * (3 * 2) = 27 bytes.
// Widening before the + 1 keeps the largest 32-bit size from wrapping to 0.
uint64_t FrameSize(uint32_t width, uint32_t height) {
    const uint64_t chroma = (uint64_t{width} + 1) / 2 * ((uint64_t{height} + 1) / 2);
    return uint64_t{width} * height + 2 * chroma;
}

// Takes u before v, unlike the row functions. The result is built by arithmetic as 0xAARRGGBB, so
// its value does not depend on byte order: (16, 128, 128) gives 0xFF000000.
uint32_t ConvertPixel(uint8_t y, uint8_t u, uint8_t v) {
    uint8_t bgra[4];
    const int32_t cu = int32_t{u} - 128;
    const int32_t cv = int32_t{v} - 128;
    StorePixel(bgra, 298 * int32_t{y} - 4640, 409 * cv, -100 * cu - 208 * cv, 516 * cu);
    return 0xFF000000u + uint32_t{bgra[2]} * 65536u + uint32_t{bgra[1]} * 256u + bgra[0];
}

bool ConvertToBGRA(const uint8_t* frame, uint64_t frameSize, uint32_t width, uint32_t height,
                   uint8_t* out, uint64_t outSize) {
    // An empty picture succeeds before the pointers are looked at, so null buffers are accepted
    // here.
    if (width == 0 || height == 0)
        return true;
    // Larger buffers than needed pass, and a refusal leaves the output untouched.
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
        // Two neighbouring rows share one chroma row, so rows 0 and 1 both read chroma row 0.
        const uint8_t* lineV = planeV + uint64_t{row / 2} * chromaWidth;
        const uint8_t* lineU = planeU + uint64_t{row / 2} * chromaWidth;
        uint8_t* line = out + uint64_t{height - 1 - row} * outStride;
        // The vector call is an argument, so it has finished before the tail starts, and its
        // result becomes the tail's first column.
        ConvertRowTail(lineY, lineV, lineU, line, ConvertRowVector(lineY, lineV, lineU, line, width),
                       width);
    }
    return true;
}

} // namespace KRT_YUVConversion
