#pragma once
// The scratch block texture glyphs are rasterised into: one 256 x 256 coverage bitmap and
// what the rasteriser learnt about the last glyph. Texture fonts share one block, owned by
// the font pool, so glyphs are made one at a time on the rendering thread. Outside the
// last glyph's rows and columns the bitmap is always zero: only texture glyphs write to it.
#include <array>
#include <cstddef>
#include <cstdint>

struct FTRasterWorkArea {
    static constexpr int32_t kSide = 256;

    // Size of the last glyph in rows and columns, and where it starts in the bitmap.
    int32_t height = 0;
    int32_t width = 0;
    int32_t firstRow = 0;
    int32_t firstColumn = 0;
    // Rows top-down, kSide bytes a row.
    std::array<uint8_t, kSide * kSide> bitmap{};
    // Extremes of the spans seen: smallest x, largest end x, smallest line, largest line + 1.
    int32_t minX = 0;
    int32_t maxX = 0;
    int32_t minY = 0;
    int32_t maxY = 0;
};

static_assert(sizeof(FTRasterWorkArea) == 65568);
static_assert(offsetof(FTRasterWorkArea, bitmap) == 16);
static_assert(offsetof(FTRasterWorkArea, minX) == 65552);
static_assert(offsetof(FTRasterWorkArea, maxY) == 65564);
