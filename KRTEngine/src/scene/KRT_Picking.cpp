// The picking point and ray, and the one-sided ray-triangle test the boxes are picked with.
#include "KRTAssert.h"
#include "KRTConfig.h"
#include "scene/KRT_BoundingBox.h"

namespace {

// The view-space coordinate on the plane at depth z whose projection lands at ndc. The
// off-centre term keeps frusta with lens shift right; a zero extent or scale gives 0.
float Unproject(float ndc, float scale, float offCentre, float z) {
    if (scale == 0.0f)
        return 0.0f;
    return (ndc - z * offCentre) / scale;
}

// Inline here: the ray test is the hot loop of picking.
KRT_Vector3D Cross(const KRT_Vector3D& a, const KRT_Vector3D& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

} // namespace

KRT_Vector3D CalculatePickingPoint(const KRT_Matrix* projection, unsigned int width,
                                   unsigned int height, int x, int y) {
    KRT_ASSERT(projection);
    const KRT_Matrix& P = *projection;
    const float z = KRTConfig::DirectXInUse() ? 1.0f : -1.0f;
    KRT_Vector3D point(0.0f, 0.0f, z);
    if (width != 0) {
        const float ndcX = 2.0f * static_cast<float>(x) / static_cast<float>(width) - 1.0f;
        point.x = Unproject(ndcX, P[0], P[8], z);
    }
    if (height != 0) {
        const float ndcY = -(2.0f * static_cast<float>(y) / static_cast<float>(height) - 1.0f);
        point.y = Unproject(ndcY, P[5], P[9], z);
    }
    return point;
}

KRT_Line CreatePickingRay(KRT_Matrix view, const KRT_Vector3D& p) {
    // inverse gives the negated inverse; both rows taken from it are negated back.
    view.inverse();
    const KRT_Matrix& I = view;
    KRT_Line ray;
    ray.origin = KRT_Vector3D(-I[12], -I[13], -I[14]);
    ray.direction =
        -KRT_Vector3D(p.x * I[0] + p.y * I[4] + p.z * I[8], p.x * I[1] + p.y * I[5] + p.z * I[9],
                      p.x * I[2] + p.y * I[6] + p.z * I[10]);
    return ray;
}

bool IsRayTriangleIntersect(const KRT_Line& ray, const KRT_Triangle& triangle, float& t, float& u,
                            float& v) {
    const KRT_Vector3D e1 = triangle.c1 - triangle.c0;
    const KRT_Vector3D e2 = triangle.c2 - triangle.c0;
    const KRT_Vector3D p = Cross(ray.direction, e1);
    const float det = e2.dot(p);
    // Only the front side can be hit; parallel rays and degenerate triangles never are.
    if (det > -0.00001f)
        return false;
    const float inv = 1.0f / det;
    const KRT_Vector3D s = ray.origin - triangle.c0;
    u = s.dot(p) * inv;
    if (u < -0.001f || u > 1.001f)
        return false;
    const KRT_Vector3D q = Cross(s, e2);
    v = ray.direction.dot(q) * inv;
    if (v < -0.001f || u + v > 1.001f)
        return false;
    t = e1.dot(q) * inv;
    return t > 0.0f;
}
