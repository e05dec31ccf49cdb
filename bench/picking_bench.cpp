/*
 * Times a ray against the triangles of a unit box, once with the library's IsRayTriangleIntersect
 * and once with a plain-float routine. Both benchmarks build the same box and the same 256 rays
 * before timing starts, so they differ only in the test itself. Each adds its accepted triangles
 * to a running count, which keeps the work from being optimised away and is reported per
 * iteration, so the two counts can be compared. Throughput is counted in rays, not in ray-triangle
 * pairs.
 */
#include "scene/KRT_BoundingBox.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Rays from a ring of eye points towards points spread over the box, so that some hit and
// some miss each triangle.
std::vector<KRT_Line> Rays() {
    std::vector<KRT_Line> rays;
    for (int i = 0; i < 256; ++i) {
        // The last angle is 255 * 0.0245 = 6.2475, just under a full turn, so the ring closes
        // without repeating an eye point.
        const float a = 0.0245f * float(i);
        const KRT_Vector3D eye(4.0f * std::cos(a), 1.5f * std::sin(3.0f * a), 4.0f * std::sin(a));
        const KRT_Vector3D target(0.5f + 0.8f * std::sin(5.0f * a),
                                  0.5f + 0.8f * std::cos(7.0f * a), 0.5f);
        // The direction is left unnormalised, so t = 1 is the target point itself.
        rays.push_back({eye, target - eye});
    }
    return rays;
}

std::unique_ptr<KRT_BoundingBox> Box() {
    const KRT_Vector3D corners[] = {{0, 0, 0}, {1, 1, 1}};
    return std::unique_ptr<KRT_BoundingBox>(CreateBoundingBox(corners, 2));
}

// Textbook Moller-Trumbore with back-face culling, on plain float arrays.
struct V3 {
    float x, y, z;
};
inline V3 Sub(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

bool ReferenceIntersect(V3 orig, V3 dir, V3 v0, V3 v1, V3 v2, float& t, float& u, float& v) {
    const float kEpsilon = 0.000001f;
    const V3 edge1 = Sub(v1, v0);
    const V3 edge2 = Sub(v2, v0);
    const V3 pvec = Cross(dir, edge2);
    const float det = Dot(edge1, pvec);
    // A back face gives a negative det and a parallel ray one near zero, so this one comparison
    // drops both.
    if (det < kEpsilon)
        return false;
    const V3 tvec = Sub(orig, v0);
    u = Dot(tvec, pvec);
    // u and v are still scaled by det here, hence the limit det instead of 1; the division waits
    // until the triangle is accepted.
    if (u < 0.0f || u > det)
        return false;
    const V3 qvec = Cross(tvec, edge1);
    v = Dot(dir, qvec);
    if (v < 0.0f || u + v > det)
        return false;
    t = Dot(edge2, qvec);
    const float invDet = 1.0f / det;
    t *= invDet;
    u *= invDet;
    v *= invDet;
    return true;
}

void BM_RayBoxOurs(benchmark::State& state) {
    const auto box = Box();
    const auto rays = Rays();
    int hits = 0;
    for (auto _ : state) {
        for (const KRT_Line& ray : rays) {
            for (const KRT_Triangle& tri : box->triangles) {
                float t, u, v;
                hits += IsRayTriangleIntersect(ray, tri, t, u, v);
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(rays.size()));
    state.counters["hits/iteration"] = double(hits) / double(state.iterations());
    state.SetLabel("goal<=1.5");
}

void BM_RayBoxReference(benchmark::State& state) {
    const auto box = Box();
    const auto rays = Rays();
    // These conversions run inside the timed loop and count towards the reference's time.
    const auto v3 = [](const KRT_Vector3D& p) { return V3{p.x, p.y, p.z}; };
    int hits = 0;
    for (auto _ : state) {
        for (const KRT_Line& ray : rays) {
            for (const KRT_Triangle& tri : box->triangles) {
                float t, u, v;
                // Both accept a triangle only when the ray meets its outward side.
                hits += ReferenceIntersect(v3(ray.origin), v3(ray.direction), v3(tri.c0),
                                           v3(tri.c1), v3(tri.c2), t, u, v);
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(rays.size()));
    state.counters["hits/iteration"] = double(hits) / double(state.iterations());
}

} // namespace

BENCHMARK(BM_RayBoxOurs)->Name("RayBoxTriangles/ours");
BENCHMARK(BM_RayBoxReference)->Name("RayBoxTriangles/reference");
BENCHMARK_MAIN();
