#include "import/KRT_ResolveLinkVisitor.h"

#include "KRTAssert.h"
#include "KRTError.h"
#include "anim/KRT_ChannelBinding.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Clipper.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_InfiniteLight.h"
#include "scene/KRT_Light.h"
#include "scene/KRT_LocalLight.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_SpotLight.h"
#include "scene/KRT_WindowMask.h"
#include "text/KRT_TextContainer.h"

#include <limits>
#include <map>
#include <vector>

KRT_ResolveLinkVisitor::KRT_ResolveLinkVisitor(const KRT_TrackedContainers& trackedContainers)
    : m_trackedContainers(trackedContainers) {}

std::shared_ptr<KRT_Container> KRT_ResolveLinkVisitor::Resolve(uint32_t id) const {
    if (id == 0)
        return nullptr;
    const auto tracked = m_trackedContainers.find(id);
    if (tracked == m_trackedContainers.end() || !tracked->second)
        return nullptr;
    tracked->second->SetIsTracked(true);
    return tracked->second;
}

void KRT_ResolveLinkVisitor::VisitScene(std::shared_ptr<KRT_Scene> scene) {
    if (const std::shared_ptr<KRT_Container> root = scene->GetContainer())
        root->Accept(*this);
    for (unsigned int i = 0; i < scene->GetLightCount(); ++i)
        if (const std::shared_ptr<KRT_Light> light = scene->GetLight(i))
            light->Accept(*this);
    for (unsigned int i = 0; i < KRT_MAX_CLIPPER; ++i)
        if (const std::shared_ptr<KRT_Clipper> clipper = scene->GetClipper(i))
            clipper->Accept(*this);
    for (unsigned int i = 0; i < KRT_MAX_CAMERA; ++i)
        if (const std::shared_ptr<KRT_Camera> camera = scene->GetCamera(i))
            camera->Accept(*this);
}

void KRT_ResolveLinkVisitor::VisitContainer(std::shared_ptr<KRT_Container> container) {
    // Sibling chains and trees from files can be long: a loop, not recursion.
    std::vector<std::shared_ptr<KRT_Container>> pending{std::move(container)};
    while (!pending.empty()) {
        const std::shared_ptr<KRT_Container> current = std::move(pending.back());
        pending.pop_back();
        if (const std::shared_ptr<KRT_WindowMask>& mask = current->GetWindowMask())
            mask->Accept(*this);
        // The next sibling's tree comes before the first child's.
        if (const std::shared_ptr<KRT_Container>& child = current->GetChild())
            pending.push_back(child);
        if (const std::shared_ptr<KRT_Container>& next = current->GetNext())
            pending.push_back(next);
    }
}

template <typename Tracker>
void KRT_ResolveLinkVisitor::ResolvePositionAndOrientation(Tracker& tracker) {
    if (!m_linked.insert(&tracker).second)
        return;
    tracker.SetTrackingPosition(Resolve(tracker.GetTrackingPositionID()));
    tracker.SetTrackingOrientation(Resolve(tracker.GetTrackingOrientationID()));
}

template <typename Tracker> void KRT_ResolveLinkVisitor::ResolveTrackingObject(Tracker& tracker) {
    if (tracker.GetResolveTrackingObject())
        return;
    tracker.SetTrackingObject(Resolve(tracker.GetTrackingPositionObjectID()));
    tracker.SetResolveTrackingObject(true);
}

void KRT_ResolveLinkVisitor::VisitCamera(std::shared_ptr<KRT_Camera> camera) {
    ResolvePositionAndOrientation(*camera);
}

void KRT_ResolveLinkVisitor::VisitInfiniteLight(std::shared_ptr<KRT_InfiniteLight> light) {
    ResolvePositionAndOrientation(*light);
}

void KRT_ResolveLinkVisitor::VisitLocalLight(std::shared_ptr<KRT_LocalLight> light) {
    ResolvePositionAndOrientation(*light);
}

void KRT_ResolveLinkVisitor::VisitSpotLight(std::shared_ptr<KRT_SpotLight> light) {
    ResolvePositionAndOrientation(*light);
}

void KRT_ResolveLinkVisitor::VisitClipper(std::shared_ptr<KRT_Clipper> clipper) {
    ResolveTrackingObject(*clipper);
}

