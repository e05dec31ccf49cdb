// Renders the debug-text font: a 256 x 256 image of 8-bit luminance, rows from the top,
// with the glyphs of codes 32 to 159 in cells of 15 x 17 texels, 17 cells to a row, each
// glyph inside the first 7 x 15 texels of its cell (top row first). Codes the font has no
// glyph for stay black.
//
// Usage: make_bitmapfont <font file> <output file>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bitmapfont {

constexpr int kImageSize = 256;
constexpr int kCellWidth = 15;
constexpr int kCellHeight = 17;
constexpr int kCellsPerRow = 17;
constexpr int kGlyphWidth = 7;
constexpr int kGlyphHeight = 15;
constexpr int kFirstCode = 32;
constexpr int kGlyphCount = 128;
// A monospaced face at this pixel size advances 7 pixels a character.
constexpr int kPixelSize = 12;

using Image = std::vector<uint8_t>;

// The row of the glyph box on which the baseline lies: the face's ascent, kept low enough
// that its descent still fits.
int BaselineRow(const FT_Face face) {
    const int ascent = static_cast<int>(std::lround(face->size->metrics.ascender / 64.0));
    const int descent = static_cast<int>(std::lround(-face->size->metrics.descender / 64.0));
    return std::clamp(ascent, 1, kGlyphHeight - std::max(descent, 0));
}

void CopyGlyph(const FT_Bitmap& bitmap, int left, int top, int cellX, int cellY, Image& image) {
    for (unsigned int row = 0; row < bitmap.rows; ++row) {
        const int y = top + static_cast<int>(row);
        if (y < 0 || y >= kGlyphHeight)
            continue;
        const uint8_t* source = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        for (unsigned int column = 0; column < bitmap.width; ++column) {
            const int x = left + static_cast<int>(column);
            if (x < 0 || x >= kGlyphWidth)
                continue;
            image[static_cast<size_t>(cellY + y) * kImageSize + static_cast<size_t>(cellX + x)] =
                source[column];
        }
    }
}

bool Render(FT_Face face, Image& image) {
    if (FT_Set_Pixel_Sizes(face, 0, kPixelSize) != 0)
        return false;
    const int baseline = BaselineRow(face);
    for (int index = 0; index < kGlyphCount; ++index) {
        const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(kFirstCode + index));
        if (glyph == 0)
            continue;
        if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0)
            return false;
        const FT_GlyphSlot slot = face->glyph;
        if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
            return false;
        const int cellX = (index % kCellsPerRow) * kCellWidth;
        const int cellY = (index / kCellsPerRow) * kCellHeight;
        CopyGlyph(slot->bitmap, slot->bitmap_left, baseline - slot->bitmap_top, cellX, cellY,
                  image);
    }
    return true;
}

bool Write(const std::string& path, const Image& image) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    return std::fclose(file) == 0 && written;
}

} // namespace bitmapfont

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <font file> <output file>\n", argv[0]);
        return 2;
    }
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        std::fprintf(stderr, "make_bitmapfont: cannot start FreeType\n");
        return 1;
    }
    FT_Face face = nullptr;
    int result = 0;
    bitmapfont::Image image(static_cast<size_t>(bitmapfont::kImageSize) * bitmapfont::kImageSize,
                            0);
    if (FT_New_Face(library, argv[1], 0, &face) != 0) {
        std::fprintf(stderr, "make_bitmapfont: cannot open font %s\n", argv[1]);
        result = 1;
    } else if (!bitmapfont::Render(face, image)) {
        std::fprintf(stderr, "make_bitmapfont: cannot render %s\n", argv[1]);
        result = 1;
    } else if (!bitmapfont::Write(argv[2], image)) {
        std::fprintf(stderr, "make_bitmapfont: cannot write %s\n", argv[2]);
        result = 1;
    }
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return result;
}
