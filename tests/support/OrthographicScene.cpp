/*
 * Assembles small scenes in layers: BlackScene gives background and optional light, the first
 * OrthographicScene adds an active camera, and the overload with a root adds the content. Each
 * call builds new objects, so a test can change its scene without affecting another.
 */
#include "OrthographicScene.h"

#include "RenderTestScene.h"

#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_InfiniteLightF.h"
#include "scene/KRT_Scene.h"

namespace quelm::test {

std::shared_ptr<KRT_Scene> BlackScene(SceneLight light) {
    auto scene = std::make_shared<KRT_Scene>();
    if (light == SceneLight::Front) {
        auto front = std::make_shared<KRT_InfiniteLightF>();
        // Points the same way as the camera looks, so surfaces that face the viewer are lit
        // head-on.
        front->SetDirection({0.0f, 0.0f, -1.0f});
        scene->AddLight(front);
    }
    scene->SetBackgroundColor(Colour(0, 0, 0, 1));
    return scene;
}

std::shared_ptr<KRT_Scene> OrthographicScene(SceneLight light) {
    auto scene = BlackScene(light);
    auto camera = std::make_shared<KRT_Camera>();
    camera->SetType(CAMERA_ORTHOGRAPHIC);
    camera->SetPosition({0.0f, 0.0f, 100.0f});
    camera->FinalConstruct();
    scene->AddCamera(camera);
    auto index = std::make_shared<KRT_ActiveCameraIndexFunc>();
    index->SetOrvandActiveCameraIndex(1);
    scene->SetActiveCameraIndexFunc(index);
    return scene;
}

std::shared_ptr<KRT_Scene> OrthographicScene(std::shared_ptr<KRT_Container> root,
                                             SceneLight light) {
    auto scene = OrthographicScene(light);
    scene->SetContainer(std::move(root));
    return scene;
}

} // namespace quelm::test
