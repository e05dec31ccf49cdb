/*
 * Walks a scene's containers and its foreground and background images, and passes the geometry and
 * images it reaches to the device for release. Each container's drawable and textures accept this
 * visitor, which brings control back to the Visit methods here. A text leads back into
 * VisitContainer for its characters, and m_textsWalked lives as long as the visitor, so one
 * visitor walks a text once.
 */
#include "render/KRT_ReleaseFGLVisitor.h"

#include "KRTAssert.h"
#include "render/KRT_IGraphics.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Drawable.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_Texture.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_Text.h"

#include <vector>

// The device is borrowed and has to outlive the visitor.
KRT_ReleaseFGLVisitor::KRT_ReleaseFGLVisitor(KRT_IGraphics* device) : m_pDevice(device) {
    KRT_ASSERT(device != nullptr);
}

void KRT_ReleaseFGLVisitor::VisitScene(std::shared_ptr<KRT_Scene> scene) {
    if (const auto root = scene->GetContainer()) {
        root->Accept(*this);
    }
    if (const auto image = scene->GetForegroundImage()) {
        image->Accept(*this);
    }
    if (const auto image = scene->GetBackgroundImage()) {
        image->Accept(*this);
    }
}

void KRT_ReleaseFGLVisitor::VisitContainer(std::shared_ptr<KRT_Container> container) {
    // Depth first, child subtree before the next sibling, without recursion: sibling
    // chains and trees from files can be long enough to exhaust the stack. Containers
    // refuse links that would close a cycle, so the walk ends.
    std::vector<std::shared_ptr<KRT_Container>> pending;
    pending.push_back(std::move(container));
    while (!pending.empty()) {
        std::shared_ptr<KRT_Container> current = std::move(pending.back());
        pending.pop_back();
        ReleaseContainerResources(*current);
        // The sibling goes on the stack before the child, so the child is popped first. For A with
        // child B and sibling C, C then B are pushed, and B's whole subtree is done before C.
        if (auto next = current->GetNext()) {
            pending.push_back(std::move(next));
        }
        if (auto child = current->GetChild()) {
            pending.push_back(std::move(child));
        }
    }
}

void KRT_ReleaseFGLVisitor::ReleaseContainerResources(const KRT_Container& container) {
    if (const auto drawable = container.GetDrawableObject()) {
        drawable->Accept(*this);
    }
    for (int i = 0; i < container.GetTextureCount(); ++i) {
        // A texture slot may be empty.
        if (const auto texture = container.GetTexture(i)) {
            texture->Accept(*this);
        }
    }
}

void KRT_ReleaseFGLVisitor::VisitText(std::shared_ptr<KRT_Text> text) {
    VisitTextContainer(std::move(text));
}

void KRT_ReleaseFGLVisitor::VisitTextContainer(std::shared_ptr<KRT_TextContainer> textContainer) {
    // The pointer serves only as an identity. A text shared by several containers is skipped from
    // the second visit on, and a character subtree that led back to its own text would stop here
    // instead of recursing on.
    if (!m_textsWalked.insert(textContainer.get()).second)
        return;
    // Shadow characters are containers of their own, so walking the text list alone would leave
    // their resources behind.
    for (const unsigned int list : {KRT_TextContainer::TEXT_LIST, KRT_TextContainer::SHADOW_LIST})
        for (size_t i = 0; i < textContainer->GetContainerCount(list); ++i)
            if (std::shared_ptr<KRT_Container> character = textContainer->GetContainerAt(list, i))
                VisitContainer(std::move(character));
}

void KRT_ReleaseFGLVisitor::VisitCharNode(std::shared_ptr<KRT_CharNode> charNode) {
    if (std::shared_ptr<KRT_Geometry> geometry = charNode->GetGeometry())
        geometry->Accept(*this);
}

void KRT_ReleaseFGLVisitor::VisitGeometry(std::shared_ptr<KRT_Geometry> geometry) {
    // Only the device's own geometry class carries buffer objects.
    if (auto glGeometry = std::dynamic_pointer_cast<KRT_GeometryFGL>(geometry)) {
        m_pDevice->ReleaseGeometry(std::move(glGeometry));
    }
}

void KRT_ReleaseFGLVisitor::VisitImage(std::shared_ptr<KRT_Image> image) {
    // Images are not remembered as texts are: one reached twice is handed to the device twice.
    m_pDevice->ReleaseImage(std::move(image));
}
