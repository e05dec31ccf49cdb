#pragma once
// The glyph source of a font: the outlines of a base font from a scene file. No font file
// is opened, so there is no FreeType face, no character-map list and no kerning.
#include "FTSize.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <memory>

class KRT_BaseFont;

class FTFace {
public:
    // A face without a base font has no outlines and reports an error.
    explicit FTFace(std::shared_ptr<KRT_BaseFont> baseFont);
    virtual ~FTFace();
    FTFace(const FTFace&) = delete;
    FTFace& operator=(const FTFace&) = delete;

    // The outline of the glyph, or null when the face has no base font, the index is not
    // below the glyph count or the outline is malformed (which also sets the error).
    const FT_Outline* GetOutline(unsigned int glyphIndex);
    const std::shared_ptr<KRT_BaseFont>& GetBaseFont() const { return m_baseFont; }

    unsigned int GlyphCount() const { return m_numGlyphs; }
    bool HasKerning() const { return m_hasKerningTable; }
    const FTSize& Size() const { return m_charSize; }
    FT_Error Error() const { return m_error; }

    // Whether FreeType's rasteriser and the tessellator can walk the outline without
    // reading outside its arrays: counts not negative, arrays present for them, contour
    // ends rising strictly, each below the point count, the last one the last point.
    static bool IsUsableOutline(const FT_Outline& outline);

private:
    FTSize m_charSize;
    unsigned int m_numGlyphs = 0;
    bool m_hasKerningTable = false;
    FT_Error m_error = 0;
    std::shared_ptr<KRT_BaseFont> m_baseFont;
};
