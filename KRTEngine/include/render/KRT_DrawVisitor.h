#pragma once
// The visitor through which the render engine draws: it applies a container's render state
// and draws its drawable, sets up lights and clip planes, and draws image planes and video
// layers. It remembers the state it applied last and skips changes to the same object.
#include "render/KRT_RenderMode.h"
#include "scene/KRT_VisitorBase.h"

#include <cstdint>
#include <memory>
#include <utility>

class KRT_DVEContainer;
struct KRT_DrawRecord;
class KRT_GeometryFGL;
class KRT_IGraphics;
class KRT_ImagePlane;
class KRT_RenderEngine;
class KRT_RenderViewport;
class KRT_Vector3D;

class KRT_RenderFGLVisitor : public KRT_VisitorBase {
public:
    KRT_RenderFGLVisitor(KRT_RenderEngine* engine, KRT_IGraphics* device);
    ~KRT_RenderFGLVisitor() override;

    void SetCurrentRenderMode(KRT_RENDER_MODE mode) { m_eRenderMode = mode; }
    void SetCurrentAlpha(float alpha) { m_fCurrentAlpha = alpha; }
    float GetCurrentAlpha() const { return m_fCurrentAlpha; }
    void SetCurrentRenderViewport(KRT_RenderViewport* viewport) { m_pViewport = viewport; }
    void ResetOldFlags();
    // Forgets every applied object so that nothing is held after a scene is drawn.
    void DropReferences();

    void RenderPlaneImage(KRT_ImagePlane* plane, bool foreground);
    void RenderDVEContainer(std::shared_ptr<KRT_DVEContainer> dve, KRT_RenderViewport& viewport);

    // What VisitContainer does, for a container the caller keeps referenced until the next
    // container is drawn (a render node's): no reference is taken, which saves two locked
    // instructions per container.
    void DrawContainer(const std::shared_ptr<KRT_Container>& container);

    // True when the container drawn last left nothing of its own in force but its material
    // and mesh: no texture, expert, window mask, stencil mask or clip planes, a mesh drawn.
    bool IsPlainInForce() const { return m_bPlainInForce; }
    // Whether an emitter was left undrawn since the last call because the scene's share
    // was spent (and forgets it).
    bool TakeCut() { return std::exchange(m_bCut, false); }
    // Draws the leading records that have the mesh drawn last, as DrawContainer would draw
    // their plain containers at full alpha; answers how many (0: draw the next the full way).
    unsigned int DrawAgain(const KRT_DrawRecord* records, unsigned int count);

    void VisitScene(std::shared_ptr<KRT_Scene> scene) override;
    void VisitContainer(std::shared_ptr<KRT_Container> container) override;
    void VisitGeometry(std::shared_ptr<KRT_Geometry> geometry) override;
    void VisitCharNode(std::shared_ptr<KRT_CharNode> charNode) override;
    void VisitParticle(std::shared_ptr<KRT_Particle> particle) override;
    void VisitColor(std::shared_ptr<KRT_Color> color) override;
    void VisitMaterial(std::shared_ptr<KRT_Material> material) override;
    void VisitExpert(std::shared_ptr<KRT_Expert> expert) override;
    void VisitTexture(std::shared_ptr<KRT_Texture> texture) override;
    void VisitImage(std::shared_ptr<KRT_Image> image) override;
    void VisitWindowMask(std::shared_ptr<KRT_WindowMask> mask) override;
    void VisitClipper(std::shared_ptr<KRT_Clipper> clipper) override;
    void VisitInfiniteLight(std::shared_ptr<KRT_InfiniteLight> light) override;
    void VisitLocalLight(std::shared_ptr<KRT_LocalLight> light) override;
    void VisitSpotLight(std::shared_ptr<KRT_SpotLight> light) override;

private:
    // The translation of the container's render-node world matrix; false without a node.
    bool WorldPosition(const std::shared_ptr<KRT_Container>& container, KRT_Vector3D& out) const;
    void ForgetImage();

    std::shared_ptr<KRT_Texture> m_spDefaultTexture;
    std::shared_ptr<KRT_Image> m_spDefaultImage;
    std::shared_ptr<KRT_Color> m_spDefaultColor;
    std::shared_ptr<KRT_Expert> m_spDefaultExpert;
    std::shared_ptr<KRT_WindowMask> m_spDefaultWindowMask;
    std::shared_ptr<KRT_Texture> m_spLastTexture;
    std::shared_ptr<KRT_Image> m_spLastImage;
    // Compared by identity only: every colour a pass applies belongs to a container the
    // pass holds, and ResetOldFlags starts each scene anew.
    const KRT_Color* m_pLastColor = nullptr;
    std::shared_ptr<KRT_Expert> m_spLastExpert;
    std::shared_ptr<KRT_WindowMask> m_spLastWindowMask;
    // The container being drawn: the caller's reference, or the held one for VisitContainer.
    std::shared_ptr<KRT_Container> m_spHeldContainer;
    const std::shared_ptr<KRT_Container>* m_pCurrentContainer = &m_spHeldContainer;
    // The mesh drawn last: drawn again straight away when the next container has it too.
    std::shared_ptr<KRT_GeometryFGL> m_spLastGeometry;
    KRT_RenderEngine* m_pRenderEngine;
    KRT_IGraphics* m_pDevice;
    KRT_RenderViewport* m_pViewport = nullptr;
    float m_fCurrentAlpha = 1.0f;
    float m_fLastAlpha = 1.0f;
    KRT_RENDER_MODE m_eRenderMode = KRT_RENDER_OPAQUE;
    bool m_bMaskInvert = false;
    bool m_bPlainInForce = false;
    bool m_bCut = false;
};
