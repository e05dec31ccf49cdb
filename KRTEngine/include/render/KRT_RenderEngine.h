#pragma once
// Turns the scenes a viewport shows into drawing: for each scene of the viewport's three
// layers it runs the update pass, then draws background, video layers, camera, lights,
// clip planes, stencil masks, opaque and depth-sorted transparent containers and the
// foreground through the graphics device.
#include "render/KRT_DrawList.h"
#include "render/KRT_RenderNode.h"
#include "render/KRT_TimeEntry.h"
#include "render/RenderNodePool.h"
#include "scene/KRT_DrawBudget.h"
#include "scene/KRT_ImagePlane.h"

#include <memory>
#include <string>
#include <vector>

class KRT_Base;
class KRT_Camera;
class KRT_Container;
class KRT_DVEContainer;
class KRT_IGraphics;
class KRT_Image;
class KRT_RenderFGLVisitor;
class KRT_RenderViewport;
class KRT_RenderWindow;
class KRT_Scene;
class KRT_UpdateLocalDataFGLVisitor;
struct KRT_MediaStruct;
class KRT_Vector3D;

class KRT_RenderEngine {
public:
    static constexpr unsigned int OPAQUE_POOL_SIZE = 4096;
    static constexpr unsigned int TRANSPARENT_POOL_SIZE = 4096;
    static constexpr unsigned int MASK_POOL_SIZE = 512;

    KRT_RenderEngine();
    ~KRT_RenderEngine();
    KRT_RenderEngine(const KRT_RenderEngine&) = delete;
    KRT_RenderEngine& operator=(const KRT_RenderEngine&) = delete;

    int Init();
    void Release();

    // Frame-level operations passed through to the device.
    int ClearAllRenderTexts();
    int AddRenderText(const std::wstring& text, float x, float y, int colour);
    int RenderTexts(int width, int height);
    int InitSimpleTextRenderer();
    int RenderPerformanceMeter(unsigned int width, unsigned int height, float t0, float t1,
                               float t2);
    bool InitRenderWindow(KRT_RenderWindow& window);
    int ReleaseRenderWindow(KRT_RenderWindow& window);
    bool ActiveRenderWindow(KRT_RenderWindow& current, KRT_RenderWindow& next);
    int SetVerticalSync(bool on);
    // Begins a window's frame; the frame is complete until a scene drawn in it is not.
    int BeginRender();
    int EndRender();
    // Whether every scene drawn since BeginRender gave a whole picture (none sat out, was
    // cut or waits for a picture's upload).
    bool IsFrameComplete() const { return m_bFrameComplete; }
    // Whether a scene drawn since BeginRender sat out (it owes time: drawing again at once
    // gives no picture).
    bool IsFrameHeld() const { return m_bFrameHeld; }
    // Shows the window's frame: it becomes the window's picture until the next is shown.
    int PresentWindow(KRT_RenderWindow& window);
    int ClearScreen(const KRT_Vector3D& rgb);
    int Flush();
    int SwapBuffers(void* parameter);
    // Not supported: calling it is a programming error.
    void ClearDepth();

    // Draws the viewport; order is its position among the window's viewports drawn in
    // this frame. Returns the number of scenes drawn, 0 when drawing was refused.
    int RenderRenderViewport(KRT_RenderWindow& window, KRT_RenderViewport& viewport,
                             unsigned int order);
    void RenderTransparentNodes(int first, std::shared_ptr<KRT_Scene> scene,
                                const KRT_RenderViewport& viewport);
    void PostUpdateWindowMask(const KRT_RenderNode& node, std::shared_ptr<KRT_Scene> scene,
                              const KRT_RenderViewport& viewport);
    KRT_RenderNode* SearchRenderListsForContainer(std::shared_ptr<KRT_Container> container) const;
    void CalculateNewViewPositionAndSize(std::shared_ptr<KRT_Scene> scene, KRT_RenderWindow& window,
                                         KRT_RenderViewport& viewport);
    void ComputeRotationFromVector(const KRT_Vector3D& v, float& tilt, float& pan) const;
    void GetStatisticalTimer(KRT_RenderViewport& viewport, float& t0, float& t1, float& t2);
    void ReleaseGraphicsResource(std::shared_ptr<KRT_Base> object);
    void ReleaseSceneResource(std::shared_ptr<KRT_Scene> scene);
    // Copy the due video frame of media records into their images: every record of the
    // media engine, the scene-video records the scene uses, or one record. True when a
    // texture was made or updated.
    bool UpdateVideoFrameBuffer();
    bool UpdateVideoFrameBuffer(std::shared_ptr<KRT_Scene> scene);
    bool UpdateVideoFrameBuffer(KRT_MediaStruct& media);
    static bool DVELesserCompare(const std::shared_ptr<KRT_DVEContainer>& first,
                                 const std::shared_ptr<KRT_DVEContainer>& second);

    KRT_IGraphics* GetGraphics() const { return m_pGraphics.get(); }

private:
    struct LayerScene {
        unsigned int layer;
        std::shared_ptr<KRT_Scene> scene;
    };
    // The scenes of the viewport's three layers, back to front and in list order, without
    // empty entries.
    static std::vector<LayerScene> LayerScenes(KRT_RenderViewport& viewport);
    // The per-scene steps; false when drawing was refused.
    bool RenderScene(KRT_RenderWindow& window, KRT_RenderViewport& viewport, unsigned int order,
                     unsigned int layer, const std::shared_ptr<KRT_Scene>& scene,
                     int& sceneCounter);
    void DrawScene(KRT_RenderWindow& window, KRT_RenderViewport& viewport, unsigned int order,
                   unsigned int layer, const std::shared_ptr<KRT_Scene>& scene, int& sceneCounter);
    void DrawNode(const KRT_RenderNode& node, const std::shared_ptr<KRT_Scene>& scene,
                  const KRT_RenderViewport& viewport);
    void DrawOpaqueNodes(const std::shared_ptr<KRT_Scene>& scene,
                         const KRT_RenderViewport& viewport);
    // Estimates every draw of the scene's drawing and lets its budget decide, before the
    // first one, what the drawing leaves out.
    void PlanDrawing(KRT_Scene& scene, const KRT_RenderViewport& viewport);
    void AcceptLights(const std::shared_ptr<KRT_Scene>& scene);
    void DropPoolReferences();
    // The picture of the media record playing the clip of that name, for video layers.
    static std::shared_ptr<KRT_Image> GetMediaImage(const std::wstring& clipName);

    KRT_ImagePlane m_backgroundPlane;
    KRT_ImagePlane m_foregroundPlane;
    RenderNodePool m_opaquePool;
    RenderNodePool m_transparentPool;
    RenderNodePool m_maskPool;
    // One record per opaque node, for the draw loop.
    KRT_DrawList m_drawList;
    // The draws of the scene being drawn, as its budget weighs them.
    std::vector<KRT_DrawBudget::Draw> m_plannedDraws;
    std::unique_ptr<KRT_UpdateLocalDataFGLVisitor> m_pUpdateVisitor;
    std::unique_ptr<KRT_RenderFGLVisitor> m_pDrawVisitor;
    const KRT_RenderWindow* m_pLastWindow = nullptr;
    std::unique_ptr<KRT_IGraphics> m_pGraphics;
    // The active camera of the scene being drawn; empty between scenes.
    std::shared_ptr<KRT_Camera> m_spCamera;
    bool m_bProjectionPushed = false;
    bool m_bFrameComplete = true;
    bool m_bFrameHeld = false;
    bool m_bLightsUnderView = false;
};
