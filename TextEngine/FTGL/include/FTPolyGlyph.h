#pragma once
// A glyph of flat triangles: the outline's contours flattened and tessellated into a scene
// geometry made through the engine's factory.
#include "FTGlyph.h"

class FTVectoriser;
class KRT_BudgetCharge;

class FTPolyGlyph : public FTGlyph {
public:
    // u is the base font's unit divisor, finite and not 0 (the face refuses others). The
    // vertices are taken from the font's charge first: a glyph the scene's budget cannot hold
    // whole is dropped.
    FTPolyGlyph(const FT_Outline& outline, float u, KRT_BudgetCharge& vertexCharge);
    ~FTPolyGlyph() override;

private:
    void CreateGeometry(FTVectoriser& vectoriser, float u, KRT_BudgetCharge& vertexCharge);
};
