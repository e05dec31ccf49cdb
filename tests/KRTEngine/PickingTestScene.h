#pragma once
// Scenes of flat boxes for the picking and mouse tests, seen through a perspective camera in
// a 160 x 90 window, and the colour Mesa drew under a pixel.
#include <epoxy/gl.h>

#include "OrthographicScene.h"
#include "RenderTestScene.h"
#include "SceneTree.h"

#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_BoundingBox.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_InteractiveFunc.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace quelm::test::picking {

using Pixel = std::array<int, 3>;

constexpr int kWidth = 160;
constexpr int kHeight = 90;

// A quad facing +z with the box picking tests first.
inline std::shared_ptr<KRT_GeometryFGL> BoxedQuad(float hw, float hh) {
    auto mesh = Quad(hw, hh);
    const KRT_Vector3D corners[2] = {{-hw, -hh, 0}, {hw, hh, 0}};
    mesh->SetBoundingBoxPointer(CreateBoundingBox(corners, 2));
    return mesh;
}

inline void MakeInteractive(KRT_Container& container, const std::wstring& name,
                            const std::wstring& script = L"function OnMouseMove() end") {
    auto function = std::make_shared<KRT_InteractiveFunc>();
    function->SetInteractiveName(name);
    function->SetScript(script);
    function->UpdateCheckingIntersection();
    ASSERT_TRUE(container.SetInteractiveFunc(function));
}

inline std::shared_ptr<KRT_Container> Box(KRT_Vector3D at, float hw, float hh, float r, float g,
                                   float b, const std::wstring& name = {}) {
    auto node = quelm::test::NodeAt(at, BoxedQuad(hw, hh), quelm::test::Colour(r, g, b, 1));
    if (!name.empty())
        MakeInteractive(*node, name);
    return node;
}

// A camera looking down -z from slightly off the axis, perspective unless asked otherwise.
inline std::shared_ptr<KRT_Scene> PerspectiveScene(const std::shared_ptr<KRT_Container>& root,
                                                   CAMERA_TYPE type = CAMERA_PERSPECTIVE) {
    auto scene = BlackScene(SceneLight::Front);
    auto camera = std::make_shared<KRT_Camera>();
    camera->SetType(type);
    camera->SetPosition({30.0f, -20.0f, 400.0f});
    camera->SetOrientation({4.0f, 3.0f, 0.0f});
    camera->SetZoom(45.0f);
    camera->SetNearAndFar(10.0f, 2000.0f);
    camera->FinalConstruct();
    scene->AddCamera(camera);
    auto index = std::make_shared<KRT_ActiveCameraIndexFunc>();
    index->SetOrvandActiveCameraIndex(1);
    scene->SetActiveCameraIndexFunc(index);
    scene->SetContainer(root);
    return scene;
}

inline Pixel ReadPixel(int x, int y) {
    uint8_t rgba[4] = {};
    glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
}

// The dominant channel of a lit, opaque colour: 0 red, 1 green, 2 blue, 3 none (black).
inline int Hue(const Pixel& p) {
    for (int c = 0; c < 3; ++c)
        if (p[c] > 100 && p[(c + 1) % 3] < 60 && p[(c + 2) % 3] < 60)
            return c;
    return p[0] < 30 && p[1] < 30 && p[2] < 30 ? 3 : -1;
}

// An interior pixel (its four diagonal neighbours alike) of that hue, or false.
inline bool FindInterior(int hue, int& x, int& y) {
    for (y = 2; y < kHeight - 2; ++y)
        for (x = 2; x < kWidth - 2; ++x)
            if (Hue(ReadPixel(x, y)) == hue && Hue(ReadPixel(x - 2, y - 2)) == hue &&
                Hue(ReadPixel(x + 2, y + 2)) == hue && Hue(ReadPixel(x - 2, y + 2)) == hue &&
                Hue(ReadPixel(x + 2, y - 2)) == hue)
                return true;
    return false;
}

} // namespace quelm::test::picking
