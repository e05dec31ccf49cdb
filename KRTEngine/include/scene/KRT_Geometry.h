#pragma once
// The mesh resource drawn for a container: vertices, normals, texture coordinates and
// colours with a 16-bit triangle index list, and unindexed outlines (one line loop per
// mesh). Arrays come from the importer, from the builder operations (the glyph engine)
// or, for an animated geometry, from a geometry channel.
#include "scene/KRT_Drawable.h"
#include "scene/KRT_GeometryArray.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <vector>

class KRT_Geometry : public KRT_Drawable {
public:
    // OpenGL primitive numbers.
    enum GEOM_DRAW_MODE : int {
        GEOM_LINE_LOOP = 2,
        GEOM_TRIANGLES = 4,
        GEOM_TRIANGLE_STRIP = 5,
        GEOM_TRIANGLE_FAN = 6,
    };
    // OpenGL component type numbers.
    enum GEOM_DATA_TYPE : int {
        GEOM_FLOAT = 0x1406,
    };
    enum INDEX_DATA_SIZE : int {
        INDEX_UNSIGNED_SHORT = 0x1403,
    };

    template <typename T> using Shared = typename KRT_GeometryArray<T>::Values;
    // A shared array (or nullptr), told apart from the owning form even for braced lists.
    template <typename P, typename T>
    static constexpr bool IsShared =
        std::convertible_to<P, Shared<T>> && !std::convertible_to<P, std::vector<T>>;

    void Accept(KRT_IVisitor& visitor) override;
    // An animated geometry has its arrays swapped by a channel and is no longer a leaf.
    bool IsLeaf() const override { return !IsAnimated(); }
    bool GetIs2d() const override { return m_bIs2d; }
    bool GetTransparent() const override { return m_bTransparent; }
    // Its indices: the device draws the mesh through them, and without them not at all.
    uint64_t GetDrawnVertexCount() const override;
    // Walks the triangles once after each change of the positions, indices or mode.
    KRT_Coverage GetDrawnCoverage() const override { return Coverage(); }
    const KRT_Coverage& Coverage() const;

    // Builder: BeginExport, then per mesh BeginMesh, any number of adds and EndMesh,
    // finally EndExport. The adds answer false when the vertex was refused.
    virtual void BeginExport() = 0;
    virtual bool EndExport() = 0;
    virtual void BeginMesh(GEOM_DRAW_MODE mode, int count) = 0;
    virtual bool AddVertex(float x, float y, float z) = 0;
    virtual bool AddVertexTexcoord(float x, float y, float z, float u, float v) = 0;
    virtual bool AddVertexNormal(float x, float y, float z, float nx, float ny, float nz) = 0;
    virtual bool AddVertexNormalTexcoord(float x, float y, float z, float nx, float ny, float nz,
                                         float u, float v) = 0;
    virtual bool AddVertexColor(float x, float y, float z, uint32_t color) = 0;
    virtual bool AddVertexNormalColor(float x, float y, float z, float nx, float ny, float nz,
                                      uint32_t color) = 0;
    virtual bool AddVertexTexcoordColor(float x, float y, float z, float u, float v,
                                        uint32_t color) = 0;
    virtual bool AddVertexNormalTexcoordColor(float x, float y, float z, float nx, float ny,
                                              float nz, float u, float v, uint32_t color) = 0;
    virtual int EndMesh() = 0;
    virtual void ClearIndexData(bool flag) = 0;

