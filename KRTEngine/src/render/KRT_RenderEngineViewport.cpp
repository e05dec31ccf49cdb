// The per-viewport pass: update, then draw every scene of the viewport's three layers.
#include "render/KRT_RenderEngine.h"

#include "KRTConfig.h"
#include "math/KRTTimer.h"
#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "playback/KRT_IPlayableObject.h"
#include "render/KRT_DrawList.h"
#include "render/KRT_DrawVisitor.h"
#include "render/KRT_IGraphics.h"
#include "render/KRT_RenderNode.h"
#include "render/KRT_UpdateVisitor.h"
#include "render/RenderNodePool.h"
#include "render/RenderPrefetch.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Clipper.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_DrawBudget.h"
#include "scene/KRT_DrawCost.h"
#include "scene/KRT_Drawable.h"
#include "scene/KRT_Geometry.h"
#include "scene/KRT_Light.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_Texture.h"
#include "scene/KRT_WindowMask.h"

#include <algorithm>
#include <array>
#include <vector>

namespace viewport_pass {

bool GraphicsEnabled() {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    return !config || config->IsGraphicsOperationEnabled();
}

KRTTimer& RenderViewportTimer() {
    static KRTTimer timer;
    return timer;
}

KRT_Vector3D Translation(const KRT_Matrix* m) {
    return m ? KRT_Vector3D(m->data()[12], m->data()[13], m->data()[14]) : KRT_Vector3D::ZERO;
}

// A viewport's camera override lasts for its own drawing only: the scene's own choice
// comes back afterwards, so the next viewport does not inherit it.
class CameraOverride {
public:
    CameraOverride(const std::shared_ptr<KRT_Scene>& scene, int cameraID) {
        if (cameraID <= 0)
            return;
        m_spFunction = scene->GetActiveCameraIndexFunc();
        if (m_spFunction)
            m_uiSaved = m_spFunction->GetOrvandActiveCameraIndex();
        scene->SetOrvandActiveCameraIndex(cameraID);
    }
    ~CameraOverride() {
        if (m_spFunction)
            m_spFunction->SetOrvandActiveCameraIndex(m_uiSaved);
    }
    CameraOverride(const CameraOverride&) = delete;
    CameraOverride& operator=(const CameraOverride&) = delete;

private:
    std::shared_ptr<KRT_ActiveCameraIndexFunc> m_spFunction;
    uint32_t m_uiSaved = 0;
};

// What drawing the nodes a few places ahead will read: the node, then its container, then
// the container's colour or material, then the colour a material keeps its diffuse colour
// in, each step for a node whose previous step was asked for a little earlier.
void PrefetchAhead(const RenderNodePool& pool, unsigned int index) {
    constexpr unsigned int kNode = 8, kContainer = 5, kColor = 3, kDiffuse = 1;
    const unsigned int count = pool.GetCount();
    if (index + kNode < count)
        render_prefetch::Object(pool.GetNode(index + kNode));
    if (index + kContainer < count)
        render_prefetch::Object(pool.GetNode(index + kContainer)->m_spContainer.get());
    if (index + kColor < count)
        if (const KRT_Container* c = pool.GetNode(index + kColor)->m_spContainer.get())
            render_prefetch::Bytes(c->GetMaterial().get(), 128);
    if (index + kDiffuse < count)
        if (const KRT_Container* c = pool.GetNode(index + kDiffuse)->m_spContainer.get())
            if (const KRT_Color* color = c->GetMaterial().get())
                render_prefetch::Bytes(&color->GetDiffuse(), 64);
}

// How many nodes from the first on the drawing draws in a row.
unsigned int AdmittedRun(const RenderNodePool& pool, const KRT_DrawBudget& budget,
                         unsigned int first) {
    unsigned int i = first;
    while (i < pool.GetCount() && budget.Admit(*pool.GetNode(i)->m_spContainer))
        ++i;
    return i - first;
}

// The units of every node of a pool were each of its triangles to fill the whole viewport
// (nothing projected); the costs are added to whole.
uint64_t BoundUnits(const RenderNodePool& pool, int width, int height, KRT_DrawCost& whole) {
    uint64_t units = 0;
    for (unsigned int i = 0; i < pool.GetCount(); ++i) {
        if (const KRT_Drawable* drawable =
                pool.GetNode(i)->m_spContainer->GetDrawableObject().get()) {
            const KRT_DrawCost cost = draw_cost::Bound(drawable->GetDrawnCoverage(), width, height);
            units += KRT_DrawBudget::Units(cost);
            whole += cost;
        }
    }
    return units;
}

// Every node of a pool as a draw of the drawing, its cost estimated through the camera.
void AddDraws(std::vector<KRT_DrawBudget::Draw>& draws, const RenderNodePool& pool,
              KRT_DrawBudget::Layer layer, const KRT_Matrix* projectionView, int width,
              int height) {
    for (unsigned int i = 0; i < pool.GetCount(); ++i) {
        const KRT_RenderNode& node = *pool.GetNode(i);
        KRT_DrawBudget::Draw draw{node.m_spContainer.get(), {}, layer};
        if (const KRT_Drawable* drawable = node.m_spContainer->GetDrawableObject().get()) {
            const KRT_Matrix& world =
                node.m_pWorldMatrix ? *node.m_pWorldMatrix : KRT_Matrix::IDENTITY;
            draw.cost = draw_cost::Estimate(
                *drawable, projectionView ? world * *projectionView : world, width, height);
        }
        draws.push_back(draw);
    }
}

} // namespace viewport_pass

