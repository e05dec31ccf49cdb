#pragma once
// A font whose glyphs are flat triangles (render kind 0 of a text style).
#include "FTFont.h"
#include "scene/KRT_SceneBudget.h"

class FTGLPolygonFont : public FTFont {
public:
    explicit FTGLPolygonFont(std::shared_ptr<KRT_BaseFont> baseFont);
    ~FTGLPolygonFont() override;

    // A polygon glyph of the base font's outline; none, and the face's error taken, when
    // the face has no usable outline for the index.
    std::unique_ptr<FTGlyph> MakeGlyph(unsigned int glyphIndex) override;

private:
    // The glyphs' vertices, charged to the scenes whose texts made them.
    KRT_BudgetCharge m_vertexCharge{KRT_BudgetItem::VERTICES};
};
