/*
 * Checks the conversion of planar YUV frames to BGRA against expected values from three sides:
 * constants worked out by hand, a Python program that applies the formulas on its own, and the
 * single-pixel form of the same class. Frames hold the Y plane, then V, then U, with chroma at
 * half size rounded up. The output is upside down, so the comparisons look for frame row 0 in the
 * last output row. The last test covers buffers that are too short, which must be refused without
 * a byte being written.
 */
#include "render/KRT_YUVConversion.h"

#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace KRT_YUVConversion_test {

using quelm::test::RunPython;

namespace {

// A linear congruential generator, so the same seed gives the same frame on every run. Unsigned
// arithmetic wraps as intended, and the top byte is taken because the low bits of such a generator
// repeat after a short period.
std::vector<uint8_t> PseudoRandomFrame(uint32_t width, uint32_t height, uint32_t seed) {
    std::vector<uint8_t> frame(KRT_YUVConversion::FrameSize(width, height));
    for (auto& b : frame) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(seed >> 24);
    }
    return frame;
}

// BT.601 studio range in integer arithmetic, written from the formulas independently of
// the C++ code: planes Y, V, U; output B, G, R, A bytes with the rows turned upside down.
const char* const ORACLE = R"PY(
import sys, struct
data = sys.stdin.buffer.read()
w, h = struct.unpack_from('<II', data, 0)
f = data[8:]
cw, ch = (w + 1) // 2, (h + 1) // 2
vp, up = w * h, w * h + cw * ch
out = bytearray(w * h * 4)
clamp = lambda x: max(0, min(255, x))
for r in range(h):
    for c in range(w):
        C = 298 * f[r * w + c] - 4640
        V = f[vp + (r // 2) * cw + c // 2] - 128
        U = f[up + (r // 2) * cw + c // 2] - 128
        R = clamp((C + 409 * V) >> 8)
        G = clamp((C - 100 * U - 208 * V) >> 8)
        B = clamp((C + 516 * U) >> 8)
        o = ((h - 1 - r) * w + c) * 4
        out[o:o + 4] = bytes((B, G, R, 255))
sys.stdout.write(out.hex())
)PY";

} // namespace

// Odd sides round up: 5 x 3 has 15 luma bytes and two chroma planes of 3 x 2, 27 in all. The
// largest case gives 6442319873, which needs a 64-bit result.
TEST(KRT_YUVConversion, FrameSizeCountsChromaBlocks) {
    EXPECT_EQ(KRT_YUVConversion::FrameSize(640, 480), 460800u);
    EXPECT_EQ(KRT_YUVConversion::FrameSize(2, 2), 6u);
    EXPECT_EQ(KRT_YUVConversion::FrameSize(5, 3), 15u + 2 * 3 * 2);
    EXPECT_EQ(KRT_YUVConversion::FrameSize(65535, 65535),
              uint64_t{65535} * 65535 + 2 * uint64_t{32768} * 32768);
}

TEST(KRT_YUVConversion, BlackAndWhiteAtStudioRangeEnds) {
    // By the formulas, luma 16 gives 298 * 16 - 4640 = 128, and 128 >> 8 is 0. Luma 235 gives
    // 65390, and 65390 >> 8 is 255. Chroma of 128 adds nothing.
    EXPECT_EQ(KRT_YUVConversion::ConvertPixel(16, 128, 128), 0xFF000000u);
    EXPECT_EQ(KRT_YUVConversion::ConvertPixel(235, 128, 128), 0xFFFFFFFFu);

    for (const auto& [y, expected] : {std::pair<uint8_t, uint32_t>{16, 0xFF000000u},
                                      std::pair<uint8_t, uint32_t>{235, 0xFFFFFFFFu}}) {
        const std::vector<uint8_t> frame = {y, y, y, y, 128, 128};
        // Filled with a value that is neither black nor white, so a byte the conversion leaves out
        // is noticed.
        std::vector<uint8_t> out(16, 0x55);
        ASSERT_TRUE(KRT_YUVConversion::ConvertToBGRA(frame.data(), frame.size(), 2, 2, out.data(),
                                                     out.size()));
        for (int i = 0; i < 4; ++i) {
            // Puts blue in the lowest byte and alpha in the highest, as ConvertPixel returns them.
            // Alpha is widened first, because 255 << 24 does not fit a signed int.
            const uint32_t word = out[i * 4] | out[i * 4 + 1] << 8 | out[i * 4 + 2] << 16 |
                                  uint32_t{out[i * 4 + 3]} << 24;
            EXPECT_EQ(word, expected) << "pixel " << i;
        }
    }
}

TEST(KRT_YUVConversion, MatchesIndependentFormulas) {
    struct Case {
        uint32_t width, height;
    };
    // The odd sizes 5 x 3, 1 x 1 and 33 x 17 have chroma samples at the right and bottom edges
    // that serve less than a full 2 x 2 block.
    for (const Case c : {Case{2, 2}, Case{8, 6}, Case{5, 3}, Case{1, 1}, Case{33, 17}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::vector<uint8_t> frame = PseudoRandomFrame(c.width, c.height, c.width * 31);
        // The program reads width and height as two little-endian 32-bit numbers before the frame,
        // so they are written byte by byte, whatever the byte order of the machine.
        std::string input(8, '\0');
        for (int i = 0; i < 4; ++i) {
            input[i] = static_cast<char>(c.width >> (8 * i));
            input[4 + i] = static_cast<char>(c.height >> (8 * i));
        }
        input.append(frame.begin(), frame.end());

        std::vector<uint8_t> out(uint64_t{c.width} * c.height * 4);
        ASSERT_TRUE(KRT_YUVConversion::ConvertToBGRA(frame.data(), frame.size(), c.width, c.height,
                                                     out.data(), out.size()));
        EXPECT_EQ(quelm::test::ToHex(out.data(), out.size()), RunPython(ORACLE, input));

        // The single-pixel form agrees with the frame form.
        const uint32_t first = KRT_YUVConversion::ConvertPixel(
            frame[0], frame[frame.size() - (frame.size() - c.width * c.height) / 2],
            frame[c.width * c.height]);
        // Frame row 0 is the last row of the output. In the 5 x 3 case its first pixel takes V
        // from byte 15 and U from 27 - 12 / 2 = 21, halfway through the chroma bytes.
        const uint8_t* last = out.data() + (uint64_t{c.height} - 1) * c.width * 4;
        EXPECT_EQ(first, last[0] | last[1] << 8 | last[2] << 16 | uint32_t{last[3]} << 24);
    }
}

// Every luminance with every chroma pair, in rows long enough for the conversion's fast
// path: each pixel of the frame form equals the single-pixel form.
TEST(KRT_YUVConversion, FrameFormAgreesWithThePixelFormForEveryInput) {
    // Chroma column u of every chroma row; the 2 x 2 blocks of a column pair hold four
    // luminance values each, so 64 row pairs bring all 256 to every (u, v).
    constexpr uint32_t kWidth = 512, kHeight = 128;
    // The row pair gives the upper six bits and the place in the 2 x 2 block the lower two. Row
    // 127 with an odd column gives 252 + 2 + 1 = 255.
    const auto luma = [](uint32_t row, uint32_t column) {
        return static_cast<uint8_t>(4 * (row / 2) + 2 * (row % 2) + column % 2);
    };
    std::vector<uint8_t> frame(KRT_YUVConversion::FrameSize(kWidth, kHeight));
    std::vector<uint8_t> out(uint64_t{kWidth} * kHeight * 4);
    const uint64_t chroma = uint64_t{kWidth / 2} * (kHeight / 2);
    uint8_t* const planeV = frame.data() + uint64_t{kWidth} * kHeight;
    uint8_t* const planeU = planeV + chroma;
    for (uint32_t row = 0; row < kHeight; ++row)
        for (uint32_t column = 0; column < kWidth; ++column)
            frame[uint64_t{row} * kWidth + column] = luma(row, column);
    for (uint64_t i = 0; i < chroma; ++i)
        planeU[i] = static_cast<uint8_t>(i % (kWidth / 2));
    // The Y and U planes stay as they are and V is refilled, so 256 passes over 65536 pixels cover
    // all 16777216 inputs.
    for (int v = 0; v < 256; ++v) {
        std::fill(planeV, planeV + chroma, static_cast<uint8_t>(v));
        ASSERT_TRUE(KRT_YUVConversion::ConvertToBGRA(frame.data(), frame.size(), kWidth, kHeight,
                                                     out.data(), out.size()));
        for (uint32_t row = 0; row < kHeight; ++row) {
            const uint8_t* line = out.data() + uint64_t{kHeight - 1 - row} * kWidth * 4;
            for (uint32_t column = 0; column < kWidth; ++column) {
                const uint8_t* p = line + uint64_t{column} * 4;
                const uint32_t word = p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24;
                const uint8_t u = static_cast<uint8_t>(column / 2);
                ASSERT_EQ(word, KRT_YUVConversion::ConvertPixel(luma(row, column), u,
                                                                 static_cast<uint8_t>(v)))
                    << "y " << int{luma(row, column)} << " u " << int{u} << " v " << v;
            }
        }
    }
}

TEST(KRT_YUVConversion, RefusesShortBuffers) {
    // A 4 x 4 frame takes 24 bytes and its output 64. The calls below offer 23, then 63, then no
    // frame at all. With sides of 65536 the product is 2^32, which 32-bit arithmetic would turn
    // into 0.
    const std::vector<uint8_t> frame = PseudoRandomFrame(4, 4, 7);
    std::vector<uint8_t> out(4 * 4 * 4, 0xAB);
    EXPECT_FALSE(KRT_YUVConversion::ConvertToBGRA(frame.data(), frame.size() - 1, 4, 4, out.data(),
                                                  out.size()));
    EXPECT_FALSE(KRT_YUVConversion::ConvertToBGRA(frame.data(), frame.size(), 4, 4, out.data(),
                                                  out.size() - 1));
    EXPECT_FALSE(KRT_YUVConversion::ConvertToBGRA(nullptr, 0, 4, 4, out.data(), out.size()));
    // A hostile side whose product overflows 32 bits is still measured correctly.
    EXPECT_FALSE(KRT_YUVConversion::ConvertToBGRA(frame.data(), frame.size(), 65536, 65536,
                                                  out.data(), out.size()));
    // A refusal has to come before the first write, so the fill value must still be in place after
    // all four calls.
    for (uint8_t b : out)
        ASSERT_EQ(b, 0xAB);
}

} // namespace KRT_YUVConversion_test