using namespace viewport_pass;

std::vector<KRT_RenderEngine::LayerScene> KRT_RenderEngine::LayerScenes(
    KRT_RenderViewport& viewport) {
    std::vector<LayerScene> all;
    for (unsigned int layer = 0; layer < 3; ++layer) {
        const std::shared_ptr<KRT_IPlayableObject> playable = viewport.GetPlayableObject(layer);
        if (!playable)
            continue;
        std::vector<std::shared_ptr<KRT_Scene>> scenes;
        playable->GetSceneList(scenes);
        for (std::shared_ptr<KRT_Scene>& scene : scenes)
            if (scene)
                all.push_back({layer, std::move(scene)});
    }
    return all;
}

int KRT_RenderEngine::RenderRenderViewport(KRT_RenderWindow& window, KRT_RenderViewport& viewport,
                                           unsigned int order) {
    KRT_ASSERT(m_pUpdateVisitor != nullptr && m_pDrawVisitor != nullptr);
    if (m_pLastWindow != &window) {
        m_pGraphics->GlobalReset();
        m_pLastWindow = &window;
    }
    int sceneCounter = 0;
    for (const LayerScene& entry : LayerScenes(viewport))
        if (!RenderScene(window, viewport, order, entry.layer, entry.scene, sceneCounter))
            return 0;
    if (viewport.GetRenderBorder())
        m_pGraphics->RenderViewportBorder(viewport);
    return sceneCounter;
}

