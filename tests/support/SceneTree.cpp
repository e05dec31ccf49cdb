/*
 * Builds containers and links them as siblings; NodeAt makes a transformation and leaves the rest
 * to Node.
 */
#include "SceneTree.h"

#include "RenderTestScene.h"

#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Drawable.h"
#include "scene/KRT_TransformationFGL.h"

#include <gtest/gtest.h>

namespace quelm::test {

std::shared_ptr<KRT_Container> Node(std::shared_ptr<KRT_TransformationFGL> transformation,
                                    std::shared_ptr<KRT_Drawable> drawable,
                                    std::shared_ptr<KRT_ColorF> colour) {
    auto c = std::make_shared<KRT_Container>();
    // A null part is skipped, so the container keeps its own default for it.
    if (transformation)
        c->SetTransformation(transformation);
    if (drawable)
        c->SetDrawableObject(drawable);
    if (colour)
        c->SetColor(colour);
    return c;
}

std::shared_ptr<KRT_Container> NodeAt(KRT_Vector3D position, std::shared_ptr<KRT_Drawable> drawable,
                                      std::shared_ptr<KRT_ColorF> colour) {
    return Node(Transform(position), std::move(drawable), std::move(colour));
}

void Chain(const std::vector<std::shared_ptr<KRT_Container>>& siblings) {
    // Starting at 1 gives each link a predecessor; an empty or single-element list links nothing.
    // A failed assertion leaves Chain but not the calling test, with the earlier links in place.
    for (size_t i = 1; i < siblings.size(); ++i)
        ASSERT_TRUE(siblings[i - 1]->SetNext(siblings[i]));
}

} // namespace quelm::test
