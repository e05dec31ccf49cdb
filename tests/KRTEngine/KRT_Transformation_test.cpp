/*
 * Checks how a transformation builds a matrix from its position, rotation, scaling, centre and
 * extra angles, and when it hands back the one it already has. Setters just store values; a
 * recompute flag decides whether ComputeMatrix rebuilds, and a second flag tells the caller that
 * the last call reused the old matrix. The point checks therefore go through Fresh, which sets the
 * recompute flag first. Points are multiplied from the left as row vectors, so the step named
 * first acts first.
 */
#include "math/KRT_Matrix.h"
#include "scene/KRT_TransformationFGL.h"

#include <gtest/gtest.h>

#include <memory>

namespace KRT_Transformation_test {

namespace {

void ExpectPoint(const KRT_Vector3D& got, const KRT_Vector3D& want) {
    EXPECT_NEAR(got.x, want.x, 1e-5f);
    EXPECT_NEAR(got.y, want.y, 1e-5f);
    EXPECT_NEAR(got.z, want.z, 1e-5f);
}

// The matrix a transformation gives after being marked dirty.
KRT_Matrix Fresh(KRT_TransformationFGL& t) {
    t.SetRecomputeTransformationMatrixFlag(true);
    // Returned by value, because ComputeMatrix gives a pointer to the object's own matrix, whose
    // contents change with a later rebuild.
    return *t.ComputeMatrix();
}

TEST(KRTTransformation, FlagsTellTheUpdatePassWhetherTheMatrixWasRebuilt) {
    KRT_TransformationFGL t;
    EXPECT_TRUE(t.GetRecomputeTransformationMatrixFlag());
    EXPECT_FALSE(t.CacheComputeMatrix());

    const KRT_Matrix* first = t.ComputeMatrix();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, KRT_Matrix::IDENTITY);
    EXPECT_FALSE(t.GetRecomputeTransformationMatrixFlag());
    EXPECT_FALSE(t.CacheComputeMatrix());

    // Nothing is dirty now, so the second call gives the same pointer and turns the cache flag on.
    EXPECT_EQ(t.ComputeMatrix(), first);
    EXPECT_TRUE(t.CacheComputeMatrix());

    // A setter alone changes nothing until someone marks the matrix dirty.
    t.SetPosition({1, 2, 3});
    EXPECT_EQ(*t.ComputeMatrix(), KRT_Matrix::IDENTITY);
    *t.GetUpdateFlagAddress() = true;
    // Element 12 holds the x translation, so 1 shows that the stored position has now reached the
    // matrix.
    EXPECT_EQ(t.ComputeMatrix()->data()[12], 1.0f);
    EXPECT_FALSE(t.CacheComputeMatrix());

    // _ComputeMatrix rebuilds but leaves both flags for the next ComputeMatrix.
    t.SetPosition({5, 0, 0});
    t.SetRecomputeTransformationMatrixFlag(true);
    EXPECT_EQ(t._ComputeMatrix()->data()[12], 5.0f);
    EXPECT_TRUE(t.GetRecomputeTransformationMatrixFlag());
    EXPECT_FALSE(t.CacheComputeMatrix());

