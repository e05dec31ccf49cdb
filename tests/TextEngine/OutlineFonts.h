#pragma once
// Small base fonts and a font that makes plain glyphs, shared by the glyph-engine tests.
#include "FTFont.h"
#include "FTGlyph.h"
#include "text/KRT_BaseFont.h"

#include <memory>
#include <set>
#include <vector>

namespace glyph_test {

// One contour of on-curve points.
struct Contour {
    std::vector<FT_Vector> points;
    std::vector<char> tags; // empty: all on the curve
};

// A glyph record from contours; the tags default to on-curve.
inline bool SetGlyph(KRT_BaseFont& font, uint32_t index, float advance,
                     const std::vector<Contour>& contours, int32_t flags = 0) {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    for (const Contour& c : contours) {
        points.insert(points.end(), c.points.begin(), c.points.end());
        if (c.tags.empty())
            tags.insert(tags.end(), c.points.size(), FT_CURVE_TAG_ON);
        else
            tags.insert(tags.end(), c.tags.begin(), c.tags.end());
        ends.push_back(static_cast<short>(points.size() - 1));
    }
    return font.SetGlyph(index, advance, 0.0f, flags, std::move(points), std::move(tags),
                         std::move(ends));
}

// A square of side s with its lower-left corner at (x, y), counter-clockwise.
inline Contour Square(FT_Pos x, FT_Pos y, FT_Pos s) {
    return Contour{{{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}}, {}};
}

// Glyph 1 maps 'A' (a square), glyph 2 maps 'B' (empty outline), unit divisor u.
inline std::shared_ptr<KRT_BaseFont> SquareFont(float u = 64.0f) {
    auto font = std::make_shared<KRT_BaseFont>();
    font->SetUnitDivisor(u);
    font->SetGlyphCount(3);
    SetGlyph(*font, 1, 10.0f, {Square(0, 0, 640)});
    SetGlyph(*font, 2, 12.0f, {});
    font->AddCharIndex(0x41, 1);
    font->AddCharIndex(0x42, 2);
    return font;
}

class PlainGlyph : public FTGlyph {
public:
    PlainGlyph(const FT_Outline& outline, float u) : FTGlyph(outline, u) {}
};

// Makes plain glyphs and counts them; refuses the glyph indexes in refused.
class PlainFont : public FTFont {
public:
    using FTFont::FTFont;

    std::unique_ptr<FTGlyph> MakeGlyph(unsigned int glyphIndex) override {
        ++made;
        const FT_Outline* outline = m_face.GetOutline(glyphIndex);
        if (!outline || refused.count(glyphIndex)) {
            m_error = m_face.Error();
            return nullptr;
        }
        return std::make_unique<PlainGlyph>(*outline, GetBaseFont()->GetUnitDivisor());
    }

    int made = 0;
    std::set<unsigned int> refused;
};

} // namespace glyph_test
