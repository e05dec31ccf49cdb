/*
 * Answers questions about a geometry's arrays: how much it draws, what its triangles cover,
 * whether anything changed and whether the arrays fit together. Coverage is computed on demand and
 * kept until the vertex or index version or the draw mode changes, while the sum of the array
 * versions lets a caller notice a change by comparing one number. The consistency check only
 * reports its result and alters nothing.
 */
#include "scene/KRT_Geometry.h"

#include "scene/KRT_IVisitor.h"

namespace {

// An empty array passes as absent: for 4 vertices, 0 or 4 elements pass and 3 fail.
template <typename T> bool Covers(const KRT_GeometryArray<T>& array, int elements) {
    return array.Count() == 0 || array.Count() >= elements;
}

} // namespace

void KRT_Geometry::Accept(KRT_IVisitor& visitor) {
    visitor.VisitGeometry(SharedAs<KRT_Geometry>());
}

// Counts indices, not distinct vertices: a quad of 4 vertices and 6 indices gives 6.
uint64_t KRT_Geometry::GetDrawnVertexCount() const {
    const int indices = GetIndexCount();
    return GetIndexPointer() != nullptr && indices > 0 ? static_cast<uint64_t>(indices) : 0;
}

const KRT_Coverage& KRT_Geometry::Coverage() const {
    // Versions only grow, so their sum changes with either.
    const uint64_t version = uint64_t{m_vertices.Version()} + m_indices.Version();
    if (version != m_uiCoverageVersion || m_eDrawMode != m_eCoverageMode) {
        // When nothing is drawn the default coverage is stored, so OfTriangles is not called
        // without indices.
        m_coverage = GetDrawnVertexCount() == 0
                         ? KRT_Coverage{}
                         : draw_cost::OfTriangles(GetVertexPointer(), GetVertexCount(),
                                                  GetIndexPointer(), GetIndexCount(), m_eDrawMode);
        m_uiCoverageVersion = version;
        m_eCoverageMode = m_eDrawMode;
    }
    return m_coverage;
}

void KRT_Geometry::SetOutlineVertexPointer(std::vector<float> vertices, int components) {
    KRT_ASSERT(components == 2 || components == 3);
    m_outlineVertices.Set(std::move(vertices), components);
}

uint64_t KRT_Geometry::GetArraysVersion() const {
    return uint64_t{m_vertices.Version()} + m_normals.Version() + m_texCoords.Version() +
           m_colors.Version() + m_indices.Version() + m_alphaColors.Version() +
           m_outlineVertices.Version() + m_outlineNormals.Version() + m_outlineTexCoords.Version() +
           m_outlineColors.Version() + m_outlineAlphaColors.Version() + m_meshCounts.Version();
}

bool KRT_Geometry::AreArraysConsistent() const {
    const int vertexCount = m_vertices.Count();
    // Indices start at 0, so with 4 vertices a largest index of 4 already fails.
    if (m_indices.Count() > 0 && m_indices.Largest() >= vertexCount)
        return false;
    if (!Covers(m_normals, vertexCount) || !Covers(m_texCoords, vertexCount) ||
        !Covers(m_colors, vertexCount) || !Covers(m_alphaColors, vertexCount))
        return false;

    const int outlineCount = m_outlineVertices.Count();
    if (!Covers(m_outlineNormals, outlineCount) || !Covers(m_outlineTexCoords, outlineCount) ||
        !Covers(m_outlineColors, outlineCount) || !Covers(m_outlineAlphaColors, outlineCount))
        return false;
    // Summed in 64 bits, since int counts could overflow together; a total below the outline count
    // passes.
    int64_t outlineTotal = 0;
    const int* meshCounts = m_meshCounts.Data();
    for (int i = 0; i < m_meshCounts.Count(); ++i) {
        if (meshCounts[i] < 0)
            return false;
        outlineTotal += meshCounts[i];
    }
    return outlineTotal <= outlineCount;
}
