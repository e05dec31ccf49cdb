// Mesa's glFrustum, glOrtho and GLU's gluPerspective and gluLookAt as oracles for the
// camera's matrices. Mesa's column-major matrices hold the same 16 floats as our row-vector
// ones, and its products in the same order (projection first) give our view x projection.
#include <epoxy/gl.h>

#include <GL/glu.h>

#include "EglTestContext.h"
#include "scene/KRT_Camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace KRT_Camera_gl_test {

namespace {

// Googletest builds a new fixture for each test, so m_context exists before SetUp runs and is
// still there in TearDown, which needs it for glGetError.
class KRTCameraGL : public ::testing::Test {
protected:
    // A failed ASSERT here makes googletest skip the test body, so the oracles do not run without
    // a context. The matrix mode stays on GL_PROJECTION for the whole test, because even the view
    // matrices are built on that stack and read back from it.
    void SetUp() override {
        ASSERT_TRUE(m_context.IsCurrent()) << "no OpenGL context: " << m_context.Error();
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
    }
    // Catches an oracle call that GL refused: glFrustum with bad distances, for instance, sets an
    // error and leaves the matrix unchanged.
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    // Loads the oracle's matrix and compares it with ours, each element within `relative`
    // of the largest element.
    static void ExpectMatches(const KRT_Matrix& ours, const std::function<void()>& oracle,
                              float relative, const std::string& what, int skipElement = -1) {
        // The GL and GLU calls multiply onto the current matrix, so the result of the previous
        // comparison has to go first.
        glLoadIdentity();
        oracle();
        float mesa[16];
        glGetFloatv(GL_PROJECTION_MATRIX, mesa);
        // Starting at 1 keeps the tolerance from falling below `relative`. With near 1 and far 100
        // the largest element is 200 / 99, about 2.02, so a relative 2e-6 allows about 4e-6.
        float largest = 1.0f;
        for (float v : mesa)
            largest = std::max(largest, std::fabs(v));
        for (int e = 0; e < 16; ++e) {
            // The default of -1 matches no index, so all 16 elements are compared.
            if (e == skipElement)
                continue;
            EXPECT_NEAR(ours[e], mesa[e], relative * largest) << what << ", element " << e;
        }
    }

