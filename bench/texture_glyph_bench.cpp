// Texture-page rasterisation: a texture font drawing about a hundred DejaVu glyphs into its
// pages, against FreeType rendering the same outlines to bitmaps of their own.
#include "FTGLTextureFont.h"
#include "FontFileFace.h"
#include "text/KRT_BaseFont.h"

#include <benchmark/benchmark.h>

#include FT_OUTLINE_H

#include <memory>
#include <string>
#include <vector>

namespace {

// Printable ASCII and a few accented letters, about 40 pixels an em.
std::u32string Characters() {
    // The text is also the glyph set that DejaVuBaseFont loads, so a character added here changes
    // the work of both benchmarks. The loop gives the 94 codes from 0x21 to 0x7E, without the
    // space, and the literal adds eight more: 102 in all.
    std::u32string chars;
    for (char32_t c = 0x21; c < 0x7F; ++c)
        chars += c;
    chars += U"ÀÉÎÕÜßæø";
    return chars;
}

std::shared_ptr<KRT_BaseFont> DejaVuBaseFont() {
    // Built on the first call and then shared, so loading the outlines is never timed and both
    // benchmarks draw from the same ones.
    static const std::shared_ptr<KRT_BaseFont> font = [] {
        quelm::test::FontFileFace file(quelm::test::kDejaVuSans, 40);
        std::shared_ptr<KRT_BaseFont> base = file.MakeBaseFont(Characters(), 64.0f);
        base->SetTextureCellSize(40.0f);
        return base;
    }();
    return font;
}

void BM_TexturePageOurs(benchmark::State& state) {
    const std::shared_ptr<KRT_BaseFont> base = DejaVuBaseFont();
    const std::u32string chars = Characters();
    // Allocated once and lent to each font in turn, which keeps this allocation out of the
    // measured time.
    auto area = std::make_unique<FTRasterWorkArea>();
    for (auto _ : state) {
        // Constructed anew on every pass, so no pass can find glyphs drawn by the one before.
        // Setting the font up and tearing it down is therefore part of the time.
        FTGLTextureFont font(base, *area);
        for (const char32_t c : chars)
            benchmark::DoNotOptimize(font.CheckGlyph(c));
        benchmark::DoNotOptimize(font.PageCount());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * chars.size()));
}

// The same outlines, each moved to the origin of a bitmap of its pixel box beforehand.
struct ReferenceGlyph {
    FT_Outline outline{};
    unsigned int width = 0;
    unsigned int rows = 0;
};

void BM_TexturePageReference(benchmark::State& state) {
    const std::shared_ptr<KRT_BaseFont> base = DejaVuBaseFont();
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    std::vector<ReferenceGlyph> glyphs;
    for (uint32_t i = 1; i < base->GetGlyphCount(); ++i) {
        const FT_Outline& source = base->GetGlyph(i)->m_outline;
        ReferenceGlyph g;
        // The base font's outlines are shared and const, so the shift below needs a copy.
        // FT_Outline_Copy demands a target with the same number of points and contours.
        FT_Outline_New(library, static_cast<FT_UInt>(source.n_points), source.n_contours,
                       &g.outline);
        FT_Outline_Copy(&source, &g.outline);
        FT_BBox box{};
        FT_Outline_Get_CBox(&g.outline, &box);
        // Coordinates are in 1/64 pixel. Masking with ~63 rounds down to a whole pixel, so the
        // shift keeps the position within the pixel and thus the coverage. With xMin -70 and xMax
        // 100 the outline moves by +128 to 58..228, and the width is 2 - (-2) = 4 pixels.
        FT_Outline_Translate(&g.outline, -(box.xMin & ~63), -(box.yMin & ~63));
        g.width = static_cast<unsigned>(((box.xMax + 63) >> 6) - (box.xMin >> 6));
        g.rows = static_cast<unsigned>(((box.yMax + 63) >> 6) - (box.yMin >> 6));
        // Copies only the outline's pointers. The struct has no destructor, so the arrays stay
        // alive until the FT_Outline_Done loop at the end.
        glyphs.push_back(g);
    }
    for (auto _ : state) {
        for (ReferenceGlyph& g : glyphs) {
            // FreeType draws onto what the bitmap already holds, hence a zeroed buffer for every
            // glyph; its allocation is timed too.
            std::vector<unsigned char> buffer(size_t{g.width} * g.rows, 0);
            FT_Bitmap bitmap{};
            bitmap.rows = g.rows;
            bitmap.width = g.width;
            bitmap.pitch = static_cast<int>(g.width);
            bitmap.buffer = buffer.data();
            bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
            bitmap.num_grays = 256;
            benchmark::DoNotOptimize(FT_Outline_Get_Bitmap(library, &g.outline, &bitmap));
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * glyphs.size()));
    // The outlines' memory came from the library, so they must be released before it.
    for (ReferenceGlyph& g : glyphs)
        FT_Outline_Done(library, &g.outline);
    FT_Done_FreeType(library);
}

} // namespace

BENCHMARK(BM_TexturePageOurs)->Name("TexturePage_100Glyphs/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TexturePageReference)
    ->Name("TexturePage_100Glyphs/reference")
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