    // A pointer setter takes the array and sets the count to the whole elements in it;
    // a count setter only accepts a count the current array covers (false otherwise).
    // The shared forms install arrays that another owner keeps too (key frames).
    void SetVertexPointer(std::vector<float> vertices) { m_vertices.Set(std::move(vertices)); }
    template <typename P>
    requires IsShared<P, float>
    void SetVertexPointer(P vertices) { m_vertices.Set(Shared<float>(std::move(vertices))); }
    void SetNormalPointer(std::vector<float> normals) { m_normals.Set(std::move(normals)); }
    template <typename P>
    requires IsShared<P, float>
    void SetNormalPointer(P normals) { m_normals.Set(Shared<float>(std::move(normals))); }
    void SetTexCoordPointer(std::vector<float> texCoords) { m_texCoords.Set(std::move(texCoords)); }
    template <typename P>
    requires IsShared<P, float>
    void SetTexCoordPointer(P texCoords) { m_texCoords.Set(Shared<float>(std::move(texCoords))); }
    void SetIndexPointer(std::vector<uint16_t> indices) { m_indices.Set(std::move(indices)); }
    template <typename P>
    requires IsShared<P, uint16_t>
    void SetIndexPointer(P indices) { m_indices.Set(Shared<uint16_t>(std::move(indices))); }
    void SetColorPointer(std::vector<uint32_t> colors) { m_colors.Set(std::move(colors)); }
    void SetAlphaColorPointer(std::vector<uint32_t> colors) {
        m_alphaColors.Set(std::move(colors));
    }
    // Two floats a vertex for a 2D geometry's outlines, otherwise three.
    void SetOutlineVertexPointer(std::vector<float> vertices, int components = 3);
    void SetOutlineNormalPointer(std::vector<float> normals) {
        m_outlineNormals.Set(std::move(normals));
    }
    void SetOutlineTexCoordPointer(std::vector<float> texCoords) {
        m_outlineTexCoords.Set(std::move(texCoords));
    }
    void SetOutlineColorPointer(std::vector<uint32_t> colors) {
        m_outlineColors.Set(std::move(colors));
    }
    void SetOutlineAlphaColorPointer(std::vector<uint32_t> colors) {
        m_outlineAlphaColors.Set(std::move(colors));
    }
    void SetMeshCountPointer(std::vector<int> counts) { m_meshCounts.Set(std::move(counts)); }

    bool SetIndexCount(int count) { return m_indices.SetCount(count); }
    bool SetVertexCount(int count) { return m_vertices.SetCount(count); }
    bool SetNormalCount(int count) { return m_normals.SetCount(count); }
    bool SetColorCount(int count) { return m_colors.SetCount(count); }
    bool SetTexCoordCount(int count) { return m_texCoords.SetCount(count); }
    bool SetOutlineVertexCount(int count) { return m_outlineVertices.SetCount(count); }
    bool SetOutlineNormalCount(int count) { return m_outlineNormals.SetCount(count); }
    bool SetOutlineColorCount(int count) { return m_outlineColors.SetCount(count); }
    bool SetOutlineTexCoordCount(int count) { return m_outlineTexCoords.SetCount(count); }
    bool SetMeshCount(int count) { return m_meshCounts.SetCount(count); }

    void SetDrawMode(GEOM_DRAW_MODE mode) { m_eDrawMode = mode; }
    void SetDataType(GEOM_DATA_TYPE type) { m_eDataType = type; }
    void SetIndexSize(INDEX_DATA_SIZE size) { m_eIndexSize = size; }
    void SetReady(bool ready) { m_bReady = ready; }
    void SetIs2d(bool is2d) { m_bIs2d = is2d; }
    void SetTransparent(bool transparent) { m_bTransparent = transparent; }
    void SetHasAnimation(int hasAnimation) { m_iHasAnimation = hasAnimation; }
    void SetCurrentVertexColorAlpha(float alpha) { m_fCurrentVertexColorAlpha = alpha; }
    void SetNeedToRebuildGeometry(bool rebuild) { m_bRebuild = rebuild; }

    // Pointers are null when the array is absent or empty.
    const float* GetVertexPointer() const { return m_vertices.Data(); }
    const float* GetNormalPointer() const { return m_normals.Data(); }
    const float* GetTexCoordPointer() const { return m_texCoords.Data(); }
    const uint32_t* GetColorPointer() const { return m_colors.Data(); }
    const uint32_t* GetAlphaColorPointer() const { return m_alphaColors.Data(); }
    const uint16_t* GetIndexPointer() const { return m_indices.Data(); }
    const float* GetOutlineVertexPointer() const { return m_outlineVertices.Data(); }
    int GetOutlineVertexComponents() const { return m_outlineVertices.Components(); }
    const float* GetOutlineNormalPointer() const { return m_outlineNormals.Data(); }
    const float* GetOutlineTexCoordPointer() const { return m_outlineTexCoords.Data(); }
    const uint32_t* GetOutlineColorPointer() const { return m_outlineColors.Data(); }
    const uint32_t* GetOutlineAlphaColorPointer() const { return m_outlineAlphaColors.Data(); }
    const int* GetMeshCountPointer() const { return m_meshCounts.Data(); }
    // Elements in the alpha-scaled colour arrays.
    int GetAlphaColorCount() const { return m_alphaColors.Count(); }
    int GetOutlineAlphaColorCount() const { return m_outlineAlphaColors.Count(); }

