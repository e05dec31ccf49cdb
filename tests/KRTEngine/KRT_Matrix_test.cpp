/*
 * Pins down the conventions of the matrix class: elements are stored row by row, points are row
 * vectors, translation sits in the last row, and each new transform is multiplied in from the
 * left. Determinant and inverse carry a negated sign, which the expected values include. Results
 * are compared exactly where both sides take the same float steps or the numbers are exact, and
 * within a tolerance where rounding differs. A dense affine matrix serves as the start wherever an
 * identity could hide a mistake.
 */
#include "math/KRT_Angles.h"
#include "math/KRT_Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace KRT_Matrix_test {

namespace {

// A general affine matrix: no zero elements in the upper 3x4 block, well conditioned.
KRT_Matrix General() {
    // Each call multiplies from the left, so a point is translated first, then scaled, then
    // rotated. Repeated calls give the same bits, which lets tests compare against a fresh copy.
    KRT_Matrix M;
    M.rotate(KRT_Vector3D(17, -33, 52));
    M.scale(KRT_Vector3D(1.5f, 0.75f, 2.0f));
    M.translate(3, -4, 5);
    return M;
}

void ExpectNear(const KRT_Matrix& actual, const KRT_Matrix& expected, float tolerance) {
    for (unsigned long i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// Takes a copy, so the caller's matrix keeps its sign.
KRT_Matrix Negated(KRT_Matrix M) {
    for (unsigned long i = 0; i < 16; ++i)
        M[i] = -M[i];
    return M;
}

TEST(KRTMatrix, ElementsAreStoredRowByRow) {
    EXPECT_EQ(KRT_Matrix(), KRT_Matrix::IDENTITY);
    KRT_Matrix M(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (unsigned long r = 0; r < 4; ++r)
        for (unsigned long c = 0; c < 4; ++c)
            EXPECT_EQ(M(r, c), static_cast<float>(4 * r + c));
    M(3, 1) = 99;
    // Row 3, column 1 is offset 4 x 3 + 1 = 13.
    EXPECT_EQ(M.data()[13], 99.0f);
}

TEST(KRTMatrixDeathTest, ElementAccessOutsideTheMatrixStops) {
    KRT_Matrix M;
    EXPECT_DEATH(M(4, 0), "row < 4");
    EXPECT_DEATH(M(0, 4), "col < 4");
    // The const overload is a separate function and needs its own bounds check.
    const KRT_Matrix& C = M;
    EXPECT_DEATH(C(7, 1), "row < 4");
}

TEST(KRTMatrix, TranslateAccumulatesInTheCurrentFrame) {
    KRT_Matrix M;
    M.translate(1, 2, 3);
    EXPECT_EQ(M, KRT_Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1));
    M.translate(KRT_Vector3D(1, 0, 0));
    EXPECT_EQ(M, KRT_Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 2, 3, 1));

    // Pre-multiplication: the offset is taken along the already scaled axes.
    KRT_Matrix S;
    // The offset (1, 1, 1) passes through the scale and ends as (2, 3, 4). Multiplying from the
    // right would leave (1, 1, 1) in the last row.
    S.scale(KRT_Vector3D(2, 3, 4));
    S.translate(1, 1, 1);
    EXPECT_EQ(S(3, 0), 2.0f);
    EXPECT_EQ(S(3, 1), 3.0f);
    EXPECT_EQ(S(3, 2), 4.0f);
}

TEST(KRTMatrix, NeutralOperationsLeaveTheMatrixBitForBit) {
    const KRT_Matrix G = General();
    KRT_Matrix M = G;
    M.translate(0, 0, 0);
    M.rotate_x(0);
    M.rotate_y(0);
    // Minus zero has to count as no rotation too.
    M.rotate_z(-0.0f);
    M.rotate(KRT_Vector3D::ZERO);
    // A zero vector here means no scaling at all; taken literally it would wipe rows 0 to 2.
    M.scale(KRT_Vector3D::ZERO);
    EXPECT_EQ(M, G);
}

TEST(KRTMatrix, ScaleSkipsZeroComponents) {
    KRT_Matrix M;
    M.scale(KRT_Vector3D(2, 0, 3));
    EXPECT_EQ(M, KRT_Matrix(2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1));

    // All four columns of a row are scaled; row 3 never is.
    KRT_Matrix G = General();
    const KRT_Matrix before = G;
    // Covers three cases at once: 2 doubles row 0, 0 leaves row 1 as it was, and -1 flips row 2.
    // Factors 2 and -1 cause no rounding, so the comparison can be exact.
    G.scale(KRT_Vector3D(2, 0, -1));
    for (unsigned long c = 0; c < 4; ++c) {
        EXPECT_EQ(G(0, c), 2 * before(0, c));
        EXPECT_EQ(G(1, c), before(1, c));
        EXPECT_EQ(G(2, c), -before(2, c));
        EXPECT_EQ(G(3, c), before(3, c));
    }
}

TEST(KRTMatrix, RotateZ90TurnsXIntoY) {
    KRT_Matrix M;
    M.rotate_z(90);
    // The float cosine of 90 degrees is not exactly zero, hence the tolerance.
    ExpectNear(M, KRT_Matrix(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 1e-7f);
    // The unit x point lands on y.
    const KRT_Vector3D p = KRT_Vector3D::UNIT_X * M;
    EXPECT_NEAR(p.x, 0, 1e-7);
    EXPECT_NEAR(p.y, 1, 1e-7);
}

TEST(KRTMatrix, EulerRotateIsXThenYThenZ) {
    KRT_Matrix a = General(), b = General();
    // Both start from the same matrix and take the same steps, so they must agree bit for bit.
    // Because of the left multiplication, a point meets the z rotation first and x last.
    a.rotate(KRT_Vector3D(10, 20, 30));
    b.rotate_x(10);
    b.rotate_y(20);
    b.rotate_z(30);
    EXPECT_EQ(a, b);
}

TEST(KRTMatrix, AxisRotationNormalisesTheAxis) {
    const float angles[] = {30, -75, 200};
    for (float angle : angles) {
        KRT_Matrix a = General(), b = General(), c = General(), d = General();
        // An axis of length 5 must act like one of length 1. Below, (-3, 0, 0) normalises to the
        // negative x axis, and turning about that equals turning about x by the opposite angle.
        a.rotate(angle, 0, 0, 5);
        b.rotate_z(angle);
        ExpectNear(a, b, 1e-6f);
        c.rotate(angle, KRT_Vector3D(-3, 0, 0));
        d.rotate_x(-angle);
        ExpectNear(c, d, 1e-6f);
    }
}

TEST(KRTMatrix, AxisRotationAboutAZeroAxisScalesByTheCosine) {
    const KRT_Matrix G = General();
    KRT_Matrix M = G;
    // With a zero axis the sine and outer-product terms of the rotation formula vanish and only
    // the cosine on the diagonal remains. For 60 degrees rows 0 to 2 shrink to about half, while
    // the last row stays.
    M.rotate(60, KRT_Vector3D::ZERO);
    const float c = std::cos(KRT_Angles::DegreesToRadians(60));
    for (unsigned long i = 0; i < 12; ++i)
        EXPECT_EQ(M[i], c * G[i]) << i;
    for (unsigned long i = 12; i < 16; ++i)
        EXPECT_EQ(M[i], G[i]) << i;
}

TEST(KRTMatrix, CompoundProductPreMultiplies) {
    KRT_Matrix A = General();
    KRT_Matrix B;
    B.rotate(40, 1, 2, 3);
    B.translate(-1, 0.5f, 2);
    // Has to be computed before the next line overwrites A.
    const KRT_Matrix expected = B * A;
    A *= B;
    EXPECT_EQ(A, expected);
    EXPECT_EQ(General() * KRT_Matrix::IDENTITY, General());
    EXPECT_EQ(KRT_Matrix::IDENTITY * General(), General());
}

TEST(KRTMatrix, ProductIsRowTimesColumn) {
    // The first element is 1 x 17 + 2 x 21 + 3 x 25 + 4 x 29 = 250. Whole numbers this small are
    // exact in float, so no tolerance is needed.
    const KRT_Matrix A(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const KRT_Matrix B(17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32);
    // Row-by-column sums, worked out independently in Python.
    const KRT_Matrix expected(250, 260, 270, 280, 618, 644, 670, 696, 986, 1028, 1070, 1112, 1354,
                              1412, 1470, 1528);
    EXPECT_EQ(A * B, expected);
}

TEST(KRTMatrix, TransposeSwapsAcrossTheDiagonal) {
    KRT_Matrix M(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    M.transpose();
    EXPECT_EQ(M, KRT_Matrix(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}

TEST(KRTMatrix, LeftHandedProjectionsMapDepthToZeroOne) {
    const float l = -2, r = 3, b = -1, t = 4, n = 0.5f, f = 20;
    KRT_Matrix O, F;
    O.orthoLH(l, r, b, t, n, f);
    // A frustum widens with depth: f / n = 40 puts the far corner at (3 x 40, 4 x 40, 20) = (120,
    // 160, 20), whereas the orthographic box keeps (3, 4, 20).
    F.frustumLH(l, r, b, t, n, f);
    KRT_Vector3D out;
    // Corners of the near and far planes go to the corners of the unit cube (w/2 = h/2 = 1
    // gives coordinates 0..2).
    struct Case {
        // A reference, so O and F must be filled in before the table is used and must outlive it.
        const KRT_Matrix& M;
        KRT_Vector3D p;
        KRT_Vector3D expected;
    } const cases[] = {
        {O, {l, b, n}, {0, 0, 0}},
        {O, {r, t, f}, {2, 2, 1}},
        {F, {l, b, n}, {0, 0, 0}},
        {F, {r * f / n, t * f / n, f}, {2, 2, 1}},
    };
    for (const auto& k : cases) {
        ASSERT_TRUE(k.M.Project(k.p, out, 1, 1));
        EXPECT_NEAR(out.x, k.expected.x, 1e-5);
        EXPECT_NEAR(out.y, k.expected.y, 1e-5);
        // Project maps depth as (z + 1) / 2 whatever the projection, so the left-handed range 0 to
        // 1 comes out as 0.5 to 1.
        EXPECT_NEAR(out.z, (k.expected.z + 1) / 2, 1e-5);
    }
}

TEST(KRTMatrix, ProjectionsClearEveryOtherElement) {
    // Starting from a dense matrix exposes any element the projection fails to overwrite.
    KRT_Matrix M = General();
    // The cotangent of 45 degrees is 1, divided by aspect 2 for x: 0.5. Depth gives (3 + 1) / (1 -
    // 3) = -2 and 2 x 3 x 1 / (1 - 3) = -3.
    M.perspective(90, 2, 1, 3);
    ExpectNear(M, KRT_Matrix(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0), 1e-7f);
    M = General();
    // Element 10 is 1 / (1 - 5) = -0.25, and the depth offset is (5 + 1) / (1 - 5) = -1.5. The
    // minus zeros compare equal to plain zeros.
    M.orthoRH(-1, 1, -1, 1, 1, 5);
    EXPECT_EQ(M, KRT_Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.25f, 0, -0.0f, -0.0f, -1.5f, 1));
}

TEST(KRTMatrix, SubmatrixDropsOneRowAndColumn) {
    const KRT_Matrix M(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // Leaving out row 1 and column 2 keeps rows 0, 2, 3 and columns 0, 1, 3, moved up into the top
    // left block.
    const KRT_Matrix S = M.get_submatrix3x3(1, 2);
    const float block[3][3] = {{0, 1, 3}, {8, 9, 11}, {12, 13, 15}};
    for (unsigned long r = 0; r < 3; ++r)
        for (unsigned long c = 0; c < 3; ++c)
            EXPECT_EQ(S(r, c), block[r][c]);
    // Lower triangular, so the result is the product of the diagonal: 2 x 3 x 4 = 24. Unlike the
    // 4x4 determinant below, this one is not negated.
    EXPECT_EQ(KRT_Matrix(2, 0, 0, 0, 1, 3, 0, 0, 5, 7, 4, 0, 0, 0, 0, 1).get_determinante3x3(),
              24.0f);
}

TEST(KRTMatrix, DeterminantIsNegated) {
    EXPECT_EQ(KRT_Matrix::IDENTITY.get_determinante(), -1.0f);
    KRT_Matrix S;
    S.scale(KRT_Vector3D(2, 3, 4));
    S.translate(7, 8, 9); // shears nothing: the determinant stays
    EXPECT_EQ(S.get_determinante(), -24.0f);
    KRT_Matrix R;
    R.rotate(KRT_Vector3D(25, 50, 75));
    EXPECT_NEAR(R.get_determinante(), -1.0f, 1e-6);
    // A full 4x4 case with a non-affine last column: det = 1 for this unit lower-triangular
    // matrix times the permutation of rows 0 and 1 (-1).
    const KRT_Matrix P(0, 1, 0, 0, 1, 0, 0, 0, 3, 4, 1, 0, 5, 6, 7, 1);
    // The true determinant is -1 because of the swapped rows, so the negated result is 1.
    EXPECT_EQ(P.get_determinante(), 1.0f);
}

TEST(KRTMatrix, InverseOfIdentityIsMinusIdentity) {
    KRT_Matrix M;
    ASSERT_TRUE(M.inverse());
    EXPECT_EQ(M, Negated(KRT_Matrix::IDENTITY));
}

TEST(KRTMatrix, InverseOfHalfScaleSucceeds) {
    KRT_Matrix M;
    M.scale(KRT_Vector3D(0.5f, 0.5f, 0.5f));
    ASSERT_TRUE(M.inverse());
    // Each diagonal element turns into minus its reciprocal: -1 / 0.5 = -2 for the axes and -1 / 1
    // = -1 in the corner.
    EXPECT_EQ(M, KRT_Matrix(-2, 0, 0, 0, 0, -2, 0, 0, 0, 0, -2, 0, 0, 0, 0, -1));
}

TEST(KRTMatrix, InverseTimesMatrixIsMinusIdentity) {
    const KRT_Matrix G = General();
    KRT_Matrix inv = G;
    ASSERT_TRUE(inv.inverse());
    const KRT_Matrix I = Negated(KRT_Matrix::IDENTITY);
    // Elements of G are below 10 and its condition number small: a few float roundings.
    ExpectNear(G * inv, I, 1e-5f);
    ExpectNear(inv * G, I, 1e-5f);
}

TEST(KRTMatrix, InverseRefusesSingularMatricesAndLeavesThemAlone) {
    KRT_Matrix zeroRow = General();
    for (unsigned long c = 0; c < 4; ++c)
        zeroRow(1, c) = 0;
    KRT_Matrix withNaN = General();
    withNaN(2, 2) = std::numeric_limits<float>::quiet_NaN();
    KRT_Matrix withInf = General();
    withInf(0, 0) = std::numeric_limits<float>::infinity();
    // |D| = 2^-24, just under the threshold of 2^-23.
    KRT_Matrix tiny;
    tiny.scale(KRT_Vector3D(1.0f / 256, 1.0f / 256, 1.0f / 256));
    // The NaN matrix is checked apart from these, because NaN is unequal to itself and a
    // comparison by value would fail even on an untouched matrix.
    for (const KRT_Matrix& singular : {zeroRow, withInf, tiny}) {
        KRT_Matrix M = singular;
        EXPECT_FALSE(M.inverse());
        EXPECT_EQ(M, singular);
    }
    KRT_Matrix M = withNaN;
    EXPECT_FALSE(M.inverse());
    // Compares the bytes, so an unchanged NaN counts as unchanged.
    EXPECT_EQ(std::memcmp(M.data(), withNaN.data(), sizeof(float) * 16), 0);

    // |D| = 2^-23 exactly is accepted.
    KRT_Matrix edge;
    // 2^-8 x 2^-8 x 2^-7 = 2^-23, so the limit itself still passes. The last axis then inverts to
    // -1 / (1/128) = -128.
    edge.scale(KRT_Vector3D(1.0f / 256, 1.0f / 256, 1.0f / 128));
    EXPECT_TRUE(edge.inverse());
    EXPECT_EQ(edge(2, 2), -128.0f);
}

TEST(KRTMatrix, DivideAssignPreMultipliesByTheNegatedInverse) {
    KRT_Matrix B;
    B.rotate(35, 1, -1, 2);
    B.translate(2, 0, -3);
    const KRT_Matrix X = General();
    KRT_Matrix A = B * X; // A = B x X, so (-B^-1) x A = -X
    A /= B;
    ExpectNear(A, Negated(X), 1e-5f);
}

TEST(KRTMatrix, DivideAssignBySingularMatrixChangesNothing) {
    KRT_Matrix singular;
    for (unsigned long c = 0; c < 4; ++c)
        singular(2, c) = 0;
    // A refused inverse must stop the division before any product is formed.
    singular(3, 0) = 5;
    KRT_Matrix A = General();
    A /= singular;
    EXPECT_EQ(A, General());
}

TEST(KRTMatrix, DecompositionReadsTranslationAndScale) {
    KRT_Matrix M;
    // Translating first keeps the last row at exactly (4, 5, 6), since later rotations and scales
    // change rows 0 to 2 only. Scaling comes last so that it stretches whole rows of length 1, and
    // the row lengths are then the scale factors.
    M.translate(4, 5, 6);
    M.rotate(KRT_Vector3D(10, 20, 30));
    M.scale(KRT_Vector3D(2, 3, 0.5f));
    KRT_Vector3D t, s;
    M.get_translation(t);
    M.get_scaling(s);
    EXPECT_EQ(t, KRT_Vector3D(4, 5, 6));
    EXPECT_NEAR(s.x, 2, 1e-6);
    EXPECT_NEAR(s.y, 3, 1e-6);
    EXPECT_NEAR(s.z, 0.5, 1e-6);
}

TEST(KRTMatrix, GetRotationRecoversEulerAngles) {
    // The y angles stay strictly between -90 and 90. Outside that range another set of angles
    // describes the same rotation, and the input could not be told apart from it.
    const KRT_Vector3D cases[] = {{0, 0, 0},     {0, 0, 30},       {10, 20, 30},
                                  {-40, 15, 70}, {100, -60, -150}, {170, 80, -10}};
    for (const KRT_Vector3D& angles : cases) {
        KRT_Matrix M;
        M.rotate(angles);
        M.scale(KRT_Vector3D(3, 0.25f, 2)); // scaling divides out
        M.translate(1, 2, 3);
        // Preset to values that match no case, so a component left unwritten shows up.
        KRT_Vector3D out(7, 7, 7);
        M.get_rotation(out);
        EXPECT_NEAR(out.x, angles.x, 1e-3) << angles.x << "," << angles.y << "," << angles.z;
        EXPECT_NEAR(out.y, angles.y, 1e-3) << angles.x << "," << angles.y << "," << angles.z;
        EXPECT_NEAR(out.z, angles.z, 1e-3) << angles.x << "," << angles.y << "," << angles.z;
    }
}

TEST(KRTMatrix, GetRotationGimbalCaseGivesEverythingToX) {
    KRT_Matrix M;
    // At y = 90 the x and z rotations turn about the same axis and only their combination can be
    // recovered. The method reports z as 0 and puts the whole turn into x.
    M.rotate(KRT_Vector3D(20, 90, 0));
    KRT_Vector3D out;
    M.get_rotation(out);
    EXPECT_NEAR(out.x, 20, 1e-4);
    EXPECT_NEAR(out.y, 90, 1e-4);
    EXPECT_EQ(out.z, 0.0f);

    // Here x divides row 1's element by row 0's length, so unequal scales change it:
    // atan2(0.5 sin 20 / 3, 0.5 cos 20 / 0.5).
    M.scale(KRT_Vector3D(3, 0.5f, 2));
    M.get_rotation(out);
    const double rad = 20 * std::numbers::pi / 180;
    // About 3.47 degrees instead of 20.
    EXPECT_NEAR(out.x, std::atan2(std::sin(rad) / 6, std::cos(rad)) * 180 / std::numbers::pi, 1e-4);
    EXPECT_NEAR(out.y, 90, 1e-4);
    EXPECT_EQ(out.z, 0.0f);
}

TEST(KRTMatrix, GetRotationOfACollapsedAxisIsZero) {
    KRT_Matrix M = General();
    // Clears the third axis but not the translation. Its length becomes zero, so no scale can be
    // divided out and the method must report zero angles.
    for (unsigned long c = 0; c < 3; ++c)
        M(2, c) = 0;
    KRT_Vector3D out(1, 2, 3); // whatever the caller left there must not leak through
    M.get_rotation(out);
    EXPECT_EQ(out, KRT_Vector3D::ZERO);
}

TEST(KRTMatrix, ProjectGivesViewportPixelsAndDepth) {
    // Translation in the last row, w = 2 everywhere.
    const KRT_Matrix M(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, -0.5f, 0.2f, 2);
    KRT_Vector3D out;
    // The point becomes (1, 0, 0.8) with w = 2, so after the division x is 0.5 and z is 0.4. That
    // gives 320 + 160 = 480 pixels across and a depth of 0.7.
    ASSERT_TRUE(M.Project(KRT_Vector3D(0.5f, 0.5f, 0.6f), out, 320, 240));
    EXPECT_FLOAT_EQ(out.x, 320 + 320 * 0.5f);
    EXPECT_FLOAT_EQ(out.y, 240);
    EXPECT_FLOAT_EQ(out.z, (0.4f + 1) * 0.5f);
}

TEST(KRTMatrix, ProjectRefusesPointsBehindTheCamera) {
    KRT_Matrix P;
    P.perspective(60, 1.5f, 0.1f, 100);
    const KRT_Vector3D untouched(-1, -2, -3);
    // In this projection w is -z, so z = 1 gives -1 and z = 0 gives 0. Both must be refused before
    // the division, leaving the output alone; z = -1 below gives w = 1 and passes.
    for (float z : {1.0f, 0.0f}) { // behind, and in the eye plane (W = 0)
        KRT_Vector3D out = untouched;
        EXPECT_FALSE(P.Project(KRT_Vector3D(0.3f, 0.2f, z), out, 100, 100)) << z;
        EXPECT_EQ(out, untouched);
    }
    KRT_Vector3D out;
    EXPECT_TRUE(P.Project(KRT_Vector3D(0.3f, 0.2f, -1), out, 100, 100));
}

} // namespace

} // namespace KRT_Matrix_test
