#pragma once
// Scenes with a black background for the render tests.
#include <memory>

class KRT_Container;
class KRT_Scene;

namespace quelm::test {

enum class SceneLight {
    None,
    Front, // a directional light shining down -z
};

// No camera: the engine draws the scene with its default view.
std::shared_ptr<KRT_Scene> BlackScene(SceneLight light = SceneLight::None);

// The active camera (index 1) looks down -z from z = 100 at an 800 x 450 orthographic volume
// centred on 0.
std::shared_ptr<KRT_Scene> OrthographicScene(SceneLight light = SceneLight::None);
std::shared_ptr<KRT_Scene> OrthographicScene(std::shared_ptr<KRT_Container> root,
                                             SceneLight light = SceneLight::None);

} // namespace quelm::test
