/*
 * Turns a font file into outlines and base fonts. The constructor leaves either an open, sized
 * face or a null m_face, and Load, Advance and MakeBaseFont work from the face's one glyph slot,
 * which the next Load overwrites; that is why MakeBaseFont copies the arrays out.
 */
#include "FontFileFace.h"

#include "text/KRT_BaseFont.h"

#include <vector>

namespace quelm::test {

FontFileFace::FontFileFace(const char* path, unsigned int pixelSize) {
    if (FT_Init_FreeType(&m_library) != 0) {
        m_library = nullptr;
        return;
    }
    if (FT_New_Face(m_library, path, 0, &m_face) != 0 ||
        FT_Set_Pixel_Sizes(m_face, 0, pixelSize) != 0) {
        // The face may have opened and just the size been refused; it is closed so that IsOpen()
        // answers for both steps.
        if (m_face)
            FT_Done_Face(m_face);
        m_face = nullptr;
    }
}

FontFileFace::~FontFileFace() {
    // The face goes first: FT_Done_FreeType also destroys the library's faces, after which m_face
    // would dangle.
    if (m_face)
        FT_Done_Face(m_face);
    if (m_library)
        FT_Done_FreeType(m_library);
}

FT_Outline* FontFileFace::Load(char32_t character) {
    if (!m_face)
        return nullptr;
    const FT_UInt index = FT_Get_Char_Index(m_face, character);
    // Index 0 is the font's missing glyph, so a character the font does not map answers null.
    if (index == 0 || FT_Load_Glyph(m_face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        m_face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return nullptr;
    return &m_face->glyph->outline;
}

FT_Vector FontFileFace::Advance() const {
    return m_face ? m_face->glyph->advance : FT_Vector{};
}

std::shared_ptr<KRT_BaseFont> FontFileFace::MakeBaseFont(const std::u32string& chars,
                                                         float unitDivisor) {
    auto font = std::make_shared<KRT_BaseFont>();
    font->SetUnitDivisor(unitDivisor);
    font->SetGlyphCount(static_cast<uint32_t>(chars.size() + 1));
    for (size_t i = 0; i < chars.size(); ++i) {
        const FT_Outline* outline = Load(chars[i]);
        // The glyph number is left unfilled, and later characters still get i + 1.
        if (!outline)
            continue;
        const size_t points = static_cast<size_t>(outline->n_points);
        const size_t contours = static_cast<size_t>(outline->n_contours);
        std::vector<FT_Vector> pointCopy(outline->points, outline->points + points);
        std::vector<char> tagCopy(outline->tags, outline->tags + points);
        std::vector<short> endCopy(outline->contours, outline->contours + contours);
        const FT_Vector advance = Advance();
        const uint32_t glyph = static_cast<uint32_t>(i + 1);
        // Advances are in 26.6, so a divisor of 64 gives pixels: 640 becomes 10.0.
        font->SetGlyph(glyph, static_cast<float>(advance.x) / unitDivisor,
                       static_cast<float>(advance.y) / unitDivisor, outline->flags,
                       std::move(pointCopy), std::move(tagCopy), std::move(endCopy));
        font->AddCharIndex(static_cast<uint16_t>(chars[i]), glyph);
    }
    return font;
}

} // namespace quelm::test
