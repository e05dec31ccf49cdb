#pragma once
// A font as a scene file stores it: a character map, one outline and advance per glyph
// and the font metrics. No font file is involved; the glyph engine builds polygon or
// texture glyphs from these outlines.
#include "scene/KRT_Base.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <map>
#include <vector>

// One glyph: its pen advance and its outline in FreeType's layout. The arrays the outline
// points to belong to the font that holds the glyph.
struct BASE_GLYPH {
    float m_fAdvanceX = 0.0f;
    float m_fAdvanceY = 0.0f;
    FT_Outline m_outline{};
};

class KRT_BaseFont : public KRT_Base {
public:
    KRT_BaseFont();
    ~KRT_BaseFont() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return BASEFONT; }
    bool IsLeaf() const override { return false; }

    // A code already in the map keeps its first glyph index.
    void AddCharIndex(uint16_t code, uint32_t glyphIndex);
    // 0 when the code is not mapped; glyph index 0 therefore also means "no glyph".
    uint32_t GetCharIndex(uint16_t code) const;

    // Replaces all glyphs by count glyphs without advance or outline. The caller bounds
    // count by what it can really read.
    void SetGlyphCount(uint32_t count);
    uint32_t GetGlyphCount() const { return static_cast<uint32_t>(m_glyphs.size()); }
    // Stores one glyph. False, nothing changed, for an index not below the glyph count, a
    // tag count that differs from the point count, or contour ends FreeType would refuse
    // (each end above the one before, the last one the last point).
    bool SetGlyph(uint32_t index, float advanceX, float advanceY, int32_t flags,
                  std::vector<FT_Vector> points, std::vector<char> tags,
                  std::vector<short> contourEnds);
    // Null for an index not below the glyph count.
    const BASE_GLYPH* GetGlyph(uint32_t index) const;

    void SetAscender(float ascender) { m_fAscender = ascender; }
    float GetAscender() const { return m_fAscender; }
    void SetDescender(float descender) { m_fDescender = descender; }
    float GetDescender() const { return m_fDescender; }
    void SetUnitDivisor(float divisor) { m_fUnitDivisor = divisor; }
    float GetUnitDivisor() const { return m_fUnitDivisor; }
    // The glyph cell of texture glyphs; the text reader copies the text's line height here.
    void SetTextureCellSize(float size) { m_fTextureCellSize = size; }
    float GetTextureCellSize() const { return m_fTextureCellSize; }

private:
    // The arrays one glyph's outline points into.
    struct OutlineStorage {
        std::vector<FT_Vector> m_points;
        std::vector<char> m_tags;
        std::vector<short> m_contourEnds;
    };

    std::map<uint16_t, uint32_t> m_charMap;
    std::vector<BASE_GLYPH> m_glyphs;
    std::vector<OutlineStorage> m_outlines;
    float m_fAscender = 0.0f;
    float m_fDescender = 0.0f;
    float m_fUnitDivisor = 0.0f;
    float m_fTextureCellSize = 0.0f;
};