    int GetIndexCount() const { return m_indices.Count(); }
    int GetVertexCount() const { return m_vertices.Count(); }
    int GetNormalCount() const { return m_normals.Count(); }
    int GetColorCount() const { return m_colors.Count(); }
    int GetTexCoordCount() const { return m_texCoords.Count(); }
    int GetOutlineVertexCount() const { return m_outlineVertices.Count(); }
    int GetOutlineNormalCount() const { return m_outlineNormals.Count(); }
    int GetOutlineColorCount() const { return m_outlineColors.Count(); }
    int GetOutlineTexCoordCount() const { return m_outlineTexCoords.Count(); }
    int GetMeshCount() const { return m_meshCounts.Count(); }

    GEOM_DRAW_MODE GetDrawMode() const { return m_eDrawMode; }
    GEOM_DATA_TYPE GetDataType() const { return m_eDataType; }
    INDEX_DATA_SIZE GetIndexSize() const { return m_eIndexSize; }
    bool IsReady() const { return m_bReady; }
    bool HasAnimation() const { return m_iHasAnimation == 1; }
    float GetCurrentVertexColorAlpha() const { return m_fCurrentVertexColorAlpha; }
    bool IsNeedToRebuildGeometry() const { return m_bRebuild; }

    // Whether drawing reads only inside the arrays: every index names a vertex, the
    // per-vertex arrays that exist cover every vertex (the outline ones every outline
    // vertex), and the mesh counts add up to no more than the outline vertices. Arrays
    // from files are checked with this before they are drawn.
    bool AreArraysConsistent() const;
    // Grows with every change of any array or count, so that a check of the arrays can be
    // known to still hold.
    uint64_t GetArraysVersion() const;
    // The positions' and the indices' contents, each named for good (KRT_GeometryArray::Stamp).
    uint64_t GetVertexStamp() const { return m_vertices.Stamp(); }
    uint64_t GetIndexStamp() const { return m_indices.Stamp(); }

protected:
    KRT_Geometry() : KRT_Drawable(DRAWABLE_GEOMETRY) {}

    KRT_GeometryArray<float> m_vertices{3};
    KRT_GeometryArray<float> m_normals{3};
    KRT_GeometryArray<float> m_texCoords{2};
    KRT_GeometryArray<uint32_t> m_colors{1};
    KRT_GeometryArray<uint16_t> m_indices{1};
    KRT_GeometryArray<uint32_t> m_alphaColors{1};
    KRT_GeometryArray<float> m_outlineVertices{3};
    KRT_GeometryArray<float> m_outlineNormals{3};
    KRT_GeometryArray<float> m_outlineTexCoords{2};
    KRT_GeometryArray<uint32_t> m_outlineColors{1};
    KRT_GeometryArray<uint32_t> m_outlineAlphaColors{1};
    KRT_GeometryArray<int> m_meshCounts{1};

    GEOM_DRAW_MODE m_eDrawMode = GEOM_TRIANGLES;
    GEOM_DATA_TYPE m_eDataType = GEOM_FLOAT;
    INDEX_DATA_SIZE m_eIndexSize = INDEX_UNSIGNED_SHORT;
    int m_iHasAnimation = 0;
    bool m_bReady = false;
    bool m_bIs2d = true;
    bool m_bTransparent = false;
    bool m_bRebuild = false;
    float m_fCurrentVertexColorAlpha = 0.0f;

private:
    mutable KRT_Coverage m_coverage;
    mutable uint64_t m_uiCoverageVersion = UINT64_MAX;
    mutable GEOM_DRAW_MODE m_eCoverageMode = GEOM_TRIANGLES;
};