bool KRT_RenderEngine::RenderScene(KRT_RenderWindow& window, KRT_RenderViewport& viewport,
                                   unsigned int order, unsigned int layer,
                                   const std::shared_ptr<KRT_Scene>& scene, int& sceneCounter) {
    CameraOverride cameraOverride(scene, viewport.GetOrvandCameraID(layer));
    m_opaquePool.SetCount(0);
    m_transparentPool.SetCount(0);
    m_maskPool.SetCount(0);
    m_drawList.Clear();

    const int64_t width = viewport.GetWidth();
    const int64_t height = viewport.GetHeight();
    const int64_t bottom =
        static_cast<int64_t>(window.GetWindowHeight()) - height - viewport.GetTop();
    m_pUpdateVisitor->Resize(viewport.GetLeft(), static_cast<int>(bottom), static_cast<int>(width),
                             static_cast<int>(height));
    m_pUpdateVisitor->SetCurrentRenderViewport(&viewport);

    m_spCamera = scene->GetActiveCamera();
    if (m_spCamera) {
        // A viewport without height has no aspect; it draws nothing anyway.
        const float aspect =
            height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
        m_spCamera->UpdateProjectionMatrix(aspect, viewport.Auto16_9Render() ? PROJECTION_FIXED_16_9
                                                                             : PROJECTION_FILL);
        CalculateNewViewPositionAndSize(scene, window, viewport);
    }
    if (!GraphicsEnabled()) {
        m_spCamera.reset();
        return false;
    }

    // Texts, emitters and glyph atlases are built in the passes below, for this scene, and
    // their time is the scene's. A scene that owes time from earlier page frames sits this
    // one out (its last complete picture stays, and picking follows it); once the scene has
    // reached its cap of the page frame (in its directors, its scripts or an earlier
    // viewport), it is not drawn again in this page frame.
    const KRT_SceneBudget::Scope budgetScope(scene->GetBudget());
    KRT_FrameTime& account = scene->GetFrameTime();
    if (!account.MayRun()) {
        m_bFrameComplete = false;
        m_bFrameHeld = true;
        m_spCamera.reset();
        return true;
    }
    const KRT_FrameTime::Span frameTime(account);
    if (account.Spent(L"update")) {
        // Nothing of the scene is drawn, so nothing of it is picked.
        scene->GetDrawBudget().Start();
        scene->GetDrawBudget().LeaveOutAll();
        m_bFrameComplete = false;
        m_spCamera.reset();
        return true;
    }
    scene->Accept(*m_pUpdateVisitor);
    if (!account.MayComplete()) {
        // A picture still waits for its upload, or the update reached the cap: the frame will
        // not be shown, so it is not drawn. While a picture waits the window keeps its last
        // complete picture and picking follows it, as while the scene sits out; past the cap
        // nothing of the scene is picked.
        if (account.Spent(L"update")) {
            scene->GetDrawBudget().Start();
            scene->GetDrawBudget().LeaveOutAll();
        }
        m_bFrameComplete = false;
        DropPoolReferences();
        m_spCamera.reset();
        return true;
    }
    m_transparentPool.Sort();
    DrawScene(window, viewport, order, layer, scene, sceneCounter);
    if (!account.Complete())
        m_bFrameComplete = false;
    const bool drawn = sceneCounter >= 0;
    if (!drawn)
        sceneCounter = 0;
    // Nothing of the scene stays referenced once it is drawn.
    DropPoolReferences();
    m_pDrawVisitor->DropReferences();
    m_spCamera.reset();
    return drawn;
}

void KRT_RenderEngine::DropPoolReferences() {
    m_opaquePool.DropReferences();
    m_transparentPool.DropReferences();
    m_maskPool.DropReferences();
}

