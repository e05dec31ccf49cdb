// Picking: which interactive container lies under a window's mouse position, found through
// the window's viewports, their layers, the scenes on them and the containers' boxes.
#include "runtime/KRT_Engine.h"

#include "output/KRT_RenderViewport.h"
#include "playback/KRT_IPlayableObject.h"
#include "scene/KRT_BoundingBox.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Drawable.h"
#include "scene/KRT_Geometry.h"
#include "scene/KRT_InteractiveFunc.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_TransformationFGL.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_TextContainer.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <unordered_set>

namespace {

// What a pick needs of one viewport, copied under the window's viewport-list lock so that
// the walk itself runs with no lock held while take-in and take-out change the viewport.
struct PickViewport {
    float zIndex = 0.0f;
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    uint32_t stationId = 0;
    uint32_t channelId = 0;
    std::shared_ptr<KRT_IPlayableObject> layers[KRT_RenderViewport::KRT_MAX_VIEWPORTLAYER];
};

bool Contains(const KRT_RenderViewport& viewport, int x, int y) {
    const float left = viewport.GetRequestedLeft();
    const float top = viewport.GetRequestedTop();
    const float width = viewport.GetRequestedWidth();
    const float height = viewport.GetRequestedHeight();
    // A viewport still waiting for its size never contains a point.
    if (width == -1.0f || height == -1.0f)
        return false;
    const float fx = static_cast<float>(x);
    const float fy = static_cast<float>(y);
    return top <= fy && fy <= top + std::trunc(height) && left <= fx && fx <= left + std::trunc(width);
}

// A requested extent as the picking point takes it: negative as 0, fraction dropped, and
// clamped to what an unsigned holds.
unsigned Extent(float value) {
    if (!(value > 0.0f))
        return 0;
    return value >= 4294967295.0f ? 4294967295u : static_cast<unsigned>(value);
}

int Offset(float value) {
    if (!(value > -2147483648.0f))
        return INT32_MIN;
    return value >= 2147483647.0f ? INT32_MAX : static_cast<int>(value);
}

// The geometry a drawable is picked by: a geometry itself, or a character node's glyph.
const KRT_Geometry* PickGeometry(const KRT_Drawable* drawable) {
    if (!drawable)
        return nullptr;
    if (drawable->GetDrawableType() == KRT_Drawable::DRAWABLE_GEOMETRY)
        return static_cast<const KRT_Geometry*>(drawable);
    if (drawable->GetDrawableType() == KRT_Drawable::DRAWABLE_CHARNODE) {
        const auto* node = dynamic_cast<const KRT_CharNode*>(drawable);
        return node ? node->GetGeometry().get() : nullptr;
    }
    return nullptr;
}

bool IsInteractive(const KRT_Container& container) {
    const auto function = container.GetInteractiveFunc();
    return function && function->GetCheckIntersection();
}

// The nearest exact hit of the record's geometry: distance, or false when no triangle is hit.
// Indices that name no vertex (a hostile package) are skipped.
bool NearestTriangleHit(const KRT_IntersectedContainer& record, const KRT_Line& ray,
                        float& nearest) {
    const KRT_Geometry* geometry = PickGeometry(record.hitContainer->GetDrawableObject().get());
    if (!geometry)
        return false;
    const uint16_t* indices = geometry->GetIndexPointer();
    const float* positions = geometry->GetVertexPointer();
    const int vertexCount = geometry->GetVertexCount();
    if (!indices || !positions)
        return false;
    bool hit = false;
    const int triangles = geometry->GetIndexCount() / 3;
    for (int i = 0; i < triangles; ++i) {
        KRT_Triangle triangle;
        KRT_Vector3D* corners[3] = {&triangle.c0, &triangle.c1, &triangle.c2};
        bool valid = true;
        for (int c = 0; c < 3 && valid; ++c) {
            const int index = indices[3 * i + c];
            valid = index < vertexCount;
            if (valid)
                *corners[c] = KRT_Vector3D(positions[3 * index], positions[3 * index + 1],
                                           positions[3 * index + 2]);
        }
        if (!valid)
            continue;
        TriangleTransform(triangle, record.worldMatrix);
        float t = 0.0f, u = 0.0f, v = 0.0f;
        // Ties go to the later triangle and the later record.
        if (IsRayTriangleIntersect(ray, triangle, t, u, v) && t <= nearest) {
            nearest = t;
            hit = true;
        }
    }
    return hit;
}

// Face (1 to 6) and U, V on it from a box triangle and the barycentric values there.
// A perspective ray starts at the eye and runs through the point under the mouse. An
// orthographic camera casts parallel rays instead: each starts on the camera's plane under
// the mouse (off-centre volumes shifted back) and runs along the view direction.
KRT_Line PickingRay(KRT_Camera& camera, const KRT_Vector3D& point) {
    if (camera.GetType() != CAMERA_ORTHOGRAPHIC)
        return CreatePickingRay(camera.ViewMatrix(), point);
    const KRT_Matrix& P = camera.ProjectionMatrix();
    const float x = P[0] != 0.0f ? point.x - P[12] / P[0] : 0.0f;
    const float y = P[5] != 0.0f ? point.y - P[13] / P[5] : 0.0f;
    const KRT_Line across = CreatePickingRay(camera.ViewMatrix(), {x, y, 0.0f});
    const KRT_Line along = CreatePickingRay(camera.ViewMatrix(), {0.0f, 0.0f, point.z});
    return {across.origin + across.direction, along.direction};
}

void FaceOf(const KRT_IntersectedContainer& best, int& face, float& U, float& V) {
    const int k = best.triangle;
    if (k < 0) {
        face = 0;
        U = -1.0f;
        V = -1.0f;
        return;
    }
    face = k / 2 + 1;
    float a = best.u;
    float b = best.v;
    if (k % 2 == 1) {
        a = 1.0f - a;
        b = 1.0f - b;
    }
    if (face == 2 || face == 4 || face == 6)
        b = 1.0f - b;
    if (face == 3 || face == 6)
        a = 1.0f - a;
    a = std::clamp(a, 0.0f, 1.0f);
    b = std::clamp(b, 0.0f, 1.0f);
    U = b - 0.5f;
    V = a - 0.5f;
}

// A step of the explicit walk: visit a container (and, after its subtree, its next sibling),
// or, an adoption, hand the records of a finished subtree (from firstRecord on) to the
// container that is their interactive ancestor. One plain type rather than a variant: GCC 12
// warns of the variant's shared pointer as maybe uninitialised once it is moved in a loop.
struct WalkStep {
    static WalkStep Visit(std::shared_ptr<KRT_Container> container, const KRT_Matrix& parent) {
        WalkStep step;
        step.container = std::move(container);
        step.parentMatrix = parent;
        return step;
    }
    static WalkStep Adoption(std::shared_ptr<KRT_Container> container, size_t firstRecord,
                             bool ownBoxHit, int triangle, float u, float v) {
        WalkStep step;
        step.container = std::move(container);
        step.adoption = true;
        step.firstRecord = firstRecord;
        step.ownBoxHit = ownBoxHit;
        step.triangle = triangle;
        step.u = u;
        step.v = v;
        return step;
    }

