/*
 * Checks when a camera recomputes its view and projection matrices, and what it keeps when its
 * parameters describe no frustum. Inputs arrive in three ways: setters followed by FinalConstruct,
 * Dimension or an update call; direct update calls; and values written through a property binding,
 * which are picked up when a matrix is next read. The tests take copies of matrices before a
 * change and compare them afterwards, so equality stands for "kept" and inequality for
 * "recomputed". No OpenGL context is needed, as the expected values are earlier matrices or simple
 * numbers.
 */
#include "scene/KRT_Camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace KRT_Camera_test {

namespace {

bool AllFinite(const KRT_Matrix& m) {
    for (unsigned long i = 0; i < 16; ++i) {
        if (!std::isfinite(m[i]))
            return false;
    }
    return true;
}

// A perspective camera with zoom 90 and near 1 on a 1600 x 900 viewport.
std::shared_ptr<KRT_Camera> Working() {
    // The setters come before Dimension and FinalConstruct, so the returned camera already has a
    // valid projection for tests to compare against.
    auto camera = std::make_shared<KRT_Camera>();
    camera->SetZoom(90);
    camera->SetNearAndFar(1, 100);
    camera->Dimension({1600, 900});
    camera->FinalConstruct();
    return camera;
}

// Writes through a property binding as a channel does: value, then the flag.
void Animate(KRT_Camera& camera, uint32_t code, float value) {
    // Starting from null lets the assertions below catch a code the camera does not answer. A
    // failed ASSERT leaves only this helper, not the calling test. Nothing is recomputed here: the
    // raised flag is noticed at the next matrix read.
    void* field = nullptr;
    bool* changed = nullptr;
    camera.GetDataPointer(code, field, changed);
    ASSERT_NE(field, nullptr);
    ASSERT_NE(changed, nullptr);
    *static_cast<float*>(field) = value;
    *changed = true;
}

TEST(KRTCamera, NewCameraLooksDownTheAxisWithoutDefinedProjection) {
    KRT_Camera camera;
    EXPECT_EQ(camera.GetPosition(), KRT_Vector3D(0, 0, -1));
    EXPECT_EQ(camera.GetOrientation(), KRT_Vector3D::ZERO);
    EXPECT_EQ(camera.GetType(), CAMERA_PERSPECTIVE);
    EXPECT_EQ(camera.GetZoom(), 0.0f);
    EXPECT_EQ(camera.GetNear(), 0.01f);
    EXPECT_EQ(camera.GetFar(), 1000.0f);
    EXPECT_EQ(camera.GetAspect(), 0.0f);
    EXPECT_EQ(camera.GetTrackingPosition(), nullptr);
    EXPECT_EQ(camera.GetTrackingOrientationID(), 0u);
    // A zoom of 0 gives no frustum: the projection stays as constructed (identity).
    camera.FinalConstruct();
    EXPECT_EQ(camera.ProjectionMatrix(), KRT_Matrix::IDENTITY);
    EXPECT_EQ(camera.ProjectionViewMatrix(), camera.ViewMatrix());
    // Element 14 is the z translation of a row-vector matrix. The view moves the world opposite to
    // the camera, so position z = -1 gives +1.
    EXPECT_EQ(camera.ViewMatrix()[14], 1.0f);
}

TEST(KRTCamera, ParametersWithoutFrustumKeepTheLastValidMatrices) {
    // Each case takes a working camera out of the valid range by one parameter, through the route
    // that would trigger a recomputation. In the inset case 800 + 800 pixels use up the whole
    // width of 1600, leaving a frustum of width 0.
    const std::pair<std::string, std::function<void(KRT_Camera&)>> cases[] = {
        {"zoom 0",
         [](KRT_Camera& c) {
             c.SetZoom(0);
             c.FinalConstruct();
         }},
        {"zoom not a number",
         [](KRT_Camera& c) {
             c.SetZoom(NAN);
             c.FinalConstruct();
         }},
        {"zoom 0 from a channel",
         [](KRT_Camera& c) {
             Animate(c, 8, 0);
             c.ProjectionViewMatrix();
         }},
        {"near 0",
         [](KRT_Camera& c) {
             c.SetNearAndFar(0, 100);
             c.FinalConstruct();
         }},
        {"near below 0",
         [](KRT_Camera& c) {
             c.SetNearAndFar(-1, 100);
             c.FinalConstruct();
         }},
        {"near equals far",
         [](KRT_Camera& c) {
             c.SetNearAndFar(5, 5);
             c.FinalConstruct();
         }},
        {"width 0",
         [](KRT_Camera& c) {
             c.Dimension({0, 900});
         }},
        {"height 0",
         [](KRT_Camera& c) {
             c.Dimension({1600, 0});
         }},
        {"insets eat the width",
         [](KRT_Camera& c) { c.UpdateProjectionMatrix(800, 800, 0, 0, PROJECTION_FILL); }},
        {"infinite width",
         [](KRT_Camera& c) {
             c.Dimension({INFINITY, 900});
         }},
    };
    for (const auto& [name, breakIt] : cases) {
        auto camera = Working();
        // Held by value, so that a later recomputation in the camera cannot change the reference
        // along with the result.
        const KRT_Matrix projection = camera->ProjectionMatrix();
        const KRT_Matrix projectionView = camera->ProjectionViewMatrix();
        breakIt(*camera);
        EXPECT_EQ(camera->ProjectionMatrix(), projection) << name;
        EXPECT_EQ(camera->ProjectionViewMatrix(), projectionView) << name;
        // Equality alone would also hold if the reference itself contained an infinity.
        EXPECT_TRUE(AllFinite(camera->ProjectionViewMatrix())) << name;
    }

    // Once the parameters are valid again the projection follows them.
    auto camera = Working();
    const KRT_Matrix before = camera->ProjectionMatrix();
    // The empty size must not block later ones: 1200 x 900 has to produce a new projection
    // straight after it.
    camera->Dimension({0, 0});
    camera->Dimension({1200, 900});
    EXPECT_NE(camera->ProjectionMatrix(), before);
    EXPECT_TRUE(AllFinite(camera->ProjectionMatrix()));
}

TEST(KRTCamera, UnchangedInputsRecomputeNothing) {
    auto camera = Working();
    const KRT_Matrix at90 = camera->ProjectionMatrix();
    // A setter alone recomputes nothing, so a recomputation would show the new zoom.
    camera->SetZoom(60);
    // The size is the one already in use, so the stored zoom of 60 stays without effect until the
    // aspect changes two lines below.
    camera->Dimension({1600, 900});
    EXPECT_EQ(camera->ProjectionMatrix(), at90);
    camera->Dimension({1200, 900});
    const KRT_Matrix at60 = camera->ProjectionMatrix();
    EXPECT_NE(at60, at90);

    // Fill mode on a narrow viewport keeps the aspect it is given.
    camera->UpdateProjectionMatrix(4.0f / 3.0f, PROJECTION_FILL);
    EXPECT_EQ(camera->GetAspect(), 4.0f / 3.0f);
    // 1200 / 900 is the same 4/3, and the insets are 0 as before, so neither call sees a
    // difference and the matrix for zoom 60 survives the new zoom of 30.
    camera->SetZoom(30);
    camera->UpdateProjectionMatrix(4.0f / 3.0f, PROJECTION_FILL);
    camera->UpdateProjectionMatrix(0, 0, 0, 0, PROJECTION_FILL);
    EXPECT_EQ(camera->ProjectionMatrix(), at60);

    // The fixed-width branch stores 16:9, so the next differing aspect recomputes again.
    camera->UpdateProjectionMatrix(4.0f / 3.0f, PROJECTION_FIXED_16_9);
    EXPECT_EQ(camera->GetAspect(), 16.0f / 9.0f);
    const KRT_Matrix fixed = camera->ProjectionMatrix();
    // The argument is the same 4/3 as in the previous call, but it is compared with the stored
    // 16/9. Unlike in fill mode, the new zoom therefore takes effect.
    camera->SetZoom(20);
    camera->UpdateProjectionMatrix(4.0f / 3.0f, PROJECTION_FIXED_16_9);
    EXPECT_NE(camera->ProjectionMatrix(), fixed);
}

TEST(KRTCamera, ChannelsDirtyOnlyTheMatrixTheyDrive) {
    auto camera = Working();
    const KRT_Matrix view = camera->ViewMatrix();
    const KRT_Matrix projection = camera->ProjectionMatrix();

    // The view is read first to show that a zoom write leaves it alone; the pan write below is
    // checked the other way round.
    Animate(*camera, 8, 40); // zoom
    EXPECT_EQ(camera->ViewMatrix(), view);
    const KRT_Matrix zoomed = camera->ProjectionMatrix();
    EXPECT_NE(zoomed, projection);

    Animate(*camera, 9, 30); // pan
    EXPECT_EQ(camera->ProjectionMatrix(), zoomed);
    EXPECT_NE(camera->ViewMatrix(), view);

    // The projection-view product brings both up to date.
    Animate(*camera, 1, 5); // position x
    Animate(*camera, 8, 70);
    // Both flags are raised and neither matrix has been read yet, so this call has to refresh the
    // two by itself. Vectors are rows, hence view times projection in the comparison below.
    const KRT_Matrix product = camera->ProjectionViewMatrix();
    EXPECT_EQ(product, camera->ViewMatrix() * camera->ProjectionMatrix());
    EXPECT_EQ(camera->GetPosition().x, 5.0f);
    EXPECT_NE(camera->ProjectionMatrix(), zoomed);
}

TEST(KRTCamera, TrackingUpdatesRecomputeTheViewOnlyOnChange) {
    auto camera = Working();
    const KRT_Matrix view = camera->ViewMatrix();
    // These are the position and orientation a new camera already has, so the view must stay
    // equal.
    camera->UpdateViewMatrixByPos(KRT_Vector3D(0, 0, -1));
    camera->UpdateViewMatrixByOrient(KRT_Vector3D(0, 0, 0));
    EXPECT_EQ(camera->ViewMatrix(), view);

    camera->UpdateViewMatrixByPos(KRT_Vector3D(3, 0, 0));
    EXPECT_EQ(camera->GetPosition(), KRT_Vector3D(3, 0, 0));
    // Element 12 is the x translation; without any rotation it is just the negated position, -3.
    EXPECT_EQ(camera->ViewMatrix()[12], -3.0f);
    camera->UpdateViewMatrixByOrient(KRT_Vector3D(0, 0, 90));
    EXPECT_EQ(camera->Get_Twist_Absolute(), 90.0f);
    // The cached product must follow as well, not only the view that the tracking calls changed.
    EXPECT_EQ(camera->ProjectionViewMatrix(), camera->ViewMatrix() * camera->ProjectionMatrix());
}

TEST(KRTCamera, OrthographicVolumeIgnoresZoomAndViewport) {
    for (const vp_dimension size : {vp_dimension{1600, 900}, vp_dimension{300, 1000}}) {
        KRT_Camera camera;
        camera.SetType(CAMERA_ORTHOGRAPHIC);
        // Gives zoom 16 for the first size and 3 for the second, so zoom and viewport differ
        // between the two passes while the expected corners do not.
        camera.SetZoom(size.width / 100);
        camera.Dimension(size);
        camera.FinalConstruct();
        const KRT_Matrix& p = camera.ProjectionMatrix();
        // The volume is 800 x 450 around the axis: x = 400 scales by 1/400 and y = 225 by 1/225,
        // so this corner lands on (1, 1) and the opposite one on (-1, -1).
        const KRT_Vector3D corner = KRT_Vector3D(400, 225, -10) * p;
        const KRT_Vector3D opposite = KRT_Vector3D(-400, -225, -10) * p;
        EXPECT_FLOAT_EQ(corner.x, 1.0f);
        EXPECT_FLOAT_EQ(corner.y, 1.0f);
        EXPECT_FLOAT_EQ(opposite.x, -1.0f);
        EXPECT_FLOAT_EQ(opposite.y, -1.0f);
    }
}

} // namespace

} // namespace KRT_Camera_test