void KRT_ResolveLinkVisitor::VisitWindowMask(std::shared_ptr<KRT_WindowMask> mask) {
    ResolveTrackingObject(*mask);
}

// ---- The tracked mark -------------------------------------------------------------------

namespace {

constexpr size_t kNoParent = std::numeric_limits<size_t>::max();

// The text a container shows, whose characters the passes visit below the container.
const KRT_TextContainer* TextOf(const KRT_Container& container) {
    return dynamic_cast<const KRT_TextContainer*>(container.GetDrawableObject().get());
}

// Marks every container that holds a tracked container. The tree is listed parents first
// (each container with the list position of the container whose child chain holds it), then
// walked backwards, so each container passes its mark up after everything below it has.
// The characters of texts are walked for their depth only: no mark passes into or out of
// them. A character may stand in several texts: it is walked again only when reached
// deeper than before, which keeps the walk within the bound times the links.
// False (logged, nothing marked) when the tree nests deeper than the limit.
bool PropagateTracked(const std::shared_ptr<KRT_Container>& first, bool withSiblings) {
    struct Entry {
        KRT_Container* container;
        size_t parent;
        uint32_t depth;
        bool inText;
    };
    std::vector<Entry> pending;
    for (KRT_Container* c = first.get(); c; c = withSiblings ? c->GetNext().get() : nullptr)
        pending.push_back(Entry{c, kNoParent, 1, false});

    std::vector<Entry> listed;
    std::map<const KRT_Container*, uint32_t> deepestCharacter;
    const auto descend = [&pending](const Entry& below) {
        if (below.depth > KRT_MAX_CONTAINER_DEPTH) {
            if (KRTError* const log = KRTError::getSingletonPtr())
                log->SubmitLog(102, L"LoadScene", L"Container tree nested deeper than %u levels",
                               KRT_MAX_CONTAINER_DEPTH);
            return false;
        }
        pending.push_back(below);
        return true;
    };
    while (!pending.empty()) {
        const Entry entry = pending.back();
        pending.pop_back();
        const size_t position = listed.size();
        listed.push_back(entry);
        const uint32_t depth = entry.depth + 1;
        const size_t parent = entry.inText ? kNoParent : position;
        for (KRT_Container* c = entry.container->GetChild().get(); c; c = c->GetNext().get())
            if (!descend(Entry{c, parent, depth, entry.inText}))
                return false;
        const KRT_TextContainer* text = TextOf(*entry.container);
        if (!text)
            continue;
        for (const unsigned int list : {KRT_TextContainer::SHADOW_LIST, KRT_TextContainer::TEXT_LIST})
            for (size_t i = 0; i < text->GetContainerCount(list); ++i) {
                const std::shared_ptr<KRT_Container> character = text->GetContainerAt(list, i);
                if (!character)
                    continue;
                uint32_t& deepest = deepestCharacter[character.get()];
                if (deepest >= depth)
                    continue;
                deepest = depth;
                // The passes walk a character's next siblings with it.
                for (KRT_Container* c = character.get(); c; c = c->GetNext().get())
                    if (!descend(Entry{c, kNoParent, depth, true}))
                        return false;
            }
    }
    for (auto entry = listed.rbegin(); entry != listed.rend(); ++entry)
        if (entry->parent != kNoParent && entry->container->IsTracked())
            listed[entry->parent].container->SetIsTracked(true);
    return true;
}

} // namespace

bool UpdateTrackedContainer(const std::shared_ptr<KRT_Scene>& scene) {
    KRT_ASSERT(scene);
    return PropagateTracked(scene->GetContainer(), true);
}

bool UpdateTrackedContainer(const std::shared_ptr<KRT_Container>& container) {
    KRT_ASSERT(container);
    PropagateTracked(container, false);
    return container->IsTracked();
}

// ---- Animation binding ------------------------------------------------------------------

void KRTObjectLoader::LinksAnimation(const std::shared_ptr<KRT_Base>& target,
                                     const std::shared_ptr<KRT_ChannelBase>& channel,
                                     uint32_t code) {
    KRT_ASSERT(target && channel);
    KRT_ChannelBinding::LinksAnimation(target, channel, code);
}