    // The data level computes nothing.
    KRT_TransformationF data;
    EXPECT_EQ(data.ComputeMatrix(), nullptr);
}

TEST(KRTTransformation, VertexMeetsCentreScaleRotationExtraPairThenPosition) {
    KRT_TransformationFGL t;
    t.SetRotation({90, 0, 0});
    t.SetRotationRelative({0, 90, 0});
    // About y by 90 first: (1, 0, 0) -> (0, 0, -1); then about x by 90: -> (0, 1, 0).
    ExpectPoint(KRT_Vector3D(1, 0, 0) * Fresh(t), {0, 1, 0});

    t.Reset();
    t.SetScaling({2, 2, 2});
    t.SetCenter({1, 0, 0});
    t.SetPosition({0, 10, 0});
    // In numbers: (0, 0, 0) plus the centre is (1, 0, 0), doubled (2, 0, 0), then both positions
    // add up to (2, 10, 5).
    t.SetPositionRelative({0, 0, 5});
    // Moved by the centre, scaled, then translated; without the pivot the centre is not
    // taken off again.
    ExpectPoint(KRT_Vector3D(0, 0, 0) * Fresh(t), {2, 10, 5});
    // With the pivot the centre comes off after the scaling: 2 - 1 = 1 in x.
    t.SetCenterPivot(true);
    ExpectPoint(KRT_Vector3D(0, 0, 0) * Fresh(t), {1, 10, 5});

    t.Reset();
    t.SetCenterPivot(true);
    t.SetCenter({3, 4, 5});
    // (-3, -4, -5) plus the centre is the origin, which scaling leaves alone; taking the centre
    // off leads back to the start.
    t.SetScaling({2, 2, 2});
    // Scaling about the point -c: it maps to itself.
    ExpectPoint(KRT_Vector3D(-3, -4, -5) * Fresh(t), {-3, -4, -5});

    t.Reset();
    t.SetCenterPivot(false);
    t.SetExtraAngles({90, 90});
    // Extra pair: about x first, then about y. (0, 1, 0) -> (0, 0, 1) -> (1, 0, 0).
    ExpectPoint(KRT_Vector3D(0, 1, 0) * Fresh(t), {1, 0, 0});
}

TEST(KRTTransformation, ScalingOfOneIsSkippedAndAZeroComponentLeavesItsAxis) {
    KRT_TransformationFGL t;
    // Multiplying by 0 would flatten x to 0; the expected 1 shows that a zero counts as no scaling
    // on that axis.
    t.SetScaling({0, 2, 1});
    ExpectPoint(KRT_Vector3D(1, 1, 1) * Fresh(t), {1, 2, 1});
}

TEST(KRTTransformation, ResetRestoresDefaultsButKeepsMatrixAndFlags) {
    KRT_TransformationFGL t;
    t.SetPosition({1, 2, 3});
    t.SetRotation({10, 20, 30});
    t.SetScaling({2, 3, 4});
    t.SetCenter({1, 1, 1});
    t.SetPositionRelative({4, 4, 4});
    t.SetRotationRelative({5, 5, 5});
    t.SetExtraAngles({6, 7});
    // This call also clears the recompute flag, so the check after Reset can tell that Reset does
    // not set it.
    const KRT_Matrix before = *t.ComputeMatrix();
    t.Reset();
    EXPECT_EQ(t.GetPosition(), KRT_Vector3D::ZERO);
    EXPECT_EQ(t.GetRotation(), KRT_Vector3D::ZERO);
    EXPECT_EQ(t.GetScaling(), KRT_Vector3D::UNIT_SCALE);
    EXPECT_EQ(t.GetCenter(), KRT_Vector3D::ZERO);
    EXPECT_EQ(t.GetPositionRelative(), KRT_Vector3D::ZERO);
    EXPECT_EQ(t.GetRotationRelative(), KRT_Vector3D::ZERO);
    EXPECT_EQ(t.GetExtraAngles(), KRT_Vector2D::ZERO);
    EXPECT_FALSE(t.GetRecomputeTransformationMatrixFlag());
    // The old matrix survives Reset until the flag is set; Fresh then builds the identity from the
    // defaults.
    EXPECT_EQ(*t.ComputeMatrix(), before);
    EXPECT_EQ(Fresh(t), KRT_Matrix::IDENTITY);
}

TEST(KRTTransformation, AssignmentCopiesEverythingButTheSelfReference) {
    auto source = std::make_shared<KRT_TransformationFGL>();
    source->SetID(77);
    source->SetHash(0xABCD);
    source->SetAnimated(true);
    source->SetCenterPivot(true);
    source->SetPosition({1, 2, 3});
    source->SetRotation({4, 5, 6});
    source->SetScaling({7, 8, 9});
    source->SetCenter({1, 0, 1});
    source->SetPositionRelative({2, 2, 2});
    source->SetRotationRelative({3, 3, 3});
    source->SetExtraAngles({4, 4});
    const KRT_Matrix built = *source->ComputeMatrix();
    source->ComputeMatrix(); // cache flag on, recompute flag off

    auto copy = std::make_shared<KRT_TransformationFGL>();
    *copy = *source;
    EXPECT_EQ(copy->GetID(), 77u);
    EXPECT_EQ(copy->GetHash(), 0xABCDu);
    EXPECT_TRUE(copy->IsAnimated());
    EXPECT_TRUE(copy->GetCenterPivot());
    EXPECT_FALSE(copy->GetRecomputeTransformationMatrixFlag());
    EXPECT_TRUE(copy->CacheComputeMatrix());
    EXPECT_EQ(*copy->_ComputeMatrix(), built);
    EXPECT_EQ(copy->GetPositionRelative(), source->GetPositionRelative());
    EXPECT_EQ(copy->GetRotationRelative(), source->GetRotationRelative());
    EXPECT_EQ(copy->GetExtraAngles(), source->GetExtraAngles());
    EXPECT_EQ(Fresh(*copy), Fresh(*source));
    // The self reference must lead to the copy; taking over the source's would hand out the wrong
    // object.
    EXPECT_EQ(copy->shared_from_this(), copy);
}

} // namespace

} // namespace KRT_Transformation_test
