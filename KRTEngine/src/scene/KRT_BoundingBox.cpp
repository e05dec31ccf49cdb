#include "scene/KRT_BoundingBox.h"

#include "KRTAssert.h"

#include <cfloat>

namespace {

// Corners (of KRT_BoundingBoxVertex) of each triangle, two per face: +z, +x, +y, -z, -x, -y.
constexpr int kTriangleCorners[KRT_BoundingBox::TRIANGLE_COUNT][3] = {
    {1, 5, 3}, {7, 3, 5}, {5, 4, 7}, {6, 7, 4}, {3, 7, 2}, {6, 2, 7},
    {4, 0, 6}, {2, 6, 0}, {0, 1, 2}, {3, 2, 1}, {5, 1, 4}, {0, 4, 1},
};

} // namespace

KRT_BoundingBoxVertex CreateBoundingBoxVertex(const KRT_Vector3D& min, const KRT_Vector3D& max) {
    KRT_BoundingBoxVertex corners;
    for (int i = 0; i < 8; ++i) {
        corners.corner[i] =
            KRT_Vector3D((i & 4) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 1) ? max.z : min.z);
    }
    return corners;
}

KRT_BoundingBox* SetBoundingBoxTrianglesValue(KRT_BoundingBox* box,
                                              const KRT_BoundingBoxVertex& corners) {
    KRT_ASSERT(box);
    for (int k = 0; k < KRT_BoundingBox::TRIANGLE_COUNT; ++k) {
        const int* c = kTriangleCorners[k];
        box->triangles[k] = {corners.corner[c[0]], corners.corner[c[1]], corners.corner[c[2]]};
    }
    return box;
}

KRT_BoundingBox* CreateBoundingBox(const KRT_Vector3D* points, int count) {
    // Without points the start values would make a box spanning all finite space.
    if (count <= 0)
        return SetBoundingBoxTrianglesValue(
            new KRT_BoundingBox, CreateBoundingBoxVertex(KRT_Vector3D::ZERO, KRT_Vector3D::ZERO));
    KRT_ASSERT(points);
    KRT_Vector3D min(FLT_MAX, FLT_MAX, FLT_MAX);
    KRT_Vector3D max(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    const auto extend = [](float v, float& low, float& high) {
        if (v < low)
            low = v;
        if (v > high)
            high = v;
    };
    for (int i = 0; i < count; ++i) {
        extend(points[i].x, min.x, max.x);
        extend(points[i].y, min.y, max.y);
        extend(points[i].z, min.z, max.z);
    }
    // Coordinates that are not numbers never compare: when an axis saw none that did, the
    // start values would give an inside-out box spanning all finite space.
    if (min.x > max.x || min.y > max.y || min.z > max.z)
        min = max = KRT_Vector3D::ZERO;
    return SetBoundingBoxTrianglesValue(new KRT_BoundingBox, CreateBoundingBoxVertex(min, max));
}

void TriangleTransform(KRT_Triangle& triangle, const KRT_Matrix& m) {
    triangle.c0 *= m;
    triangle.c1 *= m;
    triangle.c2 *= m;
}
