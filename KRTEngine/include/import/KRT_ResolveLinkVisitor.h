#pragma once
// After a scene record is read: links cameras, lights, clippers and window masks to the
// containers they track (found by id among the loader's tracked containers) and marks those
// containers tracked; then every container that holds a tracked container at any depth is
// marked tracked too.
#include "import/KRTObjectLoader.h"
#include "scene/KRT_VisitorBase.h"

#include <cstdint>
#include <memory>
#include <set>

class KRT_ResolveLinkVisitor : public KRT_VisitorBase {
public:
    explicit KRT_ResolveLinkVisitor(const KRT_TrackedContainers& trackedContainers);

    // The root container's tree, then lights, clipper slots and camera slots.
    void VisitScene(std::shared_ptr<KRT_Scene> scene) override;
    // The whole tree below and after the container, walked in a loop: each container's
    // window mask, then its next sibling's tree, then its first child's tree.
    void VisitContainer(std::shared_ptr<KRT_Container> container) override;
    void VisitCamera(std::shared_ptr<KRT_Camera> camera) override;
    void VisitInfiniteLight(std::shared_ptr<KRT_InfiniteLight> light) override;
    void VisitLocalLight(std::shared_ptr<KRT_LocalLight> light) override;
    void VisitSpotLight(std::shared_ptr<KRT_SpotLight> light) override;
    void VisitClipper(std::shared_ptr<KRT_Clipper> clipper) override;
    void VisitWindowMask(std::shared_ptr<KRT_WindowMask> mask) override;

private:
    // The tracked container with the id, marked tracked; empty for 0 or an unknown id.
    std::shared_ptr<KRT_Container> Resolve(uint32_t id) const;
    template <typename Tracker> void ResolvePositionAndOrientation(Tracker& tracker);
    template <typename Tracker> void ResolveTrackingObject(Tracker& tracker);

    const KRT_TrackedContainers& m_trackedContainers;
    // Cameras and lights carry no resolved mark of their own: an object reached twice in
    // this visit is linked once.
    std::set<const void*> m_linked;
};

// Container trees nested deeper than this are refused: the passes over a scene descend into
// children, and into the characters of texts, recursively.
constexpr uint32_t KRT_MAX_CONTAINER_DEPTH = KRT_MAX_LINK_NESTING;

// Marks every container of the scene's top-level list (the root and its next siblings)
// tracked when it holds a tracked container at any depth. False (logged, nothing marked)
// when the tree nests deeper than KRT_MAX_CONTAINER_DEPTH, a text's characters counting as
// one level below the container that holds the text.
bool UpdateTrackedContainer(const std::shared_ptr<KRT_Scene>& scene);
// The same for one container and what lies below it; its tracked mark, or false when the
// tree is too deep (logged, nothing marked).
bool UpdateTrackedContainer(const std::shared_ptr<KRT_Container>& container);