// Draws the scene after its update pass; sets sceneCounter to -1 when the device refused.
void KRT_RenderEngine::DrawScene(KRT_RenderWindow& window, KRT_RenderViewport& viewport,
                                 unsigned int order, unsigned int layer,
                                 const std::shared_ptr<KRT_Scene>& scene, int& sceneCounter) {
    const bool meter = window.GetPerformanceMeter() || viewport.GetPerformanceMeterActive();
    const long double t0 = meter ? RenderViewportTimer().dtime() : 0.0L;
    scene->GetDrawBudget().Start();

    m_pDrawVisitor->SetCurrentRenderViewport(&viewport);
    const std::shared_ptr<KRT_ColorF> background =
        std::dynamic_pointer_cast<KRT_ColorF>(scene->GetBackgroundColor());
    m_pDrawVisitor->ResetOldFlags();
    if (m_pGraphics->PrepareViewport(window, viewport, background) != 1) {
        sceneCounter = -1;
        return;
    }

    if (std::shared_ptr<KRT_Image> image = scene->GetBackgroundImage()) {
        const bool removedForLaterScene =
            sceneCounter != 0 && viewport.GetRemoveBGForMiddlegroundAndForegroundLayersFlag();
        const bool removedForLaterViewport =
            layer == 0 && order != 0 && viewport.GetAutoRemoveBGForBackgroundLayer();
        if (!removedForLaterScene && !removedForLaterViewport) {
            m_backgroundPlane.SetImage(image);
            m_pDrawVisitor->RenderPlaneImage(&m_backgroundPlane, false);
            m_backgroundPlane.SetImage(nullptr);
        }
    }
    ++sceneCounter;

    std::vector<std::shared_ptr<KRT_DVEContainer>> layers;
    for (unsigned int i = 0; i < KRT_MAX_DVE; ++i)
        if (std::shared_ptr<KRT_DVEContainer> dve = scene->GetDVEContainer(i))
            layers.push_back(std::move(dve));
    std::stable_sort(layers.begin(), layers.end(), DVELesserCompare);
    for (const std::shared_ptr<KRT_DVEContainer>& dve : layers) {
        m_pUpdateVisitor->UpdateDVEContainer(dve);
        m_pDrawVisitor->RenderDVEContainer(dve, viewport);
    }

    if (m_spCamera) {
        KRT_Camera& camera = *m_spCamera;
        if (std::shared_ptr<KRT_Container> tracked = camera.GetTrackingPosition())
            if (const KRT_RenderNode* node = SearchRenderListsForContainer(tracked))
                camera.UpdateViewMatrixByPos(Translation(node->m_pWorldMatrix));
        if (std::shared_ptr<KRT_Container> tracked = camera.GetTrackingOrientation())
            if (const KRT_RenderNode* node = SearchRenderListsForContainer(tracked)) {
                const KRT_Vector3D d = camera.GetPosition() - Translation(node->m_pWorldMatrix);
                KRT_Vector3D orientation = camera.GetOrientation();
                ComputeRotationFromVector(d, orientation.x, orientation.y);
                camera.UpdateViewMatrixByOrient(orientation);
            }
        m_pGraphics->SetCamera(m_spCamera);
    }
    PlanDrawing(*scene, viewport);

    m_pGraphics->SetModelViewMatrix(KRT_Matrix::IDENTITY, false);
    m_pGraphics->DisableAllLight();
    AcceptLights(scene);
    m_pGraphics->EnableTexture(true);
    m_pGraphics->SetDefaultWhiteColor();
    for (unsigned int i = 0; i < KRT_MAX_CLIPPER; ++i) {
        m_pGraphics->EnableClipPlane(static_cast<int>(i), false);
        if (std::shared_ptr<KRT_Clipper> clipper = scene->GetClipper(i))
            clipper->Accept(*m_pDrawVisitor);
    }
    m_pGraphics->EnableBlending(false);
    m_pGraphics->SetBlendFactor(11, 12);
    m_pGraphics->EnableCullFace(true);
    m_pDrawVisitor->SetCurrentAlpha(1.0f);
    if (scene->GetMaskInvert())
        scene->Accept(*m_pDrawVisitor);

    if (m_maskPool.GetCount() != 0) {
        m_pGraphics->BeginStencilRendering();
        for (unsigned int i = 0; i < m_maskPool.GetCount(); ++i) {
            const KRT_RenderNode* node = m_maskPool.GetNode(i);
            if (scene->GetFrameTime().Tick(L"drawing")) {
                scene->GetDrawBudget().LeaveOut(*node->m_spContainer);
                continue;
            }
            if (!scene->GetDrawBudget().Admit(*node->m_spContainer))
                continue;
            m_pGraphics->SetModelViewMatrix(
                node->m_pWorldMatrix ? *node->m_pWorldMatrix : KRT_Matrix::IDENTITY, false);
            m_pDrawVisitor->DrawContainer(node->m_spContainer);
            if (m_pGraphics->TakeCut() | m_pDrawVisitor->TakeCut())
                scene->GetDrawBudget().LeaveOut(*node->m_spContainer);
        }
        m_pGraphics->EndStencilRendering();
    }

    m_pDrawVisitor->SetCurrentRenderMode(KRT_RENDER_OPAQUE);
    m_bLightsUnderView = false;
    DrawOpaqueNodes(scene, viewport);

    m_pGraphics->EnableDepthMask(true);
    m_pGraphics->EnableBlending(true);
    m_pGraphics->EnableCullFace(true);
    m_pDrawVisitor->SetCurrentRenderMode(KRT_RENDER_TRANSPARENT);
    const int first = m_transparentPool.SearchByZSortContainer(nullptr);
    if (first != -1)
        RenderTransparentNodes(first, scene, viewport);

    if (std::shared_ptr<KRT_Image> image = scene->GetForegroundImage()) {
        m_foregroundPlane.SetImage(image);
        m_pDrawVisitor->RenderPlaneImage(&m_foregroundPlane, true);
        m_foregroundPlane.SetImage(nullptr);
    }

    // What the rasteriser still does for this drawing is the scene's time.
    m_pGraphics->MeasureDrawing();
    if (meter)
        scene->SetStatisticalTime(1, static_cast<float>(RenderViewportTimer().dtime() - t0));
}

