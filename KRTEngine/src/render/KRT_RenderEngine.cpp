/*
 * Joins the graphics device, three pools of render nodes and the update and draw visitors behind
 * one engine object. The constructor makes the device and sizes the pools, and Init then prepares
 * the device and builds the visitors, which work on raw pointers to it and to the pools. A frame
 * runs from BeginRender to EndRender, and most calls in between go straight to the device. Release
 * drops the visitors and empties the pools but keeps the device object, which lives until the
 * destructor.
 */
#include "render/KRT_RenderEngine.h"

#include "KRTAssert.h"
#include "math/KRT_PixelCast.h"
#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "playback/KRT_IPlayableObject.h"
#include "render/KRT_DrawVisitor.h"
#include "render/KRT_GraphicsOGL.h"
#include "render/KRT_ReleaseFGLVisitor.h"
#include "render/KRT_UpdateVisitor.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_DVEContainer.h"
#include "scene/KRT_Scene.h"

#include <cmath>
#include <vector>

KRT_RenderEngine::KRT_RenderEngine() : m_pGraphics(std::make_unique<KRT_GraphicsOGL>()) {
    // The cast holds because the initialiser above has just made a KRT_GraphicsOGL. GetMediaImage
    // is static, so the device keeps no pointer to the engine through it.
    static_cast<KRT_GraphicsOGL&>(*m_pGraphics).SetMediaImageLookup(&GetMediaImage);
    m_opaquePool.Init(OPAQUE_POOL_SIZE, RenderNodeOpaqueSortCompareFunction);
    m_transparentPool.Init(TRANSPARENT_POOL_SIZE, RenderNodeTransparentSortCompareFunction);
    // Mask nodes are sorted by the same comparison as transparent ones.
    m_maskPool.Init(MASK_POOL_SIZE, RenderNodeTransparentSortCompareFunction);
    m_pGraphics->ClearAllRenderTexts();
}

KRT_RenderEngine::~KRT_RenderEngine() {
    // The visitors point into the pools and the device, so they go first and the device goes last.
    m_pDrawVisitor.reset();
    m_pUpdateVisitor.reset();
    m_maskPool.Release();
    m_transparentPool.Release();
    m_opaquePool.Release();
    m_pGraphics.reset();
}

int KRT_RenderEngine::Init() {
    m_pGraphics->Init();
    m_pGraphics->SetVerticalSync(true);
    // The visitors exist only between Init and Release; they receive addresses of members, so the
    // engine must stay where it is while they live.
    m_pUpdateVisitor = std::make_unique<KRT_UpdateLocalDataFGLVisitor>(
        m_pGraphics.get(), &m_opaquePool, &m_transparentPool, &m_maskPool, &m_drawList);
    m_pDrawVisitor = std::make_unique<KRT_RenderFGLVisitor>(this, m_pGraphics.get());
    return 1;
}

void KRT_RenderEngine::Release() {
    m_pDrawVisitor.reset();
    m_pUpdateVisitor.reset();
    m_maskPool.DeleteAllNode();
    m_transparentPool.DeleteAllNode();
    m_opaquePool.DeleteAllNode();
    m_pGraphics->Release();
}

int KRT_RenderEngine::ClearAllRenderTexts() {
    return m_pGraphics->ClearAllRenderTexts();
}

int KRT_RenderEngine::AddRenderText(const std::wstring& text, float x, float y, int colour) {
    return m_pGraphics->AddRenderText(text, x, y, colour);
}

int KRT_RenderEngine::RenderTexts(int width, int height) {
    return m_pGraphics->RenderTexts(width, height);
}

int KRT_RenderEngine::InitSimpleTextRenderer() {
    return m_pGraphics->InitSimpleTextRenderer();
}

int KRT_RenderEngine::RenderPerformanceMeter(unsigned int width, unsigned int height, float t0,
                                             float t1, float t2) {
    return m_pGraphics->RenderPerformanceMeter(width, height, t0, t1, t2);
}

bool KRT_RenderEngine::InitRenderWindow(KRT_RenderWindow& window) {
    // The device answers with an int, of which only 1 counts as success.
    return m_pGraphics->InitRenderWindow(window) == 1;
}

int KRT_RenderEngine::ReleaseRenderWindow(KRT_RenderWindow& window) {
    // Forget the window before it is released, or m_pLastWindow could be left pointing at a window
    // that no longer exists.
    if (m_pLastWindow == &window)
        m_pLastWindow = nullptr;
    return m_pGraphics->ReleaseRenderWindow(window);
}

bool KRT_RenderEngine::ActiveRenderWindow(KRT_RenderWindow& current, KRT_RenderWindow& next) {
    return m_pGraphics->ActiveRenderWindow(current, next) == 1;
}

int KRT_RenderEngine::SetVerticalSync(bool on) {
    return m_pGraphics->SetVerticalSync(on);
}