    std::shared_ptr<KRT_Container> container;
    KRT_Matrix parentMatrix; // a visit's
    bool adoption = false;
    size_t firstRecord = 0;
    bool ownBoxHit = false;
    int triangle = 0;
    float u = 0.0f;
    float v = 0.0f;
};

} // namespace

void KRT_Engine::FindIntersectContainers(const std::shared_ptr<KRT_Container>& root,
                                         const KRT_Line& ray, const KRT_Matrix& parentMatrix,
                                         std::vector<KRT_IntersectedContainer>& hits,
                                         const KRT_DrawBudget* drawing) {
    if (!root)
        return;
    // Last in, first out: a container's subtree, then its adoption step, then its sibling.
    std::vector<WalkStep> steps;
    // A text named by several containers is drawn under the first of them only.
    std::unordered_set<const KRT_TextContainer*> textsWalked;
    steps.push_back(WalkStep::Visit(root, parentMatrix));
    while (!steps.empty()) {
        WalkStep step = std::move(steps.back());
        steps.pop_back();
        if (step.adoption) {
            const WalkStep* adopt = &step;
            for (size_t i = adopt->firstRecord; i < hits.size(); ++i) {
                KRT_IntersectedContainer& record = hits[i];
                if (record.interactiveContainer)
                    continue; // a nearer interactive ancestor took it already
                record.interactiveContainer = adopt->container;
                if (adopt->ownBoxHit) {
                    record.triangle = adopt->triangle;
                    record.u = adopt->u;
                    record.v = adopt->v;
                } else {
                    record.triangle = -1;
                }
            }
            continue;
        }
        const WalkStep& visit = step;
        const std::shared_ptr<KRT_Container> container = std::move(step.container);
        const KRT_Container& node = *container;

        if (const std::shared_ptr<KRT_Container>& next = node.GetNext())
            steps.push_back(WalkStep::Visit(next, visit.parentMatrix));

        KRT_Matrix world = visit.parentMatrix;
        if (const auto transformation =
                std::dynamic_pointer_cast<KRT_TransformationFGL>(node.GetTransformation()))
            world *= *transformation->_ComputeMatrix();

        // What the update pass leaves out is not drawn, so it is not picked either.
        const bool visible = node.GetAlpha() > 0.0f && node.GetActive() && !node.IsScaledAway();
        if (!visible)
            continue;
        const KRT_Drawable* drawable = node.GetDrawableObject().get();
        const bool textual = drawable && drawable->GetDrawableType() == KRT_Drawable::DRAWABLE_TEXT;
        const bool interactive = IsInteractive(node);

        bool ownBoxHit = false;
        int ownTriangle = 0;
        float ownU = 0.0f, ownV = 0.0f;
        const bool drawn = !drawing || !drawing->LeftOut(node);
        if (drawable && drawn && node.GetMaskMode() != 1) {
            const KRT_Drawable* boxed = drawable;
            if (drawable->GetDrawableType() == KRT_Drawable::DRAWABLE_CHARNODE)
                if (const KRT_Geometry* glyph = PickGeometry(drawable))
                    boxed = glyph;
            if (const KRT_BoundingBox* box = boxed->GetBoundingBoxPointer()) {
                for (int k = 0; k < KRT_BoundingBox::TRIANGLE_COUNT; ++k) {
                    KRT_Triangle triangle = box->triangles[k];
                    TriangleTransform(triangle, world);
                    float t = 0.0f, u = 0.0f, v = 0.0f;
                    if (!IsRayTriangleIntersect(ray, triangle, t, u, v))
                        continue;
                    KRT_IntersectedContainer record;
                    record.worldMatrix = world;
                    record.hitContainer = container;
                    if (interactive) {
                        record.interactiveContainer = container;
                        record.u = u;
                        record.v = v;
                        record.triangle = k;
                        ownBoxHit = true;
                        ownTriangle = k;
                        ownU = u;
                        ownV = v;
                    }
                    hits.push_back(std::move(record));
                    break;
                }
            }
        }

        const std::shared_ptr<KRT_Container>& child = node.GetChild();
        if (!child && !textual)
            continue;
        if (interactive)
            steps.push_back(
                WalkStep::Adoption(container, hits.size(), ownBoxHit, ownTriangle, ownU, ownV));
        if (child) {
            steps.push_back(WalkStep::Visit(child, world));
            continue;
        }
        // A text without child: its per-character containers, shadows first, each in index
        // order; pushed in reverse so that they are walked in that order.
        const auto* text = dynamic_cast<const KRT_TextContainer*>(drawable);
        if (!text || !textsWalked.insert(text).second)
            continue;
        for (unsigned list : {0u, 1u}) {
            for (size_t i = text->GetContainerCount(list); i-- > 0;)
                if (std::shared_ptr<KRT_Container> character = text->GetContainerAt(list, i))
                    steps.push_back(WalkStep::Visit(std::move(character), world));
        }
    }
}