    quelm::test::EglTestContext m_context;
};

std::unique_ptr<KRT_Camera> Perspective(float zoom, float nearDistance, float farDistance,
                                        float width, float height, ProjectionMode mode) {
    auto camera = std::make_unique<KRT_Camera>();
    camera->SetZoom(zoom);
    camera->SetNearAndFar(nearDistance, farDistance);
    camera->UpdateProjectionMatrix(width / height, mode);
    camera->Dimension({width, height});
    return camera;
}

TEST_F(KRTCameraGL, FittedFrustumsOfTheTable) {
    // At zoom 90 and near 1 the half height is tan(45 degrees) = 1. Fixed mode keeps the half
    // width at 16/9, so a 4:3 viewport gets a half height of (16/9) / (4/3) = 4/3. Fill mode does
    // the same only above 16:9: 2000 x 900 gives (16/9) / (20/9) = 0.8.
    constexpr double w169 = 16.0 / 9.0, w43 = 4.0 / 3.0;
    const struct {
        ProjectionMode mode;
        float width, height, shiftX;
        // Insets are in pixels of the viewport. 150 of 1200 on the left takes 2 * 150 / 1200 =
        // 0.25 of the half width 4/3, moving that side from -4/3 to -1; 90 of 900 at the bottom
        // moves it from -1 to -0.8.
        std::array<int, 4> insets; // left, right, top, bottom
        double left, right, bottom, top;
    } cases[] = {
        {PROJECTION_FILL, 1600, 900, 0, {}, -w169, w169, -1, 1},
        {PROJECTION_FIXED_16_9, 1600, 900, 0, {}, -w169, w169, -1, 1},
        {PROJECTION_FILL, 1200, 900, 0, {}, -w43, w43, -1, 1},
        {PROJECTION_FIXED_16_9, 1200, 900, 0, {}, -w169, w169, -w43, w43},
        {PROJECTION_FILL, 2000, 900, 0, {}, -w169, w169, -0.8, 0.8},
        {PROJECTION_FILL, 500, 500, 0.5f, {}, -1.5, 0.5, -1, 1},
        // Each inset narrows its own side by twice its size.
        {PROJECTION_FILL, 1200, 900, 0, {150, 0, 0, 90}, -1.0, w43, -0.8, 1},
        {PROJECTION_FIXED_16_9, 1600, 900, 0, {0, 200, 90, 0}, -w169, w169 * 0.75, -1, 0.8},
    };
    for (const auto& c : cases) {
        const std::string what = "mode " + std::to_string(c.mode) + " " +
                                 std::to_string(int(c.width)) + "x" + std::to_string(int(c.height));
        auto camera = Perspective(90, 1, 100, c.width, c.height, c.mode);
        // A setter alone leaves the matrix as it was, so the shift must be in place before the
        // calls that recompute.
        camera->SetLenCShiftX(c.shiftX);
        camera->UpdateProjectionMatrix(c.insets[0], c.insets[1], c.insets[2], c.insets[3], c.mode);
        camera->FinalConstruct();
        ExpectMatches(
            camera->ProjectionMatrix(),
            [&] { glFrustum(c.left, c.right, c.bottom, c.top, 1, 100); }, 2e-6f, what);
    }
}

TEST_F(KRTCameraGL, FillingANarrowViewportIsGluPerspective) {
    // The viewports are at most 16:9 wide, the range in which fill mode keeps the full vertical
    // angle, which is what gluPerspective takes as its first argument.
    const struct {
        float zoom, nearDistance, farDistance, width, height;
    } cases[] = {
        {45, 0.1f, 1000, 640, 480}, {60, 1, 500, 900, 900}, {30, 0.5f, 20000, 720, 1280},
        {90, 2, 50, 1600, 900},     {10, 5, 6, 300, 400},
    };
    for (const auto& c : cases) {
        auto camera =
            Perspective(c.zoom, c.nearDistance, c.farDistance, c.width, c.height, PROJECTION_FILL);
        ExpectMatches(
            camera->ProjectionMatrix(),
            [&] {
                gluPerspective(c.zoom, double{c.width} / c.height, c.nearDistance, c.farDistance);
            },
            4e-6f, "zoom " + std::to_string(c.zoom));
    }
}

// The camera's world orientation: about y by pan, x by tilt, z by -twist (column vectors).
std::array<double, 3> Turn(const KRT_Vector3D& degrees, std::array<double, 3> v) {
    const double k = M_PI / 180.0;
    // Turns v from axis a towards axis b. Both old components are copied first, since v[a] is
    // overwritten before v[b] is worked out.
    auto rotate = [&](double angle, int a, int b) {
        const double c = std::cos(angle * k), s = std::sin(angle * k);
        const double va = v[a], vb = v[b];
        v[a] = c * va - s * vb;
        v[b] = s * va + c * vb;
    };
    // The order matters: twist acts first, about the untilted axis, and pan last. With pan 30
    // alone, forward (0, 0, -1) becomes (-0.5, 0, -0.866), so a positive pan looks towards -x.
    rotate(-degrees.z, 0, 1); // z: x, y
    rotate(degrees.x, 1, 2);  // x: y, z
    rotate(degrees.y, 2, 0);  // y: z, x
    return v;
}

TEST_F(KRTCameraGL, ViewIsGluLookAtAlongTheOrientation) {
    const struct {
        KRT_Vector3D position, orientation;
    } cases[] = {
        {{0, 0, -1}, {0, 0, 0}}, {{0, 0, 500}, {0, 30, 0}},     {{10, -20, 30}, {25, 0, 0}},
        {{1, 2, 3}, {0, 0, 40}}, {{-7, 3, 12}, {-35, 120, 15}}, {{100, 50, 900}, {80, -60, -170}},
    };
    for (const auto& c : cases) {
        KRT_Camera camera;
        camera.SetPosition(c.position);
        camera.SetOrientation(c.orientation);
        camera.FinalConstruct();
        // At zero orientation the camera looks along -z with +y up. Both vectors go through the
        // same turn and so stay perpendicular, which gluLookAt needs to build its axes.
        const auto forward = Turn(c.orientation, {0, 0, -1});
        const auto up = Turn(c.orientation, {0, 1, 0});
        const KRT_Vector3D& p = c.position;
        ExpectMatches(
            camera.ViewMatrix(),
            [&] {
                gluLookAt(p.x, p.y, p.z, p.x + forward[0], p.y + forward[1], p.z + forward[2],
                          up[0], up[1], up[2]);
            },
            4e-6f, "orientation " + std::to_string(c.orientation.y));

        // The projection applies after the view: Mesa's stack in the order P, then V.
        camera.SetZoom(50);
        // The new size brings in the zoom set just before. Near and far keep their defaults, which
        // is why the oracle below uses 0.01 and 1000.
        camera.Dimension({800, 600});
        ExpectMatches(
            camera.ProjectionViewMatrix(),
            [&] {
                gluPerspective(50, 800.0 / 600.0, 0.01, 1000);
                gluLookAt(p.x, p.y, p.z, p.x + forward[0], p.y + forward[1], p.z + forward[2],
                          up[0], up[1], up[2]);
            },
            1e-5f, "projection-view");
    }
}

TEST_F(KRTCameraGL, OrthographicVolumeIsGlOrthoWithHalfTheDepthScale) {
    KRT_Camera camera;
    // Zoom and viewport are set to values that would give quite another frustum in perspective,
    // while the expected volume stays 800 x 450 with depths 1 to 20000.
    camera.SetType(CAMERA_ORTHOGRAPHIC);
    camera.SetZoom(75);
    camera.Dimension({333, 1000});
    camera.FinalConstruct();
    // Element 10 is 1/(n - f), half of glOrtho's, together with (n + f)/(n - f).
    ExpectMatches(
        camera.ProjectionMatrix(), [] { glOrtho(-400, 400, -225, 225, 1, 20000); }, 1e-6f, "ortho",
        10);
    // The element skipped above is checked here by itself. With it, depth -1 maps to about -1 and
    // depth -20000 to about 0, where glOrtho would give -1 and 1.
    EXPECT_FLOAT_EQ(camera.ProjectionMatrix()[10], 1.0f / (1.0f - 20000.0f));
}

} // namespace

} // namespace KRT_Camera_gl_test
