// Picking checked against GLU's unprojection and against what Mesa draws: the ray of a
// window point must pass through gluUnProject's near and far points, and the face our ray
// test picks for a pixel must be the face Mesa shows there.
#include <epoxy/gl.h>

#include <GL/glu.h>

#include "EglTestContext.h"
#include "scene/KRT_BoundingBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KRT_Picking_gl_test {

namespace {

class KRTPickingGL : public ::testing::Test {
protected:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 72;

    void SetUp() override {
        ASSERT_TRUE(m_context.IsCurrent()) << "no OpenGL context: " << m_context.Error();
        glViewport(0, 0, kWidth, kHeight);
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    // Runs the GL calls on a fresh matrix of the given stack and reads it back.
    static KRT_Matrix Build(GLenum mode, const std::function<void()>& calls) {
        glMatrixMode(mode);
        glLoadIdentity();
        calls();
        float m[16];
        glGetFloatv(mode == GL_PROJECTION ? GL_PROJECTION_MATRIX : GL_MODELVIEW_MATRIX, m);
        return KRT_Matrix(m);
    }

    quelm::test::EglTestContext m_context{kWidth, kHeight};
};

std::vector<std::function<void()>> Projections() {
    return {
        [] { glFrustum(-1, 1, -0.75, 0.75, 1, 50); },
        [] { glFrustum(-0.2, 1.4, -0.3, 0.9, 0.5, 80); }, // off-centre, as with lens shift
        [] { glFrustum(-1.3, -0.1, 0.2, 0.8, 2, 40); },   // the centre line outside the frustum
        [] { gluPerspective(40, 16.0 / 9.0, 0.1, 100); },
    };
}

std::vector<std::function<void()>> Views() {
    return {
        [] {},
        [] { gluLookAt(3, 2, 5, 0, 0, 0, 0, 1, 0); },
        [] { gluLookAt(-4, 1, -6, 1, 0.5, 0, 0.2, 1, 0); },
    };
}

KRT_Vector3D UnProject(const KRT_Matrix& view, const KRT_Matrix& projection, int width, int height,
                       double winX, double winY, double winZ) {
    double mv[16], pr[16];
    for (int i = 0; i < 16; ++i) {
        mv[i] = view[i];
        pr[i] = projection[i];
    }
    const GLint viewport[4] = {0, 0, width, height};
    double x = 0, y = 0, z = 0;
    EXPECT_EQ(gluUnProject(winX, winY, winZ, mv, pr, viewport, &x, &y, &z), GLint(GL_TRUE));
    return {float(x), float(y), float(z)};
}

// How far the point lies off the ray, relative to its distance from the ray's origin; and
// whether it lies ahead.
void ExpectOnRay(const KRT_Line& ray, const KRT_Vector3D& point) {
    const KRT_Vector3D w = point - ray.origin;
    const float offLine = w.cross(ray.direction).length() / ray.direction.length();
    EXPECT_LE(offLine, 2e-4f * w.length())
        << "point " << point.x << ", " << point.y << ", " << point.z;
    EXPECT_GT(w.dot(ray.direction), 0.0f);
}

TEST_F(KRTPickingGL, RayPassesThroughGluUnProjectsNearAndFarPoints) {
    const int width = 640, height = 360;
    const int points[][2] = {{0, 0}, {320, 180}, {17, 301}, {639, 5}, {400, 359}, {-40, 420}};
    for (const auto& project : Projections()) {
        const KRT_Matrix P = Build(GL_PROJECTION, project);
        for (const auto& look : Views()) {
            const KRT_Matrix V = Build(GL_MODELVIEW, look);
            for (const auto& xy : points) {
                SCOPED_TRACE(testing::Message() << "P[8] " << P[8] << " P[9] " << P[9] << " V[12] "
                                                << V[12] << " at " << xy[0] << ", " << xy[1]);
                const KRT_Line ray =
                    CreatePickingRay(V, CalculatePickingPoint(&P, width, height, xy[0], xy[1]));
                // Window y grows upward in GL.
                const double winX = xy[0], winY = height - xy[1];
                ExpectOnRay(ray, UnProject(V, P, width, height, winX, winY, 0.0));
                ExpectOnRay(ray, UnProject(V, P, width, height, winX, winY, 1.0));
            }
        }
    }
}

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

// One flat colour per face, in face order (+z, +x, +y, -z, -x, -y); black is no face.
constexpr Rgb kFaceColours[6] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                 {255, 255, 0}, {0, 255, 255}, {255, 0, 255}};

// 1 to 6 for a face colour, 0 for the background, -1 for anything else.
int FaceOfColour(const Rgb& c) {
    if (c == Rgb{0, 0, 0})
        return 0;
    for (int f = 0; f < 6; ++f)
        if (c == kFaceColours[f])
            return f + 1;
    return -1;
}

// The face our ray test picks: the nearest hit triangle's face, 0 when none is hit.
int PickedFace(const KRT_BoundingBox& box, const KRT_Line& ray) {
    int face = 0;
    float nearest = INFINITY;
    for (int k = 0; k < KRT_BoundingBox::TRIANGLE_COUNT; ++k) {
        float t, u, v;
        if (IsRayTriangleIntersect(ray, box.triangles[k], t, u, v) && t < nearest) {
            nearest = t;
            face = k / 2 + 1;
        }
    }
    return face;
}

TEST_F(KRTPickingGL, MesaShowsTheFaceOurRayPicks) {
    const KRT_Vector3D corners[] = {{-0.5f, -0.3f, -0.4f}, {0.7f, 0.8f, 0.6f}};
    const std::unique_ptr<KRT_BoundingBox> box(CreateBoundingBox(corners, 2));
    const std::function<void()> views[] = {
        [] { gluLookAt(2.5, 2.0, 3.5, 0.1, 0.25, 0.1, 0, 1, 0); },    // sees +x, +y, +z
        [] { gluLookAt(-2.0, -1.8, -3.0, 0.1, 0.25, 0.1, 0, 1, 0); }, // sees -x, -y, -z
    };
    const std::function<void()> projections[] = {
        [] { glFrustum(-0.45, 0.45, -0.34, 0.34, 1, 20); },
        [] { glFrustum(-0.2, 0.6, -0.45, 0.25, 1, 20); }, // off-centre
    };
    glDisable(GL_DITHER);
    glDisable(GL_LIGHTING);
    glShadeModel(GL_FLAT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    for (const auto& project : projections) {
        const KRT_Matrix P = Build(GL_PROJECTION, project);
        for (const auto& look : views) {
            const KRT_Matrix V = Build(GL_MODELVIEW, look);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glBegin(GL_TRIANGLES);
            for (int k = 0; k < KRT_BoundingBox::TRIANGLE_COUNT; ++k) {
                const Rgb& c = kFaceColours[k / 2];
                glColor3ub(c.r, c.g, c.b);
                const KRT_Triangle& tri = box->triangles[k];
                for (const KRT_Vector3D& p : {tri.c0, tri.c1, tri.c2})
                    glVertex3f(p.x, p.y, p.z);
            }
            glEnd();
            std::vector<uint8_t> rgba(size_t{kWidth} * kHeight * 4);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            const auto shown = [&](int px, int py) {
                const uint8_t* p = &rgba[(size_t(py) * kWidth + px) * 4];
                return FaceOfColour({p[0], p[1], p[2]});
            };

            int compared[7] = {};
            int mismatches = 0;
            std::string firstMismatch;
            for (int py = 1; py + 1 < kHeight; ++py) {
                for (int px = 1; px + 1 < kWidth; ++px) {
                    const int face = shown(px, py);
                    ASSERT_GE(face, 0) << "unexpected colour at " << px << ", " << py;
                    // Only pixels inside one face or the background: edges are where
                    // rasterisation and the ray test's tolerance legitimately differ.
                    bool uniform = true;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            uniform = uniform && shown(px + dx, py + dy) == face;
                    if (!uniform)
                        continue;
                    // The pixel's centre, in the top-down half-pixel units of a doubled window.
                    const int row = kHeight - 1 - py;
                    const KRT_Vector3D p =
                        CalculatePickingPoint(&P, 2 * kWidth, 2 * kHeight, 2 * px + 1, 2 * row + 1);
                    const int picked = PickedFace(*box, CreatePickingRay(V, p));
                    if (picked != face && mismatches++ == 0)
                        firstMismatch = "pixel " + std::to_string(px) + ", " + std::to_string(py) +
                                        ": Mesa shows face " + std::to_string(face) +
                                        ", the ray picks " + std::to_string(picked);
                    ++compared[face];
                }
            }
            EXPECT_EQ(mismatches, 0) << firstMismatch;
            int facesSeen = 0;
            for (int f = 1; f <= 6; ++f)
                facesSeen += compared[f] >= 20;
            EXPECT_EQ(facesSeen, 3) << "a corner view shows three faces";
            EXPECT_GE(compared[0], 20) << "the background shows around the box";
        }
    }
}

} // namespace

} // namespace KRT_Picking_gl_test
