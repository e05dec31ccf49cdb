// Mesa's fixed-function matrix stack as the oracle for how a transformation composes its
// local matrix: the same 16 floats, since Mesa's column-major layout is our row-vector one.
#include <epoxy/gl.h>

#include "EglTestContext.h"
#include "scene/KRT_TransformationFGL.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace KRT_Transformation_gl_test {

namespace {

struct Case {
    KRT_Vector3D position, rotation, scaling, center, positionRelative, rotationRelative;
    KRT_Vector2D extra;
    bool pivot;
};

// glTranslate/glRotate/glScale multiply on the right, so issuing them in this order makes
// a vertex meet the last one first: centre, scaling, rotation z, y, x, the extra pair (x,
// then y) and finally the translation.
void LoadOracle(const Case& c) {
    glLoadIdentity();
    const KRT_Vector3D t =
        c.position + c.positionRelative - (c.pivot ? c.center : KRT_Vector3D::ZERO);
    glTranslatef(t.x, t.y, t.z);
    glRotatef(c.extra.y, 0, 1, 0);
    glRotatef(c.extra.x, 1, 0, 0);
    const KRT_Vector3D r = c.rotation + c.rotationRelative;
    glRotatef(r.x, 1, 0, 0);
    glRotatef(r.y, 0, 1, 0);
    glRotatef(r.z, 0, 0, 1);
    glScalef(c.scaling.x, c.scaling.y, c.scaling.z);
    glTranslatef(c.center.x, c.center.y, c.center.z);
}

TEST(KRTTransformationGL, LocalMatrixMatchesTheModelviewStack) {
    quelm::test::EglTestContext context;
    ASSERT_TRUE(context.IsCurrent()) << context.Error();
    glMatrixMode(GL_MODELVIEW);

    const KRT_Vector3D zero = KRT_Vector3D::ZERO, one = KRT_Vector3D::UNIT_SCALE;
    const std::vector<Case> cases = {
        {zero, zero, one, zero, zero, zero, {0, 0}, false},
        {{1, 2, 3}, zero, one, zero, zero, zero, {0, 0}, false},
        {zero, {30, 0, 0}, one, zero, zero, {0, 45, 0}, {0, 0}, false},
        {{5, -2, 7}, {10, 20, 30}, {2, 0.5f, -3}, zero, {1, 1, 1}, {-5, 5, 15}, {0, 0}, false},
        {zero, {0, 0, 90}, {2, 2, 2}, {1, 2, 3}, zero, zero, {0, 0}, false},
        {zero, {0, 0, 90}, {2, 2, 2}, {1, 2, 3}, zero, zero, {0, 0}, true},
        {{-4, 3, 2},
         {45, -60, 120},
         {1.5f, 2.5f, 0.75f},
         {-1, 0.5f, 2},
         {0.5f, 0, -1},
         {10, 0, -10},
         {25, -35},
         true},
        {{100, 0, -50},
         {-90, 180, 270},
         {1, 1, 4},
         {0, 0, 1},
         {0, 0, 0},
         {0, 0, 0},
         {60, 0},
         false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        KRT_TransformationFGL t;
        t.SetPosition(c.position);
        t.SetRotation(c.rotation);
        t.SetScaling(c.scaling);
        t.SetCenter(c.center);
        t.SetPositionRelative(c.positionRelative);
        t.SetRotationRelative(c.rotationRelative);
        t.SetExtraAngles(c.extra);
        t.SetCenterPivot(c.pivot);
        const KRT_Matrix ours = *t.ComputeMatrix();

        LoadOracle(c);
        float mesa[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, mesa);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        float largest = 1.0f;
        for (float v : mesa)
            largest = std::max(largest, std::fabs(v));
        // Mesa takes sine and cosine in double, we in float: a few ulps per step.
        for (unsigned long e = 0; e < 16; ++e)
            EXPECT_NEAR(ours[e], mesa[e], 4e-6f * largest) << "case " << i << ", element " << e;
    }
}

} // namespace

} // namespace KRT_Transformation_gl_test
