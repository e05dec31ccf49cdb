#pragma once
// Gives back the GL names of the images and the buffer objects of the geometries under
// an object (a whole scene, a container tree or a single resource) before the objects go
// away or a video texture is rebuilt. Inactive containers are walked like all others.
// Textures are not released here: an image frees its texture when it is destroyed.
#include "scene/KRT_VisitorBase.h"

#include <unordered_set>

class KRT_IGraphics;

class KRT_ReleaseFGLVisitor : public KRT_VisitorBase {
public:
    explicit KRT_ReleaseFGLVisitor(KRT_IGraphics* device);

    void VisitScene(std::shared_ptr<KRT_Scene> scene) override;
    // Walks the container, its subtree and its next siblings.
    void VisitContainer(std::shared_ptr<KRT_Container> container) override;
    void VisitText(std::shared_ptr<KRT_Text> text) override;
    void VisitTextContainer(std::shared_ptr<KRT_TextContainer> textContainer) override;
    void VisitCharNode(std::shared_ptr<KRT_CharNode> charNode) override;
    void VisitGeometry(std::shared_ptr<KRT_Geometry> geometry) override;
    void VisitImage(std::shared_ptr<KRT_Image> image) override;

private:
    void ReleaseContainerResources(const KRT_Container& container);

    KRT_IGraphics* m_pDevice;
    // A text named by several containers has one set of characters: walked once.
    std::unordered_set<const KRT_TextContainer*> m_textsWalked;
};
