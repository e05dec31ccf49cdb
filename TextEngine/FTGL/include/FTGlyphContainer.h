#pragma once
// The glyphs a font has made, found by character code. Position 0 of the list is the null
// glyph, so a code that was never added finds none.
#include "FTCharmap.h"
#include "FTGlyph.h"

#include <cstdint>
#include <memory>
#include <vector>

class FTFace;

class FTGlyphContainer {
public:
    explicit FTGlyphContainer(FTFace* face);
    ~FTGlyphContainer();
    FTGlyphContainer(const FTGlyphContainer&) = delete;
    FTGlyphContainer& operator=(const FTGlyphContainer&) = delete;

    // The glyph stored for the code, or null.
    FTGlyph* Glyph(uint32_t characterCode) const;
    // Keeps the glyph and maps the code to it. False, the glyph dropped, for no glyph or a
    // code the character map cannot hold (above 65535).
    bool Add(std::unique_ptr<FTGlyph> glyph, uint32_t characterCode);

    FT_Error Error() const { return m_error; }

private:
    FTFace* m_face;
    FTCharmap m_charMap;
    std::vector<std::unique_ptr<FTGlyph>> m_glyphs;
    FT_Error m_error = 0;
};
