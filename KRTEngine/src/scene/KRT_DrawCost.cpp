#include "scene/KRT_DrawCost.h"

#include "math/KRT_Matrix.h"
#include "scene/KRT_Drawable.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace draw_cost {

namespace {

// OpenGL primitive numbers, as meshes keep them.
constexpr int kLineLoop = 2;
constexpr int kTriangles = 4;
constexpr int kStrip = 5;
constexpr int kFan = 6;

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

// Pixels as an unsigned count; beyond 2^62 every bound is passed anyway.
uint64_t Pixels(double pixels) {
    constexpr double kMost = 4611686018427387904.0; // 2^62
    if (!(pixels > 0.0))
        return 0;
    return pixels >= kMost ? uint64_t{1} << 62 : static_cast<uint64_t>(std::ceil(pixels));
}

// How many times the triangles cover the box, seen from the side that shows it most: at most
// the number of triangles.
double MostLayers(const KRT_Coverage& c) {
    const double faces[3] = {static_cast<double>(c.high.y - c.low.y) * (c.high.z - c.low.z),
                             static_cast<double>(c.high.z - c.low.z) * (c.high.x - c.low.x),
                             static_cast<double>(c.high.x - c.low.x) * (c.high.y - c.low.y)};
    double most = 0.0;
    for (int k = 0; k < 3; ++k) {
        if (c.areas[k] <= 0.0)
            continue;
        // Triangles that cover a side of no area (a flat box seen edge on) cover it with
        // every one of them.
        if (!(faces[k] > 0.0))
            return static_cast<double>(c.triangles);
        most = std::fmax(most, c.areas[k] / faces[k]);
    }
    return std::fmin(most, static_cast<double>(c.triangles));
}

class Walker {
public:
    Walker(const float* xyz, int vertexCount) : m_xyz(xyz), m_count(vertexCount) {}

    void Triangle(int64_t a, int64_t b, int64_t c) {
        if (a < 0 || b < 0 || c < 0 || a >= m_count || b >= m_count || c >= m_count)
            return;
        const KRT_Vector3D p = Point(a), q = Point(b), r = Point(c);
        Grow(p);
        Grow(q);
        Grow(r);
        // Twice the triangle's area along each axis: the components of the edges' cross
        // product.
        const double ux = q.x - p.x, uy = q.y - p.y, uz = q.z - p.z;
        const double vx = r.x - p.x, vy = r.y - p.y, vz = r.z - p.z;
        m_result.areas[0] += std::fabs(uy * vz - uz * vy) * 0.5;
        m_result.areas[1] += std::fabs(uz * vx - ux * vz) * 0.5;
        m_result.areas[2] += std::fabs(ux * vy - uy * vx) * 0.5;
        ++m_result.triangles;
    }

    KRT_Coverage Result(uint64_t vertices) {
        m_result.vertices = vertices;
        if (m_result.triangles == 0)
            m_result.low = m_result.high = KRT_Vector3D::ZERO;
        // Areas of non-finite points fill no countable pixels: the device clips them.
        for (double& area : m_result.areas)
            if (!std::isfinite(area))
                area = 0.0;
        m_result.layers = MostLayers(m_result);
        return m_result;
    }

private:
    KRT_Vector3D Point(int64_t i) const {
        return {m_xyz[3 * i], m_xyz[3 * i + 1], m_xyz[3 * i + 2]};
    }

    void Grow(const KRT_Vector3D& p) {
        if (m_result.triangles == 0 && !m_grown) {
            m_result.low = m_result.high = p;
            m_grown = true;
            return;
        }
        m_result.low = {std::fmin(m_result.low.x, p.x), std::fmin(m_result.low.y, p.y),
                        std::fmin(m_result.low.z, p.z)};
        m_result.high = {std::fmax(m_result.high.x, p.x), std::fmax(m_result.high.y, p.y),
                         std::fmax(m_result.high.z, p.z)};
    }

    const float* m_xyz;
    int64_t m_count;
    bool m_grown = false;
    KRT_Coverage m_result;
};

// The box on the screen: its corners projected and, where one is behind the eye, the
// whole viewport; clipped to the viewport. Pixels.
double ScreenBoxArea(const KRT_Coverage& c, const KRT_Matrix& toClip, int width, int height) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    float left = w, right = 0.0f, bottom = h, top = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        const KRT_Vector3D p((corner & 4) ? c.high.x : c.low.x, (corner & 2) ? c.high.y : c.low.y,
                             (corner & 1) ? c.high.z : c.low.z);
        KRT_Vector3D s;
        if (!toClip.Project(p, s, width / 2, height / 2) || !std::isfinite(s.x) ||
            !std::isfinite(s.y))
            return static_cast<double>(w) * h;
        left = std::fmin(left, s.x);
        right = std::fmax(right, s.x);
        bottom = std::fmin(bottom, s.y);
        top = std::fmax(top, s.y);
    }
    const double x = std::fmin(right, w) - std::fmax(left, 0.0f);
    const double y = std::fmin(top, h) - std::fmax(bottom, 0.0f);
    // A box seen edge on still touches a row of pixels.
    return x < 0.0 || y < 0.0 ? 0.0 : std::fmax(x, 1.0) * std::fmax(y, 1.0);
}

