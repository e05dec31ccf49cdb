/*
 * Holds a font's glyph outlines and the map from character codes to glyph indices. SetGlyphCount
 * sizes two parallel arrays and must run before SetGlyph, which moves the point, tag and contour
 * arrays into one and points the FT_Outline in the other at them. Readers go from a code through
 * GetCharIndex to GetGlyph.
 */
#include "text/KRT_BaseFont.h"

#include "scene/KRT_IVisitor.h"

#include <climits>
#include <cstddef>
#include <utility>

namespace base_font {

// The outline rules FreeType's rasteriser and the tessellator rely on: an empty outline,
// or contours whose ends rise strictly and close on the last point.
bool IsUsableOutline(const std::vector<FT_Vector>& points, const std::vector<char>& tags,
                     const std::vector<short>& contourEnds) {
    // SetGlyph stores both counts as short, so larger arrays are refused here.
    if (points.size() != tags.size() || points.size() > static_cast<size_t>(SHRT_MAX) ||
        contourEnds.size() > static_cast<size_t>(SHRT_MAX))
        return false;
    if (points.empty() && contourEnds.empty())
        return true;
    if (points.empty() || contourEnds.empty())
        return false;
    const long pointCount = static_cast<long>(points.size());
    // Starting at -1 lets a first contour end at point 0 and refuses negative ends. With 8 points,
    // ends 3 and 7 pass, 3 and 3 do not rise, and 3 and 6 leave point 7 outside the contours.
    long previousEnd = -1;
    for (const short end : contourEnds) {
        if (end <= previousEnd || end >= pointCount)
            return false;
        previousEnd = end;
    }
    return previousEnd == pointCount - 1;
}

} // namespace base_font

KRT_BaseFont::KRT_BaseFont() = default;

KRT_BaseFont::~KRT_BaseFont() = default;

void KRT_BaseFont::Accept(KRT_IVisitor& visitor) {
    visitor.VisitBaseFont(SharedAs<KRT_BaseFont>());
}

void KRT_BaseFont::AddCharIndex(uint16_t code, uint32_t glyphIndex) {
    m_charMap.emplace(code, glyphIndex);
}

uint32_t KRT_BaseFont::GetCharIndex(uint16_t code) const {
    const auto it = m_charMap.find(code);
    return it == m_charMap.end() ? 0 : it->second;
}

void KRT_BaseFont::SetGlyphCount(uint32_t count) {
    // Both arrays start over, so glyphs set before are lost and pointers from GetGlyph no longer
    // hold.
    m_glyphs.assign(count, BASE_GLYPH{});
    m_outlines.assign(count, OutlineStorage{});
}

bool KRT_BaseFont::SetGlyph(uint32_t index, float advanceX, float advanceY, int32_t flags,
                            std::vector<FT_Vector> points, std::vector<char> tags,
                            std::vector<short> contourEnds) {
    // Checked before anything moves: on false the glyph keeps its former outline.
    if (index >= m_glyphs.size() || !base_font::IsUsableOutline(points, tags, contourEnds))
        return false;
    OutlineStorage& storage = m_outlines[index];
    storage.m_points = std::move(points);
    storage.m_tags = std::move(tags);
    storage.m_contourEnds = std::move(contourEnds);

    BASE_GLYPH& glyph = m_glyphs[index];
    glyph.m_fAdvanceX = advanceX;
    glyph.m_fAdvanceY = advanceY;
    FT_Outline& outline = glyph.m_outline;
    outline.n_points = static_cast<short>(storage.m_points.size());
    outline.n_contours = static_cast<short>(storage.m_contourEnds.size());
    // Taken after the moves, since the outline borrows the storage's buffers until this index is
    // set again or SetGlyphCount runs.
    outline.points = storage.m_points.empty() ? nullptr : storage.m_points.data();
    outline.tags = storage.m_tags.empty() ? nullptr : storage.m_tags.data();
    outline.contours = storage.m_contourEnds.empty() ? nullptr : storage.m_contourEnds.data();
    outline.flags = flags;
    return true;
}

const BASE_GLYPH* KRT_BaseFont::GetGlyph(uint32_t index) const {
    return index < m_glyphs.size() ? &m_glyphs[index] : nullptr;
}
