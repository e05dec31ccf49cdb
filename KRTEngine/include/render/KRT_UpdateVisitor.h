#pragma once
// The pass run over one scene right before it is drawn in one viewport: world matrices,
// culling, inherited alpha, texture matrices, GL resources, clip volumes and one render node
// per container that needs drawing or finding.
#include "math/KRT_Matrix.h"
#include "scene/KRT_TransformationFGL.h"
#include "scene/KRT_VisitorBase.h"

#include <cstdint>
#include <memory>

class KRT_Camera;
class KRT_Container;
class KRT_DVEContainer;
class KRT_DrawList;
class KRT_FrameTime;
class KRT_IGraphics;
class KRT_RenderViewport;
class RenderNodePool;

class KRT_UpdateLocalDataFGLVisitor : public KRT_VisitorBase {
public:
    // A transparent container whose origin does not project gets this depth key: farthest,
    // so it is drawn before everything it could hide.
    static constexpr float kUnprojectedDepth = 1.0f;

    // The draw list, when given, gets a record for every node of the opaque pool.
    KRT_UpdateLocalDataFGLVisitor(KRT_IGraphics* device, RenderNodePool* opaque,
                                  RenderNodePool* transparent, RenderNodePool* mask,
                                  KRT_DrawList* drawList = nullptr);
    ~KRT_UpdateLocalDataFGLVisitor() override;

    void Resize(int left, int bottom, int width, int height);
    void SetCurrentRenderViewport(KRT_RenderViewport* viewport) { m_pViewport = viewport; }
    void UpdateDVEContainer(std::shared_ptr<KRT_DVEContainer> dve);
    void AddRenderNode(std::shared_ptr<KRT_Container> container);

    void VisitScene(std::shared_ptr<KRT_Scene> scene) override;
    void VisitContainer(std::shared_ptr<KRT_Container> container) override;
    void VisitTransformation(std::shared_ptr<KRT_Transformation> transformation) override;
    void VisitLookAt(std::shared_ptr<KRT_LookAt> lookAt) override;
    void VisitTexture(std::shared_ptr<KRT_Texture> texture) override;
    void VisitImage(std::shared_ptr<KRT_Image> image) override;
    void VisitGeometry(std::shared_ptr<KRT_Geometry> geometry) override;
    void VisitCharNode(std::shared_ptr<KRT_CharNode> charNode) override;
    void VisitParticle(std::shared_ptr<KRT_Particle> particle) override;
    void VisitText(std::shared_ptr<KRT_Text> text) override;
    void VisitTextContainer(std::shared_ptr<KRT_TextContainer> textContainer) override;
    void VisitClip(std::shared_ptr<KRT_Clip> clip) override;

private:
    // One container of a sibling chain (steps 1 to 10 of the walk).
    void VisitOne(const std::shared_ptr<KRT_Container>& container);
    // The current container's world matrix from its transformation.
    void UpdateWorldMatrix(KRT_Transformation& transformation);
    // The character containers of a text, walked as children of its container.
    void VisitTextCharacters(const std::shared_ptr<KRT_Container>& container);
    float ProjectedDepth() const;
    // The draw-list record of the opaque node just added for the container.
    void AddDrawRecord(const KRT_Container& container);

    KRT_IGraphics* m_pDevice;
    RenderNodePool* m_pOpaquePool;
    RenderNodePool* m_pTransparentPool;
    RenderNodePool* m_pMaskPool;
    KRT_DrawList* m_pDrawList;
    KRT_Matrix m_mIdentity = KRT_Matrix::IDENTITY;
    const KRT_Matrix* m_pCurrentWorldMatrix = &m_mIdentity;
    std::shared_ptr<KRT_Camera> m_spCamera;
    // The link through which the container being visited was reached (the walk holds no
    // reference of its own); an empty one outside the walk.
    const std::shared_ptr<KRT_Container>* m_pCurrentContainer;
    std::shared_ptr<KRT_Container> m_spParentContainer;
    KRT_RenderViewport* m_pViewport = nullptr;
    // The time of the scene being walked; null outside a scene's walk.
    KRT_FrameTime* m_pFrameTime = nullptr;
    KRT_TransformationFGL m_scratchTransformation;
    int m_iViewportWidth = 1;
    int m_iViewportHeight = 1;
    int m_iViewportLeft = 0;
    int m_iViewportBottom = 0;
    float m_fInheritedAlpha = 1.0f;
    float m_fZSortOffset = 0.0f;
    int32_t m_iSequence = 0;
    // The number of this pass over a scene, for texts named by several containers.
    uint64_t m_uiPass = 0;
    std::shared_ptr<KRT_Container> m_spZSortGroup;
    bool m_bInsideText = false;
};
