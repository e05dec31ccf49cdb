#include "FTPolyGlyph.h"

#include "FTGlyphBounds.h"
#include "FTVectoriser.h"
#include "scene/KRT_Factory.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_SceneBudget.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The divisor of the texture coordinates: 64 units of the font truncated to an integer,
// 0 when that is not positive, and no more than the largest 32-bit number.
double TextureDivisor(float u) {
    const double h = 64.0 * static_cast<double>(u);
    if (!(h > 0.0))
        return 0.0;
    return std::trunc(std::fmin(h, static_cast<double>(std::numeric_limits<uint32_t>::max())));
}

// A vertex coordinate in single precision; a tiny unit divisor can put it beyond the float
// range, where the conversion would be undefined.
float ToVertex(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -kMax, kMax));
}

} // namespace

FTPolyGlyph::FTPolyGlyph(const FT_Outline& outline, float u, KRT_BudgetCharge& vertexCharge)
    : FTGlyph(outline, u) {
    FTVectoriser vectoriser(outline);
    CreateGeometry(vectoriser, u, vertexCharge);
}

FTPolyGlyph::~FTPolyGlyph() = default;

void FTPolyGlyph::CreateGeometry(FTVectoriser& vectoriser, float u,
                                 KRT_BudgetCharge& vertexCharge) {
    // Nothing with an area to fill (a space, a stroke of two points): the glyph stays,
    // without geometry.
    if (vectoriser.ContourCount() == 0 || vectoriser.PointCount() <= 2)
        return;
    if (const wchar_t* refusal = glyph_bounds::PolygonRefusal(vectoriser)) {
        Drop(refusal);
        return;
    }
    vectoriser.MakeMesh(1.0);
    const FTMesh* mesh = vectoriser.GetMesh();
    // Every code of a font may name the same large outline and is built as a glyph of its
    // own: the vertices are charged, and a glyph is built whole or not at all.
    uint64_t vertices = 0;
    for (size_t t = 0; t < mesh->TesselationCount(); ++t)
        vertices += mesh->Tesselation(t)->PointCount();
    const uint64_t granted = vertexCharge.Grow(vertices);
    if (granted < vertices) {
        vertexCharge.Shrink(granted);
        Drop(L"past the scene's budget of vertices");
        return;
    }

    std::shared_ptr<KRT_GeometryFGL> geometry = KRT_Factory::GetFactory()->CreateGeometry();
    SetGeometry(geometry);
    geometry->BeginExport();
    const double h = TextureDivisor(u);
    // Without a texture divisor the coordinates would divide by zero; they stay at 0.
    const auto texture = [h](double c) { return h > 0.0 ? static_cast<float>(c / h) : 0.0f; };
    for (size_t t = 0; t < mesh->TesselationCount(); ++t) {
        const FTTesselation* tesselation = mesh->Tesselation(t);
        geometry->BeginMesh(static_cast<KRT_Geometry::GEOM_DRAW_MODE>(tesselation->PolygonType()),
                            static_cast<int>(tesselation->PointCount()));
        for (size_t p = 0; p < tesselation->PointCount(); ++p) {
            const FTPoint& point = tesselation->Point(p);
            geometry->AddVertexTexcoord(ToVertex(point.X() / u), ToVertex(point.Y() / u), 0.0f,
                                        texture(point.X()), texture(point.Y()));
        }
        geometry->EndMesh();
    }
    geometry->EndExport();
    FinishGeometry(*geometry);
}
