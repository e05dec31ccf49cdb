#pragma once
// The geometry's builder: vertices go through the vertex store, which merges duplicates,
// turns strips and fans into triangles and collects outlines; EndExport installs the
// results.
#include "scene/KRT_Geometry.h"
#include "scene/VertexStore.h"

class KRT_GeometryF : public KRT_Geometry {
public:
    // Codes from this one on hand out the rebuild flag (and never a value).
    static constexpr TARGET FIRST_REBUILD_CODE = 150;

    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;

    void BeginExport() override;
    // Installs the store's results and answers false. Each indexed array the export
    // produced replaces the geometry's array and count together; one it did not produce
    // leaves both as they were. An export that overflowed the 16-bit index range is
    // logged and installs no indexed data. The outlines are always replaced.
    bool EndExport() override;
    void BeginMesh(GEOM_DRAW_MODE mode, int count) override;
    bool AddVertex(float x, float y, float z) override;
    bool AddVertexTexcoord(float x, float y, float z, float u, float v) override;
    bool AddVertexNormal(float x, float y, float z, float nx, float ny, float nz) override;
    bool AddVertexNormalTexcoord(float x, float y, float z, float nx, float ny, float nz, float u,
                                 float v) override;
    bool AddVertexColor(float x, float y, float z, uint32_t color) override;
    bool AddVertexNormalColor(float x, float y, float z, float nx, float ny, float nz,
                              uint32_t color) override;
    bool AddVertexTexcoordColor(float x, float y, float z, float u, float v,
                                uint32_t color) override;
    bool AddVertexNormalTexcoordColor(float x, float y, float z, float nx, float ny, float nz,
                                      float u, float v, uint32_t color) override;
    int EndMesh() override;
    // Takes the triangles assembled so far as the index array and empties the store's list.
    void ClearIndexData(bool flag) override;

    // Whether the last EndExport refused the indexed data.
    bool HasExportOverflowed() const { return m_bExportOverflowed; }

protected:
    KRT_GeometryF() = default;

private:
    void Test2DAndTransparent(float z);
    void Test2DAndTransparent(float z, uint32_t color);

    VertexStore m_vertexStore;
    bool m_bExportOverflowed = false;
};
