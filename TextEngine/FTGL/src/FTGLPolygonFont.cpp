/*
 * Builds polygon glyphs from outlines the face has checked, all charging their vertices to this
 * font's one vertex charge.
 */
#include "FTGLPolygonFont.h"

#include "FTPolyGlyph.h"
#include "text/KRT_BaseFont.h"

FTGLPolygonFont::FTGLPolygonFont(std::shared_ptr<KRT_BaseFont> baseFont)
    : FTFont(std::move(baseFont)) {}

FTGLPolygonFont::~FTGLPolygonFont() = default;

std::unique_ptr<FTGlyph> FTGLPolygonFont::MakeGlyph(unsigned int glyphIndex) {
    const FT_Outline* outline = m_face.GetOutline(glyphIndex);
    const std::shared_ptr<KRT_BaseFont>& baseFont = GetBaseFont();
    if (!outline || !baseFont) {
        // May be 0 when the base font has no such glyph; CheckGlyph then sets kGlyphNotMade.
        m_error = m_face.Error();
        return nullptr;
    }
    return std::make_unique<FTPolyGlyph>(*outline, baseFont->GetUnitDivisor(), m_vertexCharge);
}
