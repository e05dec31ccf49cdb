/*
 * Holds what the glyph kinds share: the outline's box divided into scene units, the dropping of a
 * glyph, and the last steps on its geometry. FinishGeometry reverses the triangles when DirectX is
 * used, then gives the geometry a bounding box computed from its vertices.
 */
#include "FTGlyph.h"

#include "KRTConfig.h"
#include "scene/KRT_BoundingBox.h"
#include "scene/KRT_Geometry.h"

#include FT_BBOX_H

#include <cstddef>
#include <utility>
#include <vector>

FTGlyph::FTGlyph(const FT_Outline& outline, float u) {
    FT_BBox box{};
    m_error = FT_Outline_Get_BBox(const_cast<FT_Outline*>(&outline), &box);
    if (m_error)
        return;
    m_bBox = FTBBox(static_cast<float>(box.xMin) / u, static_cast<float>(box.yMin) / u, 0.0f,
                    static_cast<float>(box.xMax) / u, static_cast<float>(box.yMax) / u, 0.0f);
}

FTGlyph::~FTGlyph() = default;

void FTGlyph::Drop(const wchar_t* reason) {
    m_dropReason = reason;
    m_bBox = FTBBox();
    m_geometry.reset();
}

void FTGlyph::FinishGeometry(KRT_Geometry& geometry) {
    const KRTConfig* config = KRTConfig::getSingletonPtr();
    FinishGeometry(geometry, config && config->UseDirectX());
}

void FTGlyph::FinishGeometry(KRT_Geometry& geometry, bool flipTriangles) {
    if (flipTriangles && geometry.GetIndexPointer()) {
        const uint16_t* indices = geometry.GetIndexPointer();
        std::vector<uint16_t> flipped(indices, indices + geometry.GetIndexCount());
        // Swapping the last two corners reverses a triangle's winding: 0, 1, 2 becomes 0, 2, 1.
        // Indices left over after the last whole triple stay as they are.
        for (size_t i = 0; i + 2 < flipped.size(); i += 3)
            std::swap(flipped[i + 1], flipped[i + 2]);
        geometry.SetIndexPointer(std::move(flipped));
    }
    const float* vertices = geometry.GetVertexPointer();
    // Without a vertex array the count is taken as 0, so the null pointer is not read.
    const int count = vertices ? geometry.GetVertexCount() : 0;
    std::vector<KRT_Vector3D> points;
    points.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        points.emplace_back(vertices[3 * i], vertices[3 * i + 1], vertices[3 * i + 2]);
    geometry.SetBoundingBoxPointer(CreateBoundingBox(points.data(), count));
}
