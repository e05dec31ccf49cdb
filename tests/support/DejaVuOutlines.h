#pragma once
// Glyph outlines of a real font for base-font fixtures: FreeType loads DejaVu Sans (from
// Debian's fonts-dejavu-core) unscaled, and the outlines come out as a BASEFONT record
// description for the package writer (tools/krtpack) or as FreeType's own outline to compare
// with.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace quelm::test {

class DejaVuOutlines {
public:
    static constexpr const char* kPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

    DejaVuOutlines() {
        if (FT_Init_FreeType(&m_library) != 0 || FT_New_Face(m_library, kPath, 0, &m_face) != 0)
            throw std::runtime_error(std::string("FreeType cannot open ") + kPath);
    }
    ~DejaVuOutlines() {
        if (m_face)
            FT_Done_Face(m_face);
        if (m_library)
            FT_Done_FreeType(m_library);
    }
    DejaVuOutlines(const DejaVuOutlines&) = delete;
    DejaVuOutlines& operator=(const DejaVuOutlines&) = delete;

    // The unscaled outline of one character (valid until the next call).
    const FT_Outline& Outline(char32_t character) {
        if (FT_Load_Char(m_face, character, FT_LOAD_NO_SCALE) != 0)
            throw std::runtime_error("FreeType cannot load a glyph");
        return m_face->glyph->outline;
    }
    float AdvanceX() const { return static_cast<float>(m_face->glyph->advance.x); }

    // A BASEFONT description: glyph 0 empty, then one glyph per character in order, each
    // character mapped to its glyph.
    nlohmann::json BaseFont(const std::u32string& characters, uint32_t id) {
        nlohmann::json glyphs = nlohmann::json::array({{{"advance", {0, 0}}}});
        nlohmann::json map = nlohmann::json::array();
        for (const char32_t character : characters) {
            const FT_Outline& outline = Outline(character);
            nlohmann::json points = nlohmann::json::array();
            nlohmann::json tags = nlohmann::json::array();
            nlohmann::json ends = nlohmann::json::array();
            for (int p = 0; p < outline.n_points; ++p) {
                points.push_back({outline.points[p].x, outline.points[p].y});
                tags.push_back(static_cast<unsigned char>(outline.tags[p]));
            }
            for (int c = 0; c < outline.n_contours; ++c)
                ends.push_back(outline.contours[c]);
            map.push_back({static_cast<uint32_t>(character), glyphs.size()});
            glyphs.push_back({{"advance", {AdvanceX(), 0}}, {"flags", outline.flags},
                              {"points", points}, {"tags", tags}, {"contours", ends}});
        }
        return {{"kind", "BASEFONT"},
                {"id", id},
                {"ascender", m_face->ascender},
                {"descender", m_face->descender},
                {"unit_divisor", m_face->units_per_EM},
                {"char_map", map},
                {"glyphs", glyphs}};
    }

private:
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
};

} // namespace quelm::test
