#pragma once
// Sends character codes to positions in a font's glyph list. Fonts made from a base font
// have no FreeType face: the base font maps codes to glyphs, this maps codes to the glyphs
// already made.
#include "FTCharToGlyphIndexMap.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>

class FTCharmap {
public:
    FTCharmap() = default;
    virtual ~FTCharmap() = default;

    FT_Encoding Encoding() const { return m_encoding; }
    // The glyph-list position stored for the code; 0 (the null glyph) when there is none.
    unsigned int GlyphListIndex(uint32_t characterCode) const;
    // False, nothing stored, for a code the map cannot hold (above 65535).
    bool InsertIndex(uint32_t characterCode, unsigned int containerIndex);
    FT_Error Error() const { return m_error; }

private:
    FT_Encoding m_encoding = FT_ENCODING_NONE;
    FTCharToGlyphIndexMap m_charMap;
    FT_Error m_error = 0;
};
