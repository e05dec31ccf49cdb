/*
 * Builds the mesh, colour and transformation objects that test scenes are put together from, each
 * call returning a new object.
 */
#include "RenderTestScene.h"

#include "scene/KRT_ColorF.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_TransformationFGL.h"

namespace quelm::test {

std::shared_ptr<KRT_GeometryFGL> Quad(float hw, float hh) {
    auto mesh = std::make_shared<KRT_GeometryFGL>();
    // The corners run counter-clockwise seen from +z: Quad(2, 1) starts at (-2, -1) and goes by
    // (2, -1) and (2, 1) to (-2, 1).
    mesh->SetVertexPointer(std::vector<float>{-hw, -hh, 0, hw, -hh, 0, hw, hh, 0, -hw, hh, 0});
    // Two triangles share the diagonal from corner 0 to 2.
    mesh->SetIndexPointer(std::vector<uint16_t>{0, 1, 2, 0, 2, 3});
    mesh->SetDrawMode(KRT_Geometry::GEOM_TRIANGLES);
    return mesh;
}

std::shared_ptr<KRT_ColorF> Colour(float r, float g, float b, float a) {
    auto colour = std::make_shared<KRT_ColorF>();
    colour->SetDiffuse({r, g, b});
    colour->SetAlpha(a);
    return colour;
}

std::shared_ptr<KRT_TransformationFGL> Transform(KRT_Vector3D position, KRT_Vector3D rotation,
                                                 KRT_Vector3D scaling) {
    auto t = std::make_shared<KRT_TransformationFGL>();
    t->SetPosition(position);
    t->SetRotation(rotation);
    t->SetScaling(scaling);
    return t;
}

} // namespace quelm::test
