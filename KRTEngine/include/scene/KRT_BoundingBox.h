#pragma once
// Axis-aligned boxes of twelve triangles around drawables, and the primitives of picking:
// the picking point and ray and the one-sided ray-triangle test.
#include "math/KRT_Matrix.h"
#include "math/KRT_Vector3D.h"

#include <memory>

class KRT_Container;

struct KRT_Line {
    KRT_Vector3D origin;
    KRT_Vector3D direction; // need not be of unit length
};

struct KRT_Triangle {
    KRT_Vector3D c0, c1, c2;
};

// The eight corners of a box: bit 2 of the index selects the maximum x, bit 1 the
// maximum y, bit 0 the maximum z.
struct KRT_BoundingBoxVertex {
    KRT_Vector3D corner[8];
};

// Two triangles per face, wound so that their normals point out of the box; the face
// of triangle k is k / 2 + 1 (+z, +x, +y, -z, -x, -y).
struct KRT_BoundingBox {
    static constexpr int TRIANGLE_COUNT = 12;
    KRT_Triangle triangles[TRIANGLE_COUNT];
};

KRT_BoundingBoxVertex CreateBoundingBoxVertex(const KRT_Vector3D& min, const KRT_Vector3D& max);
KRT_BoundingBox* SetBoundingBoxTrianglesValue(KRT_BoundingBox* box,
                                              const KRT_BoundingBoxVertex& corners);
// A new box around the points; an empty point set gives an empty box at the origin.
KRT_BoundingBox* CreateBoundingBox(const KRT_Vector3D* points, int count);
// A new box around a container and its child subtree, in the container's coordinates.
KRT_BoundingBox* CreateBoundingBox(const std::shared_ptr<KRT_Container>& container);
void CalculateBoundingBox(const std::shared_ptr<KRT_Container>& container, const KRT_Matrix& m,
                          KRT_Vector3D& min, KRT_Vector3D& max);
void TriangleTransform(KRT_Triangle& triangle, const KRT_Matrix& m);

KRT_Vector3D CalculatePickingPoint(const KRT_Matrix* projection, unsigned int width,
                                   unsigned int height, int x, int y);
KRT_Line CreatePickingRay(KRT_Matrix view, const KRT_Vector3D& p);
bool IsRayTriangleIntersect(const KRT_Line& ray, const KRT_Triangle& triangle, float& t, float& u,
                            float& v);
