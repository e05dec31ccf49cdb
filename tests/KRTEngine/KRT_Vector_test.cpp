/*
 * Pins the arithmetic contracts of the 2D, 3D and 4D vectors, and of a 3D point multiplied by a
 * matrix. Each test builds its own small values and shares no state, so order does not matter.
 * Expected numbers are chosen so that a plausible alternative, such as a true division or a
 * homogeneous divide, would give another result. Violated preconditions are checked as death
 * tests, which match the text of the failed assertion.
 */
#include "math/KRT_Matrix.h"
#include "math/KRT_Vector2D.h"
#include "math/KRT_Vector3D.h"
#include "math/KRT_Vector4D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace KRT_Vector_test {

namespace {

TEST(KRTVector, ConstantsHoldTheirValues) {
    EXPECT_EQ(KRT_Vector2D::ZERO, KRT_Vector2D(0, 0));
    EXPECT_EQ(KRT_Vector2D::UNIT_SCALE, KRT_Vector2D(1, 1));
    EXPECT_EQ(KRT_Vector2D::UNIT_X, KRT_Vector2D(1, 0));
    EXPECT_EQ(KRT_Vector2D::UNIT_Y, KRT_Vector2D(0, 1));
    EXPECT_EQ(KRT_Vector3D::ZERO, KRT_Vector3D(0, 0, 0));
    EXPECT_EQ(KRT_Vector3D::UNIT_SCALE, KRT_Vector3D(1, 1, 1));
    EXPECT_EQ(KRT_Vector3D::UNIT_X, KRT_Vector3D(1, 0, 0));
    EXPECT_EQ(KRT_Vector3D::UNIT_Y, KRT_Vector3D(0, 1, 0));
    EXPECT_EQ(KRT_Vector3D::UNIT_Z, KRT_Vector3D(0, 0, 1));
    EXPECT_EQ(KRT_Vector4D::ZERO, KRT_Vector4D(0, 0, 0, 0));
    EXPECT_EQ(KRT_Vector4D::UNIT_X, KRT_Vector4D(1, 0, 0, 0));
    EXPECT_EQ(KRT_Vector4D::UNIT_Y, KRT_Vector4D(0, 1, 0, 0));
    EXPECT_EQ(KRT_Vector4D::UNIT_Z, KRT_Vector4D(0, 0, 1, 0));
    EXPECT_EQ(KRT_Vector4D::UNIT_W, KRT_Vector4D(0, 0, 0, 1));
}

TEST(KRTVector, FourDFromThreeDIsThePoint) {
    EXPECT_EQ(KRT_Vector4D(KRT_Vector3D(2, -3, 4)), KRT_Vector4D(2, -3, 4, 1));
}

TEST(KRTVector, DivisionMultipliesByTheReciprocal) {
    // 1/3 rounded, then multiplied: differs from a true division for this value.
    const float third = 1.0f / 3.0f;
    const KRT_Vector3D v = KRT_Vector3D(5, -7, 11) / 3.0f;
    EXPECT_EQ(v, KRT_Vector3D(5 * third, -7 * third, 11 * third));
    const KRT_Vector2D u = KRT_Vector2D(5, 7) / 3.0f;
    EXPECT_EQ(u, KRT_Vector2D(5 * third, 7 * third));
}

// The pattern is matched against the child process's error output, so renaming the divisor in the
// asserted condition breaks this test.
TEST(KRTVectorDeathTest, DivisionByZeroIsAProgrammingError) {
    EXPECT_DEATH(KRT_Vector3D(1, 2, 3) / 0.0f, "v != 0.0f");
    EXPECT_DEATH(KRT_Vector2D(1, 2) / 0.0f, "v != 0.0f");
}

// Unlike the scalar overload, a zero component does not abort: 6/3 gives 2 and 1/0 gives infinity.
TEST(KRTVector, TwoDDivisionByVectorIsUnchecked) {
    const KRT_Vector2D q = KRT_Vector2D(6, 1) / KRT_Vector2D(3, 0);
    EXPECT_EQ(q.x, 2.0f);
    EXPECT_TRUE(std::isinf(q.y));
}

TEST(KRTVector, NormalizeReturnsTheLengthAndLeavesTinyVectorsAlone) {
    KRT_Vector3D v(3, 0, 4);
    EXPECT_EQ(v.normalize(), 5.0f);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    EXPECT_FLOAT_EQ(v.length(), 1.0f);

    for (const KRT_Vector3D tiny : {KRT_Vector3D(0, 0, 0), KRT_Vector3D(1e-9f, 0, 0)}) {
        KRT_Vector3D copy = tiny;
        // Both inputs lie on the non-negative x axis, so x is also the length that must be
        // returned, even when no scaling happens.
        EXPECT_EQ(copy.normalize(), tiny.x);
        EXPECT_EQ(copy, tiny);
    }
    // Just above the threshold the vector is still scaled.
    KRT_Vector3D small(0, 2e-8f, 0);
    small.normalize();
    EXPECT_FLOAT_EQ(small.y, 1.0f);
}

TEST(KRTVector, PointTransformAddsTranslationAndNeverDividesByW) {
    KRT_Matrix M;
    M.scale(KRT_Vector3D(2, 3, 4));
    M.translate(1, 2, 3); // in the scaled frame: row 3 = (2, 6, 12, 1)
    M(0, 3) = 5.0f;       // a w column that a homogeneous divide would use
    const KRT_Vector3D p(1, 1, 1);
    // Row vector times matrix: (1*2 + 2, 1*3 + 6, 1*4 + 12) = (4, 9, 16). The w column would yield
    // 5 + 1 = 6, and dividing by it would change all three components.
    const KRT_Vector3D q = p * M;
    EXPECT_EQ(q, KRT_Vector3D(4, 9, 16));
    KRT_Vector3D r = p;
    r *= M;
    EXPECT_EQ(r, q);
}

TEST(KRTVector, DotAndCrossFollowTheRightHandRule) {
    EXPECT_EQ(KRT_Vector3D::UNIT_X.cross(KRT_Vector3D::UNIT_Y), KRT_Vector3D::UNIT_Z);
    EXPECT_EQ(KRT_Vector3D::UNIT_Y.cross(KRT_Vector3D::UNIT_Z), KRT_Vector3D::UNIT_X);
    // 1*4 - 2*5 + 3*6 = 12; the negative term catches a lost sign.
    EXPECT_EQ(KRT_Vector3D(1, 2, 3).dot(KRT_Vector3D(4, -5, 6)), 12.0f);
}

TEST(KRTVector, IndexAccessMatchesFieldsAndChecksBounds) {
    KRT_Vector3D v(1, 2, 3);
    v[2] = 9;
    EXPECT_EQ(v.z, 9.0f);
    KRT_Vector4D w(1, 2, 3, 4);
    EXPECT_EQ(w[3], 4.0f);
    // Each index is the first one past the end, so an off-by-one bound would be caught.
    EXPECT_DEATH(v[3], "index < 3");
    EXPECT_DEATH(w[4], "index < 4");
    EXPECT_DEATH(KRT_Vector2D()[2], "index < 2");
}

} // namespace

} // namespace KRT_Vector_test
