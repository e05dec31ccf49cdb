// The package writer reads glyph outlines from TrueType files with its own small reader;
// FreeType, loading the same font, is the judge of what it reads.
#include "PythonOracle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

namespace TrueTypeOutlines_test {

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Composite (É), with holes (A, g, @, &), and plain (l) letters.
const char* const kText = "Ag&\xc3\x89@l";

nlohmann::json WriterOutlines() {
    // At 32 pixels to the em of a 2048-unit font, 26.6 coordinates equal font units and a
    // pixel is 64 of them.
    const std::string script =
        "import json, sys\n"
        "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
        "from kpack.truetype import base_font_from_truetype\n"
        "text = sys.stdin.buffer.read().decode('utf-8')\n"
        "print(json.dumps(base_font_from_truetype('" + std::string(kFont) + "', text, 32)))\n";
    return nlohmann::json::parse(quelm::test::RunPython(script, kText));
}

TEST(TrueTypeOutlines, WriterReadsWhatFreeTypeReads) {
    const nlohmann::json font = WriterOutlines();
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, kFont, 0, &face), 0);
    ASSERT_EQ(face->units_per_EM, 2048);
    EXPECT_DOUBLE_EQ(font["ascender"].get<double>(), face->ascender / 64.0);
    EXPECT_DOUBLE_EQ(font["descender"].get<double>(), face->descender / 64.0);

    ASSERT_EQ(font["char_map"].size(), 6u);
    for (const nlohmann::json& entry : font["char_map"]) {
        const unsigned code = entry[0];
        SCOPED_TRACE(code);
        const nlohmann::json& glyph = font["glyphs"][entry[1].get<size_t>()];
        ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, code),
                                FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP),
                  0);
        const FT_Outline& outline = face->glyph->outline;
        EXPECT_DOUBLE_EQ(glyph["advance"][0].get<double>(),
                         face->glyph->metrics.horiAdvance / 64.0);
        ASSERT_EQ(glyph["points"].size(), static_cast<size_t>(outline.n_points));
        ASSERT_EQ(glyph["contours"].size(), static_cast<size_t>(outline.n_contours));
        for (int i = 0; i < outline.n_points; ++i) {
            EXPECT_EQ(glyph["points"][i][0].get<long>(), outline.points[i].x) << i;
            EXPECT_EQ(glyph["points"][i][1].get<long>(), outline.points[i].y) << i;
            EXPECT_EQ(glyph["tags"][i].get<int>(), FT_CURVE_TAG(outline.tags[i])) << i;
        }
        for (int c = 0; c < outline.n_contours; ++c)
            EXPECT_EQ(glyph["contours"][c].get<int>(), outline.contours[c]);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

} // namespace

} // namespace TrueTypeOutlines_test