// How many times the triangles cover the box from this view: the screen area of the
// triangles over the screen area of the box, both through the view at the box's centre.
// A unit step along an axis moves a point on the screen by u; a unit square across axis k
// covers the cross product of the other two steps. Where the centre does not project,
// the side that shows the most layers.
double LayersInView(const KRT_Coverage& c, const KRT_Matrix& toClip, int width, int height) {
    const KRT_Vector3D centre = (c.low + c.high) * 0.5f;
    const float size[3] = {c.high.x - c.low.x, c.high.y - c.low.y, c.high.z - c.low.z};
    KRT_Vector3D at;
    if (!toClip.Project(centre, at, width / 2, height / 2))
        return c.layers;
    double step[3][2];
    for (int k = 0; k < 3; ++k) {
        const float d = size[k] > 0.0f ? size[k] * 0.5f : 1.0f;
        KRT_Vector3D p = centre;
        (k == 0 ? p.x : k == 1 ? p.y : p.z) += d;
        KRT_Vector3D s;
        if (!toClip.Project(p, s, width / 2, height / 2))
            return c.layers;
        step[k][0] = (s.x - at.x) / d;
        step[k][1] = (s.y - at.y) / d;
    }
    double triangles = 0.0, box = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double* u = step[(k + 1) % 3];
        const double* v = step[(k + 2) % 3];
        const double across = std::fabs(u[0] * v[1] - u[1] * v[0]);
        const double face = static_cast<double>(size[(k + 1) % 3]) * size[(k + 2) % 3];
        triangles += across * c.areas[k];
        box += across * face;
    }
    if (!std::isfinite(triangles) || !std::isfinite(box))
        return c.layers;
    if (!(box > 0.0))
        return triangles > 0.0 ? c.layers : 0.0;
    return std::fmin(triangles / box, static_cast<double>(c.triangles));
}

} // namespace

KRT_Coverage OfTriangles(const float* xyz, int vertexCount, const uint16_t* indices,
                         int64_t indexCount, int mode) {
    if (xyz == nullptr || vertexCount <= 0 || indexCount <= 0)
        return {};
    Walker walker(xyz, vertexCount);
    auto at = [&](int64_t i) -> int64_t { return indices ? indices[i] : i; };
    switch (mode) {
    case kTriangles:
        for (int64_t i = 0; i + 2 < indexCount; i += 3)
            walker.Triangle(at(i), at(i + 1), at(i + 2));
        break;
    case kStrip:
        for (int64_t i = 0; i + 2 < indexCount; ++i)
            walker.Triangle(at(i), at(i + 1), at(i + 2));
        break;
    case kFan:
        for (int64_t i = 1; i + 1 < indexCount; ++i)
            walker.Triangle(at(0), at(i), at(i + 1));
        break;
    case kLineLoop:
    default:
        break;
    }
    return walker.Result(static_cast<uint64_t>(indexCount));
}

KRT_DrawCost Estimate(const KRT_Coverage& coverage, const KRT_Matrix& toClip, int width,
                      int height) {
    KRT_DrawCost cost;
    cost.vertices = coverage.vertices;
    if (coverage.triangles == 0 || width <= 0 || height <= 0)
        return cost;
    const double box = ScreenBoxArea(coverage, toClip, width, height);
    if (box > 0.0)
        cost.pixels = Pixels(box * LayersInView(coverage, toClip, width, height));
    return cost;
}

KRT_DrawCost Estimate(const KRT_Drawable& drawable, const KRT_Matrix& toClip, int width,
                      int height) {
    return Estimate(drawable.GetDrawnCoverage(), toClip, width, height);
}

KRT_DrawCost Bound(const KRT_Coverage& coverage, int width, int height) {
    KRT_DrawCost cost;
    cost.vertices = coverage.vertices;
    if (coverage.triangles != 0 && width > 0 && height > 0)
        cost.pixels = Pixels(coverage.layers * static_cast<double>(width) * height);
    return cost;
}

} // namespace draw_cost

KRT_DrawCost& KRT_DrawCost::operator+=(const KRT_DrawCost& other) {
    vertices = draw_cost::SaturatingAdd(vertices, other.vertices);
    pixels = draw_cost::SaturatingAdd(pixels, other.pixels);
    return *this;
}
