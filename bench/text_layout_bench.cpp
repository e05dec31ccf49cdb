// A 1,000-character text turned into characters with polygon glyphs and laid out, against
// FreeType loading and measuring the same glyphs from the same outlines.
#include "FTGLPolygonFont.h"
#include "FontFileFace.h"
#include "scene/KRT_ObjectPool.h"
#include "text/KRT_BaseFont.h"
#include "text/KRT_FontPool.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextManager.h"
#include "text/KRT_TextStyle.h"

#include <ft2build.h>
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

using quelm::test::FontFileFace;
using quelm::test::kDejaVuSans;

constexpr size_t kLength = 1000;
const std::u32string kAlphabet = U"The quick brown fox jumps over the lazy dog, 0123456789. ";

std::u32string Sentence() {
    std::u32string text;
    while (text.size() < kLength)
        text += kAlphabet;
    text.resize(kLength);
    return text;
}

// Ours: the characters built from a polygon font and laid out in wrapped, centred lines.
// With a fresh font every distinct glyph is tessellated again each time; with a shared one
// (as texts share fonts through the object pool) only the characters are built.
void TextLayout(benchmark::State& state, bool sharedFont) {
    FontFileFace face(kDejaVuSans, 64);
    const std::shared_ptr<KRT_BaseFont> base = face.MakeBaseFont(kAlphabet, 64.0f);
    base->SetHash(sharedFont ? 1u : 0u);
    const std::u32string sentence = Sentence();
    const std::wstring string(sentence.begin(), sentence.end());
    KRT_FontPool pool({{KRT_TextStyle::RENDER_POLYGON,
                        [](const std::shared_ptr<KRT_BaseFont>& b, FTRasterWorkArea&) {
                            return std::make_shared<FTGLPolygonFont>(b);
                        }}});
    KRT_TextManager manager;
    std::unique_ptr<KRT_ObjectPool::KRT_ObjectPoolClass> objects;
    if (sharedFont)
        objects = std::make_unique<KRT_ObjectPool::KRT_ObjectPoolClass>();
    for (auto _ : state) {
        auto style = std::make_shared<KRT_TextStyle>();
        style->SetBaseFont(base);
        auto text = std::make_shared<KRT_Text>();
        text->SetWText(string);
        text->SetTextStyle(KRT_Text::TEXT_STYLE, style);
        text->SetWordWrap(true);
        text->SetWrapWidth(800.0f);
        text->SetLineHeight(60.0f);
        text->SetHorizontalAlignment(3);
        text->SetVerticalAlignment(3);
        pool.PrepareTextForRendering(text, nullptr);
        manager.RebuildTextPropForRendering(text);
        benchmark::DoNotOptimize(text->GetContainerCount(0));
    }
}

void BM_TextLayoutOurs(benchmark::State& state) {
    TextLayout(state, false);
}

void BM_TextCharactersOurs(benchmark::State& state) {
    TextLayout(state, true);
}

// The reference: FreeType loads every character's outline (its face caches nothing) and
// measures its box and advance.
void BM_TextLayoutReference(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Init_FreeType(&library);
    FT_Face face = nullptr;
    FT_New_Face(library, kDejaVuSans, 0, &face);
    FT_Set_Pixel_Sizes(face, 0, 64);
    const std::u32string sentence = Sentence();
    for (auto _ : state) {
        FT_Pos pen = 0;
        FT_Pos top = 0;
        for (char32_t c : sentence) {
            FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
            FT_BBox box;
            FT_Outline_Get_BBox(&face->glyph->outline, &box);
            top = std::max(top, box.yMax);
            pen += face->glyph->advance.x;
        }
        benchmark::DoNotOptimize(pen);
        benchmark::DoNotOptimize(top);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

} // namespace

BENCHMARK(BM_TextLayoutOurs)->Name("TextLayout1000/ours");
BENCHMARK(BM_TextLayoutReference)->Name("TextLayout1000/reference");
BENCHMARK(BM_TextCharactersOurs)->Name("TextCharacters1000/ours");
BENCHMARK(BM_TextLayoutReference)->Name("TextCharacters1000/reference");
BENCHMARK_MAIN();