std::wstring KRT_Engine::GetInteractivityObject(int parentHandle) {
    const std::shared_ptr<KRT_RenderWindow> window = GetRenderWindowByParentHandle(parentHandle);
    if (!window)
        return {};
    int x = 0, y = 0;
    window->GetMousePosition(x, y);

    std::vector<PickViewport> candidates;
    {
        KRT_LockGuard guard(window->GetViewportListLock());
        for (const std::shared_ptr<KRT_RenderViewport>& viewport : window->GetRenderViewportList()) {
            if (!viewport || !Contains(*viewport, x, y))
                continue;
            PickViewport copy;
            copy.zIndex = viewport->GetZIndex();
            copy.left = viewport->GetRequestedLeft();
            copy.top = viewport->GetRequestedTop();
            copy.width = viewport->GetRequestedWidth();
            copy.height = viewport->GetRequestedHeight();
            copy.stationId = viewport->GetStationID();
            copy.channelId = viewport->GetChannelID();
            for (unsigned layer = 0; layer < KRT_RenderViewport::KRT_MAX_VIEWPORTLAYER; ++layer)
                copy.layers[layer] = viewport->GetPlayableObject(layer);
            candidates.push_back(std::move(copy));
        }
    }
    // Front first; equal z keeps the window's list order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const PickViewport& a, const PickViewport& b) { return a.zIndex > b.zIndex; });

    std::vector<KRT_IntersectedContainer> hits;
    std::vector<std::shared_ptr<KRT_Scene>> scenes;
    for (const PickViewport& viewport : candidates) {
        const unsigned w = Extent(viewport.width);
        const unsigned h = Extent(viewport.height);
        const int l = Offset(viewport.left);
        const int t = Offset(viewport.top);
        // 64-bit differences: a saturated offset must not overflow.
        const int px = static_cast<int>(std::clamp<int64_t>(int64_t{x} - l, INT32_MIN, INT32_MAX));
        const int py = static_cast<int>(std::clamp<int64_t>(int64_t{y} - t, INT32_MIN, INT32_MAX));
        for (int layer = KRT_RenderViewport::KRT_MAX_VIEWPORTLAYER - 1; layer >= 0; --layer) {
            const std::shared_ptr<KRT_IPlayableObject>& object = viewport.layers[layer];
            if (!object)
                continue;
            scenes.clear();
            object->GetSceneList(scenes);
            for (const std::shared_ptr<KRT_Scene>& scene : scenes) {
                if (!scene)
                    continue;
                const std::shared_ptr<KRT_Camera> camera = scene->GetActiveCamera();
                const std::shared_ptr<KRT_Container> root = scene->GetContainer();
                // A scene without a camera, or seen through none, is skipped.
                if (!camera || !root || !camera->HasProjection())
                    continue;
                const KRT_Vector3D point =
                    CalculatePickingPoint(&camera->ProjectionMatrix(), w, h, px, py);
                const KRT_Line ray = PickingRay(*camera, point);

                hits.clear();
                FindIntersectContainers(root, ray, KRT_Matrix::IDENTITY, hits,
                                        &scene->GetDrawBudget());
                float nearest = FLT_MAX;
                const KRT_IntersectedContainer* best = nullptr;
                for (const KRT_IntersectedContainer& record : hits)
                    if (NearestTriangleHit(record, ray, nearest))
                        best = &record;
                // Nothing, or the nearest thing is not interactive and hides what is behind it.
                if (!best || !best->interactiveContainer)
                    continue;

                const std::shared_ptr<KRT_Container> picked = best->interactiveContainer;
                int face = 0;
                float U = -1.0f, V = -1.0f;
                FaceOf(*best, face, U, V);
                window->SetLastPickedContainer(window->GetPickedContainer());
                window->SetPickedContainer(picked);
                window->SetLastPickedObject(window->GetPickedObject());
                window->SetPickedObject(object);
                window->SetLastPickedStationID(window->GetPickedStationID());
                window->SetPickedStationID(viewport.stationId);
                window->SetLastPickedChannelID(window->GetPickedChannelID());
                window->SetPickedChannelID(viewport.channelId);
                window->SetLastPickedBoundingBoxFace(face);
                window->SetLastPickedBoundingBoxU(U);
                window->SetLastPickedBoundingBoxV(V);
                return picked->GetInteractiveFunc()->GetInteractiveName();
            }
        }
    }

    // Nothing: the station and channel keep their values.
    window->SetLastPickedContainer(window->GetPickedContainer());
    window->SetPickedContainer(nullptr);
    window->SetLastPickedObject(window->GetPickedObject());
    window->SetPickedObject(nullptr);
    window->SetLastPickedBoundingBoxFace(0);
    window->SetLastPickedBoundingBoxU(-1.0f);
    window->SetLastPickedBoundingBoxV(-1.0f);
    return {};
}

void KRT_Engine::SetInteractivityPosition(int parentHandle, int x, int y, uint32_t extra) {
    if (const std::shared_ptr<KRT_RenderWindow> window = GetRenderWindowByParentHandle(parentHandle)) {
        window->SetMousePosition(x, y);
        window->SetMouseExtendData(extra);
    }
}

void KRT_Engine::GetInteractivityPosition(int parentHandle, int& x, int& y, uint32_t& extra) {
    if (const std::shared_ptr<KRT_RenderWindow> window = GetRenderWindowByParentHandle(parentHandle)) {
        window->GetMousePosition(x, y);
        extra = window->GetMouseExtendData();
    }
}

void KRT_Engine::PostMouseEvent(int, uint32_t) {}
