#include "KRTConfig.h"
#include "scene/KRT_BoundingBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace KRT_BoundingBox_test {

namespace {

using Box = std::unique_ptr<KRT_BoundingBox>;

Box UnitBox() {
    const KRT_Vector3D points[] = {{0, 0, 0}, {1, 1, 1}};
    return Box(CreateBoundingBox(points, 2));
}

KRT_Vector3D Normal(const KRT_Triangle& tri) {
    return (tri.c1 - tri.c0).cross(tri.c2 - tri.c0);
}

void ExpectNear(const KRT_Vector3D& a, const KRT_Vector3D& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(KRTBoundingBox, CornersByIndexBits) {
    const KRT_BoundingBoxVertex v = CreateBoundingBoxVertex({0, 0, 0}, {1, 2, 3});
    EXPECT_EQ(v.corner[0], KRT_Vector3D(0, 0, 0));
    EXPECT_EQ(v.corner[1], KRT_Vector3D(0, 0, 3));
    EXPECT_EQ(v.corner[5], KRT_Vector3D(1, 0, 3));
    EXPECT_EQ(v.corner[6], KRT_Vector3D(1, 2, 0));
    EXPECT_EQ(v.corner[7], KRT_Vector3D(1, 2, 3));
}

// Each face's two triangles lie on that face, cover it exactly (shared diagonal) and face out.
TEST(KRTBoundingBox, TwoOutwardTrianglesPerFaceInFaceOrder) {
    const KRT_Vector3D points[] = {{-1, 2, -3}, {4, -5, 6}, {0, 0, 0}};
    const Box box(CreateBoundingBox(points, 3));
    const KRT_Vector3D min(-1, -5, -3), max(4, 2, 6);
    // Faces +z, +x, +y, -z, -x, -y: outward axis and the plane's coordinate.
    const struct {
        KRT_Vector3D axis;
        float plane;
    } faces[6] = {{{0, 0, 1}, max.z},  {{1, 0, 0}, max.x},  {{0, 1, 0}, max.y},
                  {{0, 0, -1}, min.z}, {{-1, 0, 0}, min.x}, {{0, -1, 0}, min.y}};
    for (int k = 0; k < KRT_BoundingBox::TRIANGLE_COUNT; ++k) {
        SCOPED_TRACE(testing::Message() << "triangle " << k);
        const KRT_Triangle& tri = box->triangles[k];
        const auto& face = faces[k / 2];
        KRT_Vector3D n = Normal(tri);
        n.normalize();
        ExpectNear(n, face.axis);
        for (const KRT_Vector3D& c : {tri.c0, tri.c1, tri.c2})
            EXPECT_EQ(std::fabs(c.dot(face.axis)), std::fabs(face.plane));
        if (k % 2 == 1) {
            // The odd triangle starts at the corner opposite the even one's start and shares
            // the other two corners.
            const KRT_Triangle& even = box->triangles[k - 1];
            EXPECT_NE(tri.c0, even.c0);
            EXPECT_EQ(tri.c1, even.c2);
            EXPECT_EQ(tri.c2, even.c1);
        }
    }
}

TEST(KRTBoundingBox, EmptyPointSetGivesAnEmptyBoxAtTheOrigin) {
    for (int count : {0, -5}) {
        const Box box(CreateBoundingBox(nullptr, count));
        for (const KRT_Triangle& tri : box->triangles) {
            EXPECT_EQ(tri.c0, KRT_Vector3D::ZERO);
            EXPECT_EQ(tri.c1, KRT_Vector3D::ZERO);
            EXPECT_EQ(tri.c2, KRT_Vector3D::ZERO);
        }
    }
}

// Points from files may hold NaN and infinities: NaN never widens the box, an axis with no
// comparable value at all gives the empty box, infinities give an infinite but ordered box.
TEST(KRTBoundingBox, NaNAndInfinityInThePoints) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    struct Case {
        const char* name;
        std::vector<KRT_Vector3D> points;
        KRT_Vector3D min, max;
    } const cases[] = {
        {"NaN beside numbers", {{nan, 1, 2}, {3, nan, 4}, {-1, 0, nan}}, {-1, 0, 2}, {3, 1, 4}},
        {"only NaN", {{nan, nan, nan}, {nan, nan, nan}}, {0, 0, 0}, {0, 0, 0}},
        {"one axis only NaN", {{1, nan, 2}, {3, nan, 4}}, {0, 0, 0}, {0, 0, 0}},
        {"infinities", {{-inf, 0, 0}, {inf, 1, inf}}, {-inf, 0, 0}, {inf, 1, inf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Box box(CreateBoundingBox(c.points.data(), static_cast<int>(c.points.size())));
        KRT_Vector3D low(INFINITY, INFINITY, INFINITY), high(-INFINITY, -INFINITY, -INFINITY);
        for (const KRT_Triangle& tri : box->triangles) {
            for (const KRT_Vector3D& p : {tri.c0, tri.c1, tri.c2}) {
                for (unsigned long a = 0; a < 3; ++a) {
                    ASSERT_FALSE(std::isnan(p[a]));
                    low[a] = std::fmin(low[a], p[a]);
                    high[a] = std::fmax(high[a], p[a]);
                }
            }
        }
        EXPECT_EQ(low, c.min);
        EXPECT_EQ(high, c.max);
    }
}

TEST(KRTBoundingBox, TransformMovesAllThreeCorners) {
    KRT_Triangle tri{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    KRT_Matrix m;
    m.translate(1, 2, 3);
    TriangleTransform(tri, m);
    EXPECT_EQ(tri.c0, KRT_Vector3D(1, 2, 3));
    EXPECT_EQ(tri.c1, KRT_Vector3D(2, 2, 3));
    EXPECT_EQ(tri.c2, KRT_Vector3D(1, 3, 3));
}

struct Hit {
    bool hit;
    float t, u, v;
};

Hit Cast(const KRT_Line& ray, const KRT_Triangle& tri) {
    Hit h{false, -7, -7, -7};
    h.hit = IsRayTriangleIntersect(ray, tri, h.t, h.u, h.v);
    return h;
}

TEST(KRTRayTriangle, CentreOfTheTopFaceHitsBothTrianglesFromOutsideOnly) {
    const Box box = UnitBox();
    const KRT_Line down{{0.5f, 0.5f, 5}, {0, 0, -1}};
    for (int k : {0, 1}) {
        const Hit h = Cast(down, box->triangles[k]);
        EXPECT_TRUE(h.hit) << k;
        EXPECT_FLOAT_EQ(h.t, 4.0f);
        EXPECT_FLOAT_EQ(h.u + h.v, 1.0f);
    }
    // From inside towards +z the ray meets the back of the face.
    const KRT_Line up{{0.5f, 0.5f, 0.5f}, {0, 0, 1}};
    EXPECT_FALSE(Cast(up, box->triangles[0]).hit);
    EXPECT_FALSE(Cast(up, box->triangles[1]).hit);
    // A face behind the origin is not hit either (t would be negative).
    const KRT_Line away{{0.5f, 0.5f, 5}, {0, 0, 1}};
    EXPECT_FALSE(Cast(away, box->triangles[6]).hit);
}

// On the even triangle of +z, v runs along x and u along y; the hit point is
// c0 + v (c1 - c0) + u (c2 - c0) = o + t d, with t in lengths of d.
TEST(KRTRayTriangle, WeightsAndDistanceOfAHit) {
    const Box box = UnitBox();
    const KRT_Line ray{{0.2f, 0.3f, 3}, {0, 0, -2}};
    const Hit h = Cast(ray, box->triangles[0]);
    ASSERT_TRUE(h.hit);
    EXPECT_NEAR(h.v, 0.2f, 1e-6f);
    EXPECT_NEAR(h.u, 0.3f, 1e-6f);
    EXPECT_NEAR(h.t, 1.0f, 1e-6f);

    // An oblique ray: both sides of the identity agree.
    const KRT_Line oblique{{-2, 3, 4}, {2.3f, -2.6f, -3.5f}};
    for (int k = 0; k < KRT_BoundingBox::TRIANGLE_COUNT; ++k) {
        const KRT_Triangle& tri = box->triangles[k];
        const Hit o = Cast(oblique, tri);
        if (!o.hit)
            continue;
        SCOPED_TRACE(k);
        const KRT_Vector3D onTriangle = tri.c0 + (tri.c1 - tri.c0) * o.v + (tri.c2 - tri.c0) * o.u;
        ExpectNear(onTriangle, oblique.origin + oblique.direction * o.t);
    }
}

TEST(KRTRayTriangle, EdgesHitWithinTolerance) {
    const KRT_Triangle tri{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}; // normal +z
    const struct {
        float x, y;
        bool hit;
    } cases[] = {
        {0.5f, 0.0f, true},     // u = 0
        {0.0f, 0.5f, true},     // v = 0
        {0.5f, 0.5f, true},     // u + v = 1
        {0.5f, -0.002f, false}, // u = -0.002
        {-0.002f, 0.5f, false}, // v = -0.002
        {0.5f, 0.5009f, true},  // u + v = 1.0009
        {0.5f, 0.502f, false},  // u + v = 1.002
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(Cast({{c.x, c.y, 1}, {0, 0, -1}}, tri).hit, c.hit);
    }
}

TEST(KRTRayTriangle, DegenerateAndParallelNeverHit) {
    const KRT_Vector3D point{1, 2, 3};
    const Box box(CreateBoundingBox(&point, 1));
    for (const KRT_Triangle& tri : box->triangles) {
        EXPECT_FALSE(Cast({{1, 2, 10}, {0, 0, -1}}, tri).hit);
        EXPECT_FALSE(Cast({{1, 2, 3}, {0, 0, -1}}, tri).hit);
    }
    const KRT_Triangle tri{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_FALSE(Cast({{0.2f, 0.2f, 0}, {1, 0, 0}}, tri).hit);
}

TEST(KRTRayTriangle, WeightsComputedBeforeAFailureStayStored) {
    const KRT_Triangle tri{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // u = 0.5 passes, v = -0.5 fails: u and v are stored, t is not.
    const Hit h = Cast({{-0.5f, 0.5f, 1}, {0, 0, -1}}, tri);
    EXPECT_FALSE(h.hit);
    EXPECT_FLOAT_EQ(h.u, 0.5f);
    EXPECT_FLOAT_EQ(h.v, -0.5f);
    EXPECT_EQ(h.t, -7.0f);
}

KRT_Matrix Frustum(float l, float r, float b, float t) {
    KRT_Matrix P;
    P.frustumRH(l, r, b, t, 1.0f, 100.0f);
    return P;
}

TEST(KRTPicking, PickingPointOfTheWindowCentre) {
    const KRT_Matrix P = Frustum(-1, 1, -0.5f, 0.5f);
    ExpectNear(CalculatePickingPoint(&P, 640, 360, 320, 180), {0, 0, -1});
    KRTConfig config; // with the settings present, still the OpenGL convention
    ExpectNear(CalculatePickingPoint(&P, 640, 360, 320, 180), {0, 0, -1});
    // Top-left corner of the window: the frustum's corner at the near plane (n = 1).
    ExpectNear(CalculatePickingPoint(&P, 640, 360, 0, 0), {-1, 0.5f, -1});
}

// A frustum shifted to the right: the window centre looks along the frustum's centre line.
TEST(KRTPicking, PickingPointFollowsAnOffCentreFrustum) {
    const KRT_Matrix P = Frustum(0, 2, -0.5f, 1.5f);
    ExpectNear(CalculatePickingPoint(&P, 640, 360, 320, 180), {1, 0.5f, -1});
    ExpectNear(CalculatePickingPoint(&P, 640, 360, 0, 360), {0, -0.5f, -1});
}

TEST(KRTPicking, NoDivisionByZero) {
    const KRT_Matrix P = Frustum(-1, 1, -1, 1);
    const KRT_Vector3D p = CalculatePickingPoint(&P, 0, 0, 10, 10);
    EXPECT_EQ(p, KRT_Vector3D(0, 0, -1));
    KRT_Matrix flat = P;
    flat[0] = 0;
    flat[5] = 0;
    EXPECT_EQ(CalculatePickingPoint(&flat, 64, 64, 10, 10), KRT_Vector3D(0, 0, -1));
    EXPECT_EQ(CalculatePickingPoint(&P, 0, 64, 10, 32), KRT_Vector3D(0, 0, -1));
}

TEST(KRTPicking, RayFromTheViewMatrix) {
    KRT_Line ray = CreatePickingRay(KRT_Matrix::IDENTITY, {0, 0, -1});
    ExpectNear(ray.origin, {0, 0, 0});
    ExpectNear(ray.direction, {0, 0, -1});

    KRT_Matrix view; // an eye at (0, 0, 10)
    view.translate(0, 0, -10);
    ray = CreatePickingRay(view, {0.25f, -0.5f, -1});
    ExpectNear(ray.origin, {0, 0, 10});
    ExpectNear(ray.direction, {0.25f, -0.5f, -1});

    // Any view: the origin is the point the view takes to the eye, and one step along the
    // direction lands where the view takes p.
    KRT_Matrix turned;
    turned.rotate(KRT_Vector3D(20, -35, 10));
    turned.translate(3, -4, -12);
    const KRT_Vector3D p{0.3f, 0.2f, -1};
    ray = CreatePickingRay(turned, p);
    ExpectNear(ray.origin * turned, {0, 0, 0});
    ExpectNear((ray.origin + ray.direction) * turned, p);
}

} // namespace

} // namespace KRT_BoundingBox_test