int KRT_RenderEngine::BeginRender() {
    // Both flags describe a single frame, so they are reset before the scene begins and nothing
    // carries over from the frame before.
    m_bFrameComplete = true;
    m_bFrameHeld = false;
    return m_pGraphics->BeginScene();
}

int KRT_RenderEngine::PresentWindow(KRT_RenderWindow& window) {
    return m_pGraphics->PresentWindow(window);
}

int KRT_RenderEngine::EndRender() {
    return m_pGraphics->EndScene();
}

int KRT_RenderEngine::ClearScreen(const KRT_Vector3D& rgb) {
    return m_pGraphics->ClearScreen(rgb);
}

int KRT_RenderEngine::Flush() {
    return m_pGraphics->Flush();
}

int KRT_RenderEngine::SwapBuffers(void*) {
    // Does nothing and reports success; PresentWindow is the call that reaches the device.
    return 1;
}

void KRT_RenderEngine::ClearDepth() {
    // A negated string literal is false, so the assertion fails on every call where assertions are
    // enabled, and its text serves as the message.
    KRT_ASSERT(!"ClearDepth is not supported by the render engine");
}

KRT_RenderNode*
KRT_RenderEngine::SearchRenderListsForContainer(std::shared_ptr<KRT_Container> container) const {
    // The pools are searched in a fixed order and the first match wins: a container with nodes in
    // both the opaque and the mask pool yields the opaque one. With no match the mask pool's
    // result is returned.
    if (KRT_RenderNode* node = m_opaquePool.SearchByContainer(container))
        return node;
    if (KRT_RenderNode* node = m_transparentPool.SearchByContainer(container))
        return node;
    return m_maskPool.SearchByContainer(container);
}

void KRT_RenderEngine::CalculateNewViewPositionAndSize(std::shared_ptr<KRT_Scene>,
                                                       KRT_RenderWindow&,
                                                       KRT_RenderViewport& viewport) {
    const KRT_ViewportClamp& clamp = viewport.GetClamp();
    // Only the position is set, and the scene and window are not used. The clipped amount is
    // subtracted on the left but added at the top: a requested 10, 20 with 4 and 3 clipped becomes
    // 6, 23.
    viewport.SetPosition(
        TruncatedPixels(viewport.GetRequestedLeft() - clamp.m_fClippedLeft),
        TruncatedPixels(viewport.GetRequestedTop() + clamp.m_fClippedTop));
}

void KRT_RenderEngine::ComputeRotationFromVector(const KRT_Vector3D& v, float& tilt,
                                                 float& pan) const {
    // Angles are in degrees, the factor being 180 / pi. Tilt is measured against the horizontal
    // x-z length and negated, so a vector pointing up gives a negative tilt: (0, 1, 1) gives tilt
    // -45 and pan 0, (1, 0, 0) gives tilt 0 and pan 90. atan2 copes with a zero length, so (0, 1,
    // 0) gives -90 without a division.
    tilt =
        static_cast<float>(-std::atan2(v.y, std::sqrt(v.x * v.x + v.z * v.z)) * 57.29577951308232);
    pan = static_cast<float>(std::atan2(v.x, v.z) * 57.29577951308232);
}

void KRT_RenderEngine::GetStatisticalTimer(KRT_RenderViewport& viewport, float& t0, float& t1,
                                           float& t2) {
    // The times are sums over the viewport's layer scenes, so a viewport without any reports
    // zeros.
    t0 = t1 = t2 = 0.0f;
    for (const LayerScene& entry : LayerScenes(viewport)) {
        t0 += entry.scene->GetStatisticalTime(0);
        t1 += entry.scene->GetStatisticalTime(1);
        t2 += entry.scene->GetStatisticalTime(2);
    }
}

void KRT_RenderEngine::ReleaseGraphicsResource(std::shared_ptr<KRT_Base> object) {
    // A null object is accepted here, whereas ReleaseSceneResource asserts on a null scene.
    if (!object)
        return;
    // A fresh visitor for each call starts with no texts marked as walked, so a later release
    // visits them again.
    KRT_ReleaseFGLVisitor visitor(m_pGraphics.get());
    object->Accept(visitor);
}

void KRT_RenderEngine::ReleaseSceneResource(std::shared_ptr<KRT_Scene> scene) {
    KRT_ASSERT(scene != nullptr);
    KRT_ReleaseFGLVisitor visitor(m_pGraphics.get());
    scene->Accept(visitor);
}

bool KRT_RenderEngine::DVELesserCompare(const std::shared_ptr<KRT_DVEContainer>& first,
                                        const std::shared_ptr<KRT_DVEContainer>& second) {
    KRT_ASSERT(first != nullptr && second != nullptr);
    // Lower priority sorts first. The comparison is strict, as the standard sorts require: equal
    // priorities are not less either way.
    return first->GetPriority() < second->GetPriority();
}
