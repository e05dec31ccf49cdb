/*
 * Owns the glyphs in a list and finds them by character code through the charmap.
 */
#include "FTGlyphContainer.h"

#include "FTCharToGlyphIndexMap.h"

FTGlyphContainer::FTGlyphContainer(FTFace* face) : m_face(face) {
    // Position 0 stays null because the charmap gives 0 for an unknown code, so Glyph returns null
    // for it.
    m_glyphs.push_back(nullptr);
}

FTGlyphContainer::~FTGlyphContainer() = default;

FTGlyph* FTGlyphContainer::Glyph(uint32_t characterCode) const {
    const unsigned int index = m_charMap.GlyphListIndex(characterCode);
    return index < m_glyphs.size() ? m_glyphs[index].get() : nullptr;
}

bool FTGlyphContainer::Add(std::unique_ptr<FTGlyph> glyph, uint32_t characterCode) {
    if (!glyph || characterCode > FTCharToGlyphIndexMap::kMaxCode)
        return false;
    if (!m_charMap.InsertIndex(characterCode, static_cast<unsigned int>(m_glyphs.size())))
        return false;
    m_glyphs.push_back(std::move(glyph));
    return true;
}