// A node is drawn the full way unless the node before it left only its own material and
// mesh in force and its record has that mesh: then it and the records after it with the
// same mesh are drawn from the draw list alone, as the raw loop of a driver would.
void KRT_RenderEngine::DrawOpaqueNodes(const std::shared_ptr<KRT_Scene>& scene,
                                       const KRT_RenderViewport& viewport) {
    const unsigned int count = m_opaquePool.GetCount();
    // One record per node, unless the pass that added them had no list.
    const KRT_DrawRecord* records =
        m_drawList.GetCount() == count ? m_drawList.GetRecords() : nullptr;
    KRT_DrawBudget& budget = scene->GetDrawBudget();
    KRT_FrameTime& frameTime = scene->GetFrameTime();
    bool repeatable = false;
    for (unsigned int i = 0; i < count;) {
        // A run of repeats is one step of the scene's time, as a node drawn the full way is,
        // and stops before what the drawing leaves out: the full way below skips it.
        if (repeatable && records[i].meshId != nullptr && !frameTime.Tick(L"drawing")) {
            const unsigned int fit =
                budget.Cut() ? AdmittedRun(m_opaquePool, budget, i) : count - i;
            if (const unsigned int drawn = fit ? m_pDrawVisitor->DrawAgain(records + i, fit) : 0) {
                i += drawn;
                continue;
            }
        }
        PrefetchAhead(m_opaquePool, i);
        DrawNode(*m_opaquePool.GetNode(i), scene, viewport);
        repeatable = records != nullptr && !m_bLightsUnderView && !m_bProjectionPushed &&
                     m_pDrawVisitor->IsPlainInForce();
        ++i;
    }
}

