/*
 * Hands out glyph outlines from a shared base font and checks each one before a glyph is built
 * from it. The constructor records an error for a missing font or an unusable divisor, and
 * GetOutline records one for a malformed outline. A glyph the font lacks yields null with no new
 * error.
 */
#include "FTFace.h"

#include "text/KRT_BaseFont.h"

#include <cmath>

FTFace::FTFace(std::shared_ptr<KRT_BaseFont> baseFont) : m_baseFont(std::move(baseFont)) {
    if (!m_baseFont) {
        m_error = FT_Err_Invalid_Face_Handle;
        return;
    }
    m_numGlyphs = m_baseFont->GetGlyphCount();
    // Every vertex and box is divided by the unit divisor: a font without a usable one
    // cannot make glyphs at all.
    const float divisor = m_baseFont->GetUnitDivisor();
    if (!std::isfinite(divisor) || divisor == 0.0f)
        m_error = FT_Err_Invalid_Argument;
}

FTFace::~FTFace() = default;

const FT_Outline* FTFace::GetOutline(unsigned int glyphIndex) {
    if (!m_baseFont)
        return nullptr;
    const BASE_GLYPH* glyph = m_baseFont->GetGlyph(glyphIndex);
    if (!glyph)
        return nullptr;
    if (!IsUsableOutline(glyph->m_outline)) {
        m_error = FT_Err_Invalid_Outline;
        return nullptr;
    }
    return &glyph->m_outline;
}

bool FTFace::IsUsableOutline(const FT_Outline& outline) {
    const long points = outline.n_points;
    const long contours = outline.n_contours;
    if (points < 0 || contours < 0)
        return false;
    // An outline with neither points nor contours is usable: it draws nothing.
    if (points == 0 && contours == 0)
        return true;
    if (points == 0 || contours == 0 || !outline.points || !outline.tags || !outline.contours)
        return false;
    // Contour ends must rise strictly and finish on the last point: with 8 points, ends 3 and 7
    // pass, while 3 and 3, or 3 and 6, fail.
    long previousEnd = -1;
    for (long c = 0; c < contours; ++c) {
        const long end = outline.contours[c];
        if (end <= previousEnd || end >= points)
            return false;
        previousEnd = end;
    }
    if (previousEnd != points - 1)
        return false;
    // FreeType's own check, which the rasteriser relies on as well.
    return FT_Outline_Check(const_cast<FT_Outline*>(&outline)) == 0;
}
