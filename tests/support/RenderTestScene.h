#pragma once
// Small building blocks for scenes rendered in tests.
#include "StubPlayableObject.h"
#include "math/KRT_Vector3D.h"

#include <memory>
#include <vector>

class KRT_ColorF;
class KRT_GeometryFGL;
class KRT_Scene;
class KRT_TransformationFGL;

namespace quelm::test {

// A playable object that shows the scenes it is given.
class ScenePlayer : public StubPlayableObject {
public:
    void GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>& scenes) override {
        scenes = m_scenes;
    }
    std::vector<std::shared_ptr<KRT_Scene>> m_scenes;
};

// A rectangle of half size (hw, hh) in the z = 0 plane, facing +z.
std::shared_ptr<KRT_GeometryFGL> Quad(float hw, float hh);
std::shared_ptr<KRT_ColorF> Colour(float r, float g, float b, float a);
std::shared_ptr<KRT_TransformationFGL> Transform(KRT_Vector3D position,
                                                 KRT_Vector3D rotation = KRT_Vector3D::ZERO,
                                                 KRT_Vector3D scaling = KRT_Vector3D::UNIT_SCALE);

} // namespace quelm::test