void KRT_RenderEngine::PlanDrawing(KRT_Scene& scene, const KRT_RenderViewport& viewport) {
    using Layer = KRT_DrawBudget::Layer;
    const int width = static_cast<int>(viewport.GetWidth());
    const int height = static_cast<int>(viewport.GetHeight());
    const KRT_Matrix* projectionView = m_spCamera ? &m_spCamera->ProjectionViewMatrix() : nullptr;
    // A share spent while the update pass built what would be drawn leaves the whole scene
    // out: what that pass left out has no mark (one look at the clock).
    if (scene.GetFrameTime().Spent(L"drawing")) {
        scene.GetDrawBudget().LeaveOutAll();
        return;
    }
    // Time is not planned here: the device measures what the rasteriser takes as it draws,
    // in slices, against the scene's share. The plan keeps the drawing within the budget of
    // vertices and pixels, and most drawings fit it even when every draw fills the whole
    // viewport: then nothing is projected.
    KRT_DrawCost bound;
    uint64_t units = BoundUnits(m_maskPool, width, height, bound);
    units += BoundUnits(m_opaquePool, width, height, bound);
    units += BoundUnits(m_transparentPool, width, height, bound);
    if (units <= KRT_DrawBudget::FRAME_UNITS) {
        scene.GetDrawBudget().PlanWhole(bound);
        return;
    }
    m_plannedDraws.clear();
    AddDraws(m_plannedDraws, m_maskPool, Layer::Mask, projectionView, width, height);
    AddDraws(m_plannedDraws, m_opaquePool, Layer::Opaque, projectionView, width, height);
    AddDraws(m_plannedDraws, m_transparentPool, Layer::Overlay, projectionView, width, height);
    scene.GetDrawBudget().Plan(m_plannedDraws);
    // Nothing of the scene stays referenced through the list.
    m_plannedDraws.clear();
}

void KRT_RenderEngine::AcceptLights(const std::shared_ptr<KRT_Scene>& scene) {
    for (unsigned int i = 0; i < scene->GetLightCount(); ++i)
        if (std::shared_ptr<KRT_Light> light = scene->GetLight(i))
            light->Accept(*m_pDrawVisitor);
}

void KRT_RenderEngine::DrawNode(const KRT_RenderNode& node, const std::shared_ptr<KRT_Scene>& scene,
                                const KRT_RenderViewport& viewport) {
    // Past the scene's share the rest of the drawing is left out, and marked so that
    // picking leaves it out as well.
    if (scene->GetFrameTime().Tick(L"drawing")) {
        scene->GetDrawBudget().LeaveOut(*node.m_spContainer);
        return;
    }
    if (!scene->GetDrawBudget().Admit(*node.m_spContainer))
        return;
    const KRT_Matrix& world = node.m_pWorldMatrix ? *node.m_pWorldMatrix : KRT_Matrix::IDENTITY;
    const std::shared_ptr<KRT_Texture>& texture = node.m_spContainer->GetTexture(0);
    const bool sphereMapped = m_spCamera && texture && texture->GetTexCoordGenMode() == 2;
    if (sphereMapped) {
        const KRT_Matrix view = m_spCamera->ViewMatrix();
        m_pGraphics->SetModelViewMatrix(view, false);
        AcceptLights(scene);
        m_bLightsUnderView = true;
        if (KRTConfig::DirectXInUse()) {
            m_pGraphics->SetWorldMatrix(world);
            m_pGraphics->SetViewMatrix(view, false);
        } else {
            m_pGraphics->SetModelViewMatrix(world * view, false);
        }
        m_pGraphics->SetProjectionMatrix(m_spCamera->ProjectionMatrix(), !m_bProjectionPushed);
        m_bProjectionPushed = true;
    } else {
        if (m_bLightsUnderView) {
            m_pGraphics->SetModelViewMatrix(KRT_Matrix::IDENTITY, false);
            AcceptLights(scene);
            m_bLightsUnderView = false;
        }
        m_pGraphics->SetModelViewMatrix(world, false);
    }
    if (node.m_spContainer->GetWindowMask())
        PostUpdateWindowMask(node, scene, viewport);
    m_pDrawVisitor->DrawContainer(node.m_spContainer);
    // A draw the scene's share stopped before any of it was drawn is not picked.
    if (m_pGraphics->TakeCut() | m_pDrawVisitor->TakeCut())
        scene->GetDrawBudget().LeaveOut(*node.m_spContainer);
    if (m_bProjectionPushed) {
        m_pGraphics->PopProjectionMatrix();
        m_bProjectionPushed = false;
    }
}

