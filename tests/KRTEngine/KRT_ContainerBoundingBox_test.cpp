#include "scene/KRT_BoundingBox.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Drawable.h"
#include "scene/KRT_TransformationFGL.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace KRT_ContainerBoundingBox_test {

namespace {

using ContainerPtr = std::shared_ptr<KRT_Container>;

struct BoxedDrawable : KRT_Drawable {
    BoxedDrawable(const KRT_Vector3D& min, const KRT_Vector3D& max) {
        const KRT_Vector3D corners[2] = {min, max};
        SetBoundingBoxPointer(CreateBoundingBox(corners, 2));
    }
    BoxedDrawable() = default; // no box at all
    KRT_TOKEN GetObjectToken() const override { return GEOMETRY_FGL; }
    bool IsLeaf() const override { return true; }
    bool GetIs2d() const override { return false; }
    bool GetTransparent() const override { return false; }
};

std::shared_ptr<BoxedDrawable> Box(KRT_Vector3D min, KRT_Vector3D max) {
    return std::make_shared<BoxedDrawable>(min, max);
}

ContainerPtr Node(std::shared_ptr<KRT_Drawable> drawable,
                  std::shared_ptr<KRT_TransformationFGL> transformation = nullptr) {
    auto container = std::make_shared<KRT_Container>();
    if (drawable)
        container->SetDrawableObject(drawable);
    if (transformation)
        container->SetTransformation(transformation);
    return container;
}

std::shared_ptr<KRT_TransformationFGL> Placed(KRT_Vector3D position, KRT_Vector3D rotation = {},
                                              KRT_Vector3D scaling = {1, 1, 1}) {
    auto transformation = std::make_shared<KRT_TransformationFGL>();
    transformation->SetPosition(position);
    transformation->SetRotation(rotation);
    transformation->SetScaling(scaling);
    return transformation;
}

// Minimum and maximum corner of a box (corners 0 and 7; triangle 6 starts at corner 4,
// triangle 1 at corner 7, triangle 8 at corner 0).
void ExpectBox(const KRT_BoundingBox& box, KRT_Vector3D min, KRT_Vector3D max) {
    const KRT_Vector3D& low = box.triangles[8].c0;
    const KRT_Vector3D& high = box.triangles[1].c0;
    EXPECT_NEAR(low.x, min.x, 1e-4f);
    EXPECT_NEAR(low.y, min.y, 1e-4f);
    EXPECT_NEAR(low.z, min.z, 1e-4f);
    EXPECT_NEAR(high.x, max.x, 1e-4f);
    EXPECT_NEAR(high.y, max.y, 1e-4f);
    EXPECT_NEAR(high.z, max.z, 1e-4f);
}

// root (unit box; its own placement does not count: the box is in its own coordinates)
//   child a at (10, 0, 0), unit box                    -> x 10..11, y 0..1,  z 0..1
//     child b scaled by 2, box -1..1                   -> x 8..12,  y -2..2, z -2..2
//   a's sibling c turned 90 degrees about z, box
//     x 1..2, y 0..1, z 0..1: (x, y) -> (-y, x)        -> x -1..0,  y 1..2,  z 0..1
//     c's sibling d without box, its child e at z -5 -> x 0..1,   y 0..1,  z -5..-4
// root's own sibling: never included.
TEST(KRTContainerBoundingBox, EnclosesTheChildSubtreeInTheContainersCoordinates) {
    auto unit = Box({0, 0, 0}, {1, 1, 1});
    ContainerPtr root = Node(unit, Placed({100, 100, 100}));
    ContainerPtr a = Node(unit, Placed({10, 0, 0}));
    ContainerPtr b = Node(Box({-1, -1, -1}, {1, 1, 1}), Placed({}, {}, {2, 2, 2}));
    ContainerPtr c = Node(Box({1, 0, 0}, {2, 1, 1}), Placed({}, {0, 0, 90}));
    ContainerPtr d = Node(std::make_shared<BoxedDrawable>());
    ContainerPtr e = Node(unit, Placed({0, 0, -5}));
    ContainerPtr beside = Node(Box({-1000, -1000, -1000}, {1000, 1000, 1000}));
    ASSERT_TRUE(d->SetChild(e));
    ASSERT_TRUE(c->SetNext(d));
    ASSERT_TRUE(a->SetNext(c));
    ASSERT_TRUE(a->SetChild(b));
    ASSERT_TRUE(root->SetChild(a));
    ASSERT_TRUE(root->SetNext(beside));

    std::unique_ptr<KRT_BoundingBox> box(CreateBoundingBox(root));
    ExpectBox(*box, {-1, -2, -5}, {12, 2, 2});

    // The subtree below a, seen from a's parent: a's own placement applies, a's
    // siblings c, d and e join in.
    KRT_Vector3D min(1e30f, 1e30f, 1e30f), max(-1e30f, -1e30f, -1e30f);
    KRT_Matrix lifted;
    lifted.translate(0, 0, 100);
    CalculateBoundingBox(a, lifted, min, max);
    EXPECT_NEAR(min.x, -1, 1e-4f);
    EXPECT_NEAR(min.y, -2, 1e-4f);
    EXPECT_NEAR(min.z, 95, 1e-4f);
    EXPECT_NEAR(max.x, 12, 1e-4f);
    EXPECT_NEAR(max.y, 2, 1e-4f);
    EXPECT_NEAR(max.z, 102, 1e-4f);
}

TEST(KRTContainerBoundingBox, ASubtreeWithoutBoxesGivesAnEmptyBoxAtTheOrigin) {
    ContainerPtr root = Node(nullptr);
    ContainerPtr child = Node(std::make_shared<BoxedDrawable>(), Placed({5, 5, 5}));
    ASSERT_TRUE(root->SetChild(child));
    std::unique_ptr<KRT_BoundingBox> box(CreateBoundingBox(root));
    for (const KRT_Triangle& triangle : box->triangles) {
        for (const KRT_Vector3D& corner : {triangle.c0, triangle.c1, triangle.c2})
            EXPECT_EQ(corner, KRT_Vector3D(0, 0, 0));
    }
    // A leaf alone gives its own box.
    std::unique_ptr<KRT_BoundingBox> leaf(CreateBoundingBox(Node(Box({1, 2, 3}, {4, 5, 6}))));
    ExpectBox(*leaf, {1, 2, 3}, {4, 5, 6});
}

// 100,000 siblings each one further along x, and below the last of them a chain of
// 100,000 children each one further along y than its parent.
TEST(KRTContainerBoundingBox, LongChainsAreWalkedWithoutRecursion) {
    constexpr int kLength = 100000;
    auto unit = Box({0, 0, 0}, {1, 1, 1});
    ContainerPtr root = Node(nullptr);
    ContainerPtr deepTop;
    {
        ContainerPtr bottom = Node(unit, Placed({0, 1, 0}));
        for (int i = 1; i < kLength; ++i) {
            ContainerPtr parent = Node(unit, Placed({0, 1, 0}));
            ASSERT_TRUE(parent->SetChild(bottom));
            bottom = parent;
        }
        deepTop = bottom;
    }
    ContainerPtr next = Node(unit, Placed({float(kLength - 1), 0, 0}));
    ASSERT_TRUE(next->SetChild(deepTop));
    deepTop.reset();
    for (int i = kLength - 2; i >= 0; --i) {
        ContainerPtr sibling = Node(unit, Placed({float(i), 0, 0}));
        ASSERT_TRUE(sibling->SetNext(next));
        next = sibling;
    }
    ASSERT_TRUE(root->SetChild(next));
    next.reset();

    std::unique_ptr<KRT_BoundingBox> box(CreateBoundingBox(root));
    ExpectBox(*box, {0, 0, 0}, {kLength, kLength + 1, 1});
    root.reset();
}

} // namespace

} // namespace KRT_ContainerBoundingBox_test
