/*
 * Feeds mesh vertices into a vertex store and, when the export ends, hands the finished arrays to
 * the geometry. The calls run from BeginExport through BeginMesh, the Add methods and EndMesh for
 * each mesh to EndExport. The Add methods also update two flags kept beside the store: whether the
 * z values seen lie on the zero plane, which picks the outline layout at the end, and whether a
 * colour was translucent.
 */
#include "scene/KRT_GeometryF.h"

#include "KRTError.h"

// No code yields a value here; codes from FIRST_REBUILD_CODE up yield the rebuild flag, lower ones
// null.
void KRT_GeometryF::GetDataPointer(TARGET code, void*& value, bool*& changed) {
    value = nullptr;
    changed = code >= FIRST_REBUILD_CODE ? &m_bRebuild : nullptr;
}

// The flag is only cleared here, so one vertex off the plane makes the whole geometry 3D.
void KRT_GeometryF::Test2DAndTransparent(float z) {
    // A z that is not a number counts as off the plane too.
    if (!(z == 0.0f))
        m_bIs2d = false;
}

void KRT_GeometryF::Test2DAndTransparent(float z, uint32_t color) {
    Test2DAndTransparent(z);
    // The top byte is alpha: 0x80FFFFFF shifts down to 0x80, which is below 0xFF, and marks the
    // geometry transparent.
    if ((color >> 24) < 0xFFu)
        m_bTransparent = true;
}

void KRT_GeometryF::BeginExport() {
    m_vertexStore.BeginExport();
}

bool KRT_GeometryF::EndExport() {
    VertexStore& store = m_vertexStore;
    m_bExportOverflowed = store.HasOverflowed();
    // After an overflow the indexed arrays keep their earlier contents, while the outline arrays
    // further down are still replaced.
    if (m_bExportOverflowed) {
        if (KRTError* const error = KRTError::getSingletonPtr()) {
            error->SubmitLog(101, L"Geometry",
                             L"More than %u distinct vertices in one mesh export; dropped",
                             static_cast<unsigned>(VertexStore::MAX_VERTICES));
        }
    } else {
        // A stream the export left empty does not replace the array already held.
        if (store.GetIndicesCount() != 0)
            SetIndexPointer(store.GetIndices());
        if (store.GetVerticesCount() != 0)
            SetVertexPointer(store.GetVertices());
        if (store.GetNormalCount() != 0)
            SetNormalPointer(store.GetNormals());
        if (store.GetTexCoordCount() != 0)
            SetTexCoordPointer(store.GetTexCoords());
        if (store.GetColorCount() != 0)
            SetColorPointer(store.GetColors());
    }

    // The component count must match the getter: flat geometry passes two floats per outline
    // vertex, the rest three.
    if (m_bIs2d)
        SetOutlineVertexPointer(store.GetOutlineVertices2D(), 2);
    else
        SetOutlineVertexPointer(store.GetOutlineVertices(), 3);
    SetOutlineNormalPointer(store.GetOutlineNormals());
    SetOutlineTexCoordPointer(store.GetOutlineTexCoords());
    SetOutlineColorPointer(store.GetOutlineColors());
    SetMeshCountPointer(store.GetMeshCountPointer());

    // Closed last, once the arrays have been read from the store.
    store.EndExport();
    // The result is false on both paths; m_bExportOverflowed tells them apart.
    return false;
}

// The second argument is ignored.
void KRT_GeometryF::BeginMesh(GEOM_DRAW_MODE mode, int) {
    m_vertexStore.BeginMesh(mode);
}

int KRT_GeometryF::EndMesh() {
    return m_vertexStore.EndMesh();
}

void KRT_GeometryF::ClearIndexData(bool flag) {
    // The indices are taken before the store is told to clear them.
    SetIndexPointer(m_vertexStore.GetIndices());
    m_vertexStore.ClearIndexData(flag);
}

bool KRT_GeometryF::AddVertex(float x, float y, float z) {
    const bool added = m_vertexStore.AddVertex(x, y, z);
    // Runs even if the store returned false, so the z of such a vertex still counts.
    Test2DAndTransparent(z);
    return added;
}

bool KRT_GeometryF::AddVertexTexcoord(float x, float y, float z, float u, float v) {
    const bool added = m_vertexStore.AddVertexTexCoord(x, y, z, u, v);
    Test2DAndTransparent(z);
    return added;
}

bool KRT_GeometryF::AddVertexNormal(float x, float y, float z, float nx, float ny, float nz) {
    const bool added = m_vertexStore.AddVertexNormal(x, y, z, nx, ny, nz);
    Test2DAndTransparent(z);
    return added;
}

bool KRT_GeometryF::AddVertexNormalTexcoord(float x, float y, float z, float nx, float ny, float nz,
                                            float u, float v) {
    const bool added = m_vertexStore.AddVertexNormalTexCoord(x, y, z, nx, ny, nz, u, v);
    Test2DAndTransparent(z);
    return added;
}

bool KRT_GeometryF::AddVertexColor(float x, float y, float z, uint32_t color) {
    const bool added = m_vertexStore.AddVertexColor(x, y, z, color);
    Test2DAndTransparent(z, color);
    return added;
}

bool KRT_GeometryF::AddVertexNormalColor(float x, float y, float z, float nx, float ny, float nz,
                                         uint32_t color) {
    const bool added = m_vertexStore.AddVertexNormalColor(x, y, z, nx, ny, nz, color);
    Test2DAndTransparent(z, color);
    return added;
}

bool KRT_GeometryF::AddVertexTexcoordColor(float x, float y, float z, float u, float v,
                                           uint32_t color) {
    const bool added = m_vertexStore.AddVertexTexcoordColor(x, y, z, u, v, color);
    Test2DAndTransparent(z, color);
    return added;
}

bool KRT_GeometryF::AddVertexNormalTexcoordColor(float x, float y, float z, float nx, float ny,
                                                 float nz, float u, float v, uint32_t color) {
    const bool added = m_vertexStore.AddVertexNormalTexcoordColor(x, y, z, nx, ny, nz, u, v, color);
    Test2DAndTransparent(z, color);
    return added;
}