void KRT_RenderEngine::RenderTransparentNodes(int first, std::shared_ptr<KRT_Scene> scene,
                                              const KRT_RenderViewport& viewport) {
    const unsigned int count = m_transparentPool.GetCount();
    if (first < 0 || static_cast<unsigned int>(first) >= count)
        return;
    const KRT_Container* group = m_transparentPool.GetNode(first)->m_spZSortGroup.get();
    for (unsigned int i = static_cast<unsigned int>(first); i < count; ++i) {
        const KRT_RenderNode& node = *m_transparentPool.GetNode(i);
        if (node.m_spZSortGroup.get() != group)
            break;
        const std::shared_ptr<KRT_Container>& container = node.m_spContainer;
        if (container->GetDrawableObject()) {
            m_pDrawVisitor->SetCurrentAlpha(node.m_fAlpha);
            DrawNode(node, scene, viewport);
        }
        if (container->GetZSortOff()) {
            const int j = m_transparentPool.SearchByZSortContainer(container);
            if (j != -1)
                RenderTransparentNodes(j, scene, viewport);
        }
    }
}

void KRT_RenderEngine::PostUpdateWindowMask(const KRT_RenderNode& node, std::shared_ptr<KRT_Scene>,
                                            const KRT_RenderViewport& viewport) {
    const std::shared_ptr<KRT_WindowMask>& mask = node.m_spContainer->GetWindowMask();
    const std::shared_ptr<KRT_Container> tracker = mask ? mask->GetTrackingObject() : nullptr;
    if (!tracker || !m_spCamera)
        return;
    const auto geometry = std::dynamic_pointer_cast<KRT_Geometry>(tracker->GetDrawableObject());
    if (!geometry || geometry->GetDrawableType() != KRT_Drawable::DRAWABLE_GEOMETRY ||
        !geometry->AreArraysConsistent())
        return;
    const KRT_RenderNode* trackerNode = SearchRenderListsForContainer(tracker);
    if (trackerNode == nullptr || trackerNode->m_pWorldMatrix == nullptr)
        return;
    const int width = static_cast<int>(viewport.GetWidth());
    const int height = static_cast<int>(viewport.GetHeight());
    const float* vertices = geometry->GetVertexPointer();
    const int vertexCount = geometry->GetVertexCount();
    if (width <= 0 || height <= 0 || vertices == nullptr || vertexCount <= 0)
        return;

    KRT_Vector3D low(1e37f, 1e37f, 1e37f);
    KRT_Vector3D high(-1e37f, -1e37f, -1e37f);
    for (int64_t v = 0; v < vertexCount; ++v) {
        const KRT_Vector3D p =
            KRT_Vector3D(vertices[3 * v], vertices[3 * v + 1], vertices[3 * v + 2]) *
            *trackerNode->m_pWorldMatrix;
        low = KRT_Vector3D(std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z));
        high = KRT_Vector3D(std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z));
    }
    const KRT_Matrix& projectionView = m_spCamera->ProjectionViewMatrix();
    float minX = 1e37f, minY = 1e37f, maxX = -1e37f, maxY = -1e37f;
    for (int corner = 0; corner < 8; ++corner) {
        KRT_Vector3D c((corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y,
                       (corner & 4) ? high.z : low.z);
        projectionView.Project(c, c, width / 2, height / 2);
        minX = std::min(minX, c.x);
        maxX = std::max(maxX, c.x);
        minY = std::min(minY, c.y);
        maxY = std::max(maxY, c.y);
    }
    const float W = static_cast<float>(width);
    const float H = static_cast<float>(height);
    mask->SetPosX(minX / W * 100.0f);
    mask->SetPosY(minY / H * 100.0f);
    mask->SetWidth((maxX - minX) * 100.0f / W);
    mask->SetHeight((maxY - minY) * 100.0f / H);
}
