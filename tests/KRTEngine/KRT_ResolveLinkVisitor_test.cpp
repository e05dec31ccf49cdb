/*
 * Checks how tracking ids become links between scene objects after loading. A visitor built from a
 * map of containers by id goes through a scene's containers, window masks, cameras, lights and
 * clippers, sets their tracking pointers and marks each target as tracked. UpdateTrackedContainer
 * then carries those marks up to the ancestors, so it has to run after the visit. Further tests
 * cover ownership, very long and very deep trees, and the binding of an animation channel to its
 * target.
 */
#include "import/KRT_ResolveLinkVisitor.h"

#include "KRTError.h"
#include "TempDir.h"
#include "anim/KRT_InterpolateChannel.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Clipper_F.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_InfiniteLightF.h"
#include "scene/KRT_LocalLightF.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_SpotLightF.h"
#include "scene/KRT_TransformationFGL.h"
#include "scene/KRT_WindowMask_F.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace KRT_ResolveLinkVisitor_test {

namespace {

// Containers by id, as the loader tracks them.
struct Tracked {
    // Sets the id on the container and also uses it as the map key, so the two can't disagree.
    // Adding an id twice replaces the earlier map entry.
    std::shared_ptr<KRT_Container> Add(uint32_t id) {
        auto container = std::make_shared<KRT_Container>();
        container->SetID(id);
        containers[id] = container;
        return container;
    }
    KRT_TrackedContainers containers;
};

TEST(KRT_ResolveLinkVisitor, CameraTrackingLinksAndMarksTheContainersAndTheirAncestors) {
    // root -> child a -> grandchild 7; root -> child b (next of a) -> 9.
    Tracked tracked;
    auto root = tracked.Add(1);
    auto a = tracked.Add(2);
    auto b = tracked.Add(3);
    auto seven = tracked.Add(7);
    auto nine = tracked.Add(9);
    auto untouched = tracked.Add(10);
    ASSERT_TRUE(root->SetChild(a));
    ASSERT_TRUE(a->SetNext(b));
    ASSERT_TRUE(a->SetChild(seven));
    ASSERT_TRUE(b->SetChild(nine));
    ASSERT_TRUE(b->SetNext(untouched));

    auto scene = std::make_shared<KRT_Scene>();
    scene->SetContainer(root);
    auto camera = std::make_shared<KRT_Camera>();
    camera->SetTrackingPositionID(7);
    camera->SetTrackingOrientationID(9);
    ASSERT_TRUE(scene->AddCamera(camera));

    // The visitor resolves ids through this map, so it must hold all the targets before the scene
    // is visited.
    KRT_ResolveLinkVisitor visitor(tracked.containers);
    scene->Accept(visitor);
    EXPECT_EQ(camera->GetTrackingPosition(), seven);
    EXPECT_EQ(camera->GetTrackingOrientation(), nine);
    EXPECT_TRUE(seven->IsTracked());
    EXPECT_TRUE(nine->IsTracked());
    // The visit marks only the targets themselves. Container a, the parent of 7, stays unmarked
    // until the update below.
    EXPECT_FALSE(a->IsTracked());

    ASSERT_TRUE(UpdateTrackedContainer(scene));
    EXPECT_TRUE(a->IsTracked());
    EXPECT_TRUE(b->IsTracked());
    EXPECT_TRUE(root->IsTracked());
    // It is a sibling of b, not an ancestor of a target. Marks travel from child to parent and
    // never sideways.
    EXPECT_FALSE(untouched->IsTracked());
}

// Position and orientation are resolved independently. An id missing from the map, such as 404, or
// one that was never set leaves its pointer null without disturbing the other link.
TEST(KRT_ResolveLinkVisitor, LightsAreLinkedOnceAndUnknownIdsLinkNothing) {
    Tracked tracked;
    auto root = tracked.Add(1);
    auto target = tracked.Add(5);
    ASSERT_TRUE(root->SetChild(target));
    auto scene = std::make_shared<KRT_Scene>();
    scene->SetContainer(root);

    auto infinite = std::make_shared<KRT_InfiniteLightF>();
    infinite->SetTrackingPositionID(5);
    infinite->SetTrackingOrientationID(404);
    auto local = std::make_shared<KRT_LocalLightF>();
    local->SetTrackingOrientationID(5);
    auto spot = std::make_shared<KRT_SpotLightF>();
    spot->SetTrackingPositionID(5);
    ASSERT_TRUE(scene->AddLight(infinite));
    ASSERT_TRUE(scene->AddLight(local));
    ASSERT_TRUE(scene->AddLight(spot));
    // The same light reached twice during one visit.
    ASSERT_TRUE(scene->AddLight(infinite));

    KRT_ResolveLinkVisitor visitor(tracked.containers);
    scene->Accept(visitor);
    EXPECT_EQ(infinite->GetTrackingPosition(), target);
    EXPECT_EQ(infinite->GetTrackingOrientation(), nullptr);
    EXPECT_EQ(local->GetTrackingPosition(), nullptr);
    EXPECT_EQ(local->GetTrackingOrientation(), target);
    EXPECT_EQ(spot->GetTrackingPosition(), target);
    EXPECT_TRUE(target->IsTracked());

    // Linked once: a container replaced after the visit is not picked up by a second one.
    infinite->SetTrackingPosition(nullptr);
    scene->Accept(visitor);
    EXPECT_EQ(infinite->GetTrackingPosition(), nullptr);
}

// The last slots are used so that a loop ending one short, or stopping at the first empty slot,
// would fail. The mask sits on a sibling of the root, so the walk must follow next links from the
// root as well as children.
TEST(KRT_ResolveLinkVisitor, LastClipperAndCameraSlotsAndWindowMasksAreVisited) {
    Tracked tracked;
    auto root = tracked.Add(1);
    auto masked = tracked.Add(2);
    auto target = tracked.Add(3);
    ASSERT_TRUE(root->SetNext(masked));
    ASSERT_TRUE(masked->SetChild(target));
    auto mask = std::make_shared<KRT_WindowMask_F>();
    mask->SetTrackingPositionObjectID(3);
    ASSERT_TRUE(masked->SetWindowMask(mask));

    auto scene = std::make_shared<KRT_Scene>();
    scene->SetContainer(root);
    auto clipper = std::make_shared<KRT_Clipper_F>();
    clipper->SetTrackingPositionObjectID(1);
    scene->SetClipper(KRT_MAX_CLIPPER - 1, clipper);
    auto camera = std::make_shared<KRT_Camera>();
    camera->SetTrackingPositionID(2);
    scene->SetCamera(KRT_MAX_CAMERA - 1, camera);
    // A clipper already resolved is left alone.
    auto resolved = std::make_shared<KRT_Clipper_F>();
    resolved->SetTrackingPositionObjectID(1);
    // The flag alone decides: the id 1 is in the map, yet the pointer stays null because the
    // clipper already counts as resolved.
    resolved->SetResolveTrackingObject(true);
    scene->SetClipper(0, resolved);

    KRT_ResolveLinkVisitor visitor(tracked.containers);
    scene->Accept(visitor);
    EXPECT_EQ(mask->GetTrackingObject(), target);
    EXPECT_TRUE(mask->GetResolveTrackingObject());
    EXPECT_EQ(clipper->GetTrackingObject(), root);
    EXPECT_TRUE(clipper->GetResolveTrackingObject());
    EXPECT_EQ(resolved->GetTrackingObject(), nullptr);
    EXPECT_EQ(camera->GetTrackingPosition(), masked);
    // Each mark has a different source: the clipper targets id 1, the camera id 2 and the mask id
    // 3.
    EXPECT_TRUE(root->IsTracked());
    EXPECT_TRUE(masked->IsTracked());
    EXPECT_TRUE(target->IsTracked());
}

// The root owns the child, the child owns the mask, and the mask points back to the root. An
// owning pointer in the mask would close that circle and none of the three would ever be freed.
TEST(KRT_ResolveLinkVisitor, AMaskFollowingAContainerAboveItKeepsNothingAlive) {
    std::weak_ptr<KRT_Container> gone;
    {
        Tracked tracked;
        auto root = tracked.Add(1);
        auto child = tracked.Add(2);
        ASSERT_TRUE(root->SetChild(child));
        auto mask = std::make_shared<KRT_WindowMask_F>();
        mask->SetTrackingPositionObjectID(1);
        ASSERT_TRUE(child->SetWindowMask(mask));
        auto scene = std::make_shared<KRT_Scene>();
        scene->SetContainer(root);
        KRT_ResolveLinkVisitor visitor(tracked.containers);
        scene->Accept(visitor);
        EXPECT_EQ(mask->GetTrackingObject(), root);
        // Only a weak pointer leaves the block. The map, scene, visitor and local pointers all end
        // there, so anything still alive would be kept by the tree itself.
        gone = root;
    }
    EXPECT_TRUE(gone.expired());
}

// A call for each sibling would need 100000 nested frames and could exhaust the stack. The work
// sits on the last sibling, so both the visitor and the update must reach the end of the chain.
TEST(KRT_ResolveLinkVisitor, LongSiblingChainsAreWalkedInALoop) {
    Tracked tracked;
    auto root = tracked.Add(1);
    auto parent = tracked.Add(2);
    ASSERT_TRUE(root->SetChild(parent));
    std::shared_ptr<KRT_Container> previous;
    std::shared_ptr<KRT_Container> last;
    for (uint32_t i = 0; i < 100000; ++i) {
        // These containers are not in the map. Each is kept alive by the link from its
        // predecessor, the first one by its parent.
        auto c = std::make_shared<KRT_Container>();
        if (previous)
            ASSERT_TRUE(previous->SetNext(c));
        else
            ASSERT_TRUE(parent->SetChild(c));
        previous = last = c;
    }
    auto mask = std::make_shared<KRT_WindowMask_F>();
    mask->SetTrackingPositionObjectID(1);
    ASSERT_TRUE(last->SetWindowMask(mask));
    // Set by hand because the mask targets the root, so the visit itself gives this container no
    // mark to pass upwards.
    last->SetIsTracked(true);
    auto scene = std::make_shared<KRT_Scene>();
    scene->SetContainer(root);

    KRT_ResolveLinkVisitor visitor(tracked.containers);
    scene->Accept(visitor);
    EXPECT_EQ(mask->GetTrackingObject(), root);
    ASSERT_TRUE(UpdateTrackedContainer(scene));
    EXPECT_TRUE(parent->IsTracked());
}

// A chain of children depth levels deep below the root, the deepest one tracked.
std::shared_ptr<KRT_Container> Nested(uint32_t depth, std::shared_ptr<KRT_Container>& deepest) {
    auto root = std::make_shared<KRT_Container>();
    // The root counts as the first level, so a depth of 3 gives the root and two descendants, and
    // a depth of 1 leaves the root itself as the deepest.
    deepest = root;
    for (uint32_t level = 1; level < depth; ++level) {
        auto child = std::make_shared<KRT_Container>();
        deepest->SetChild(child);
        deepest = child;
    }
    deepest->SetIsTracked(true);
    return root;
}

// The limit is inclusive: KRT_MAX_CONTAINER_DEPTH levels pass and one more is refused. Siblings
// add no depth, which is why the chain of 100000 above is accepted.
TEST(UpdateTrackedContainer, TreesDeeperThanTheLimitAreRefused) {
    // Declared before the log, so it is destroyed after it and the directory is there for the
    // log's whole life.
    quelm::test::ScopedCacheDir cache;
    KRTError log;
    std::shared_ptr<KRT_Container> deepest;
    auto scene = std::make_shared<KRT_Scene>();
    scene->SetContainer(Nested(KRT_MAX_CONTAINER_DEPTH, deepest));
    EXPECT_TRUE(UpdateTrackedContainer(scene));
    EXPECT_TRUE(scene->GetContainer()->IsTracked());

    auto deep = std::make_shared<KRT_Scene>();
    deep->SetContainer(Nested(KRT_MAX_CONTAINER_DEPTH + 1, deepest));
    log.GetLastErrorID();
    EXPECT_FALSE(UpdateTrackedContainer(deep));
    EXPECT_EQ(log.GetLastErrorID(), 102u);
    // The only mark is at the bottom, beyond the limit, and a refused update must not report the
    // root as tracked.
    EXPECT_FALSE(deep->GetContainer()->IsTracked());
}

// The two overloads return different things. For a container the result is its own mark after the
// update, so false just means that nothing below it is tracked; for a scene, false means that the
// tree was refused.
TEST(UpdateTrackedContainer, ForOneContainerTheResultIsItsMark) {
    auto parent = std::make_shared<KRT_Container>();
    auto first = std::make_shared<KRT_Container>();
    auto second = std::make_shared<KRT_Container>();
    auto sibling = std::make_shared<KRT_Container>();
    ASSERT_TRUE(parent->SetChild(first));
    ASSERT_TRUE(first->SetNext(second));
    ASSERT_TRUE(parent->SetNext(sibling));
    EXPECT_FALSE(UpdateTrackedContainer(parent));
    second->SetIsTracked(true);
    EXPECT_TRUE(UpdateTrackedContainer(parent));
    // The marked container is a sibling of first, so the mark goes to their common parent and
    // skips first.
    EXPECT_FALSE(first->IsTracked());
    // The container's own siblings are not its concern.
    EXPECT_FALSE(sibling->IsTracked());

    // In a scene, the root's siblings are updated as well.
    auto nephew = std::make_shared<KRT_Container>();
    ASSERT_TRUE(sibling->SetChild(nephew));
    nephew->SetIsTracked(true);
    auto scene = std::make_shared<KRT_Scene>();
    scene->SetContainer(parent);
    EXPECT_TRUE(UpdateTrackedContainer(scene));
    EXPECT_TRUE(sibling->IsTracked());
}

// After binding, the channel must hold the very flag address that the transformation exposes for
// code 1, so that a change made by the channel is noticed by the transformation. These are raw
// pointers and don't keep the transformation alive.
TEST(KRTObjectLoaderLinks, LinksAnimationBindsThroughTheChannelBinding) {
    auto transformation = std::make_shared<KRT_TransformationFGL>();
    auto channel = std::make_shared<KRT_InterpolateChannel<float>>();
    ASSERT_TRUE(channel->SetFrameSize(3));
    // Code 1: the position, three floats.
    KRTObjectLoader::LinksAnimation(transformation, channel, 1);
    void* value = nullptr;
    bool* changed = nullptr;
    transformation->GetDataPointer(1, value, changed);
    // Checked first, because two null pointers would compare equal below and hide a binding that
    // never took place.
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(channel->GetDestinationUpdateFlagPointer(), changed);
}

// The statement runs in a child process that must die with this condition text on its error
// output, so changing the wording of the assertion breaks the test.
TEST(KRTObjectLoaderLinksDeathTest, EmptyReferencesAreProgrammingErrors) {
    auto channel = std::make_shared<KRT_InterpolateChannel<float>>();
    EXPECT_DEATH(KRTObjectLoader::LinksAnimation(nullptr, channel, 1), "target && channel");
}

} // namespace

} // namespace KRT_ResolveLinkVisitor_test
