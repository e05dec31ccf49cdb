// Picking through an engine window checked against oracles we did not write: the colour
// Mesa draws under a pixel names the box that must be picked there, and the point
// gluUnProject gives for a pixel must be where the pick lands.
#include <epoxy/gl.h>

#include <GL/glu.h>

#include "EngineTest.h"
#include "PickingTestScene.h"
#include "OrthographicScene.h"
#include "RenderTestScene.h"
#include "SceneTree.h"

#include "output/KRT_RenderViewport.h"
#include "scene/KRT_ActiveCameraIndexFunc.h"
#include "scene/KRT_AlphaFunc.h"
#include "scene/KRT_BoundingBox.h"
#include "scene/KRT_Camera.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_InteractiveFunc.h"
#include "scene/KRT_MaskFunc.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>

namespace KRT_EnginePicking_gl_test {

using quelm::test::Chain;
using quelm::test::Colour;
using quelm::test::EngineTest;
using quelm::test::NodeAt;
using quelm::test::ScenePlayer;
using namespace quelm::test::picking;

namespace {

class KRT_EnginePickingGL : public EngineTest {
protected:
    // One window whose viewport (offset in the window, to test the shift) shows the scene.
    std::shared_ptr<ScenePlayer> ShowScene(const std::shared_ptr<KRT_Scene>& scene, int left = 0,
                                           int top = 0, int width = kWidth,
                                           int height = kHeight) {
        AddWindow(1, kWidth, kHeight, 1);
        m_engine->SetViewportPositionAndSize(1, 0, left, top, width, height);
        Show(1, 0, 7, 3);
        Commit();
        auto player = std::make_shared<ScenePlayer>();
        player->m_scenes = {scene};
        m_engine->GetViewport(1, 0)->SetPlayableObject(1, player);
        Frame();
        return player;
    }

    void Frame() {
        Advance(0.02);
        ASSERT_EQ(m_engine->Run(1, 0), 1);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // From the window's top left, as the mouse counts.
    static Pixel At(int x, int y) {
        uint8_t rgba[4] = {};
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }

    std::wstring PickAt(int x, int y) {
        m_engine->SetInteractivityPosition(1, x, y, 0);
        return m_engine->GetInteractivityObject(1);
    }

    void ExpectPicksMatchWhatMesaDrew(CAMERA_TYPE type);
};

TEST_F(KRT_EnginePickingGL, ThePickUnderEveryPixelIsTheBoxMesaDrewThere) {
    ExpectPicksMatchWhatMesaDrew(CAMERA_PERSPECTIVE);
}

// Parallel rays: each starts under the mouse, not at the eye.
TEST_F(KRT_EnginePickingGL, ThroughAnOrthographicCameraToo) {
    ExpectPicksMatchWhatMesaDrew(CAMERA_ORTHOGRAPHIC);
}

void KRT_EnginePickingGL::ExpectPicksMatchWhatMesaDrew(CAMERA_TYPE type) {
    // Red (far, large) and green (nearer, overlapping it) are interactive; blue, nearest,
    // is not and hides what lies behind it.
    auto root = NodeAt(KRT_Vector3D::ZERO);
    auto red = Box({-40, 0, -100}, 120, 80, 1, 0, 0, L"red");
    auto green = Box({40, 20, 0}, 60, 50, 0, 1, 0, L"green");
    auto blue = Box({70, -30, 60}, 40, 30, 0, 0, 1);
    Chain({red, green, blue});
    ASSERT_TRUE(root->SetChild(red));
    ShowScene(PerspectiveScene(root, type), 10, 5, 140, 80);

    const std::map<int, std::wstring> expected = {
        {0, L"red"}, {1, L"green"}, {2, L""}, {3, L""}};
    std::array<int, 4> seen{};
    for (int y = 1; y < kHeight - 1; y += 3) {
        for (int x = 1; x < kWidth - 1; x += 3) {
            const int hue = Hue(At(x, y));
            // Pixels on an edge may fall to either side: only interiors are compared.
            if (hue < 0 || hue != Hue(At(x - 1, y - 1)) || hue != Hue(At(x + 1, y + 1)) ||
                hue != Hue(At(x - 1, y + 1)) || hue != Hue(At(x + 1, y - 1)))
                continue;
            ++seen[hue];
            EXPECT_EQ(PickAt(x, y), expected.at(hue)) << "pixel " << x << ", " << y;
        }
    }
    for (int hue = 0; hue < 4; ++hue)
        // The orthographic volume is wider: its boxes cover fewer pixels.
        EXPECT_GT(seen[hue], type == CAMERA_PERSPECTIVE ? 10 : 4)
            << "the scene shows too little of colour " << hue;
}

TEST_F(KRT_EnginePickingGL, ThePickLandsWhereGluUnProjectPutsThePixel) {
    auto root = NodeAt(KRT_Vector3D::ZERO);
    auto scene = PerspectiveScene(root);
    constexpr int kLeft = 20, kTop = 10, kW = 120, kH = 70;
    ShowScene(scene, kLeft, kTop, kW, kH);
    const std::shared_ptr<KRT_Camera> camera = scene->GetActiveCamera();
    double mv[16], pr[16];
    for (int i = 0; i < 16; ++i) {
        mv[i] = camera->ViewMatrix()[i];
        pr[i] = camera->ProjectionMatrix()[i];
    }
    const GLint viewport[4] = {0, 0, kW, kH};
    const auto unproject = [&](double wx, double wy, double wz) {
        double x = 0, y = 0, z = 0;
        EXPECT_EQ(gluUnProject(wx, wy, wz, mv, pr, viewport, &x, &y, &z), GLint(GL_TRUE));
        return KRT_Vector3D(float(x), float(y), float(z));
    };

    for (const auto& [px, py, depth] : std::vector<std::tuple<int, int, double>>{
             {20, 10, 0.5}, {100, 60, 0.9}, {60, 35, 0.99}, {kW - 3, 2, 0.7}}) {
        // The pick's point is the pixel's corner: GL's window x and the flipped y.
        const KRT_Vector3D at = unproject(px, kH - py, depth);
        const KRT_Vector3D nextPixel = unproject(px + 1, kH - py, depth);
        // A target a third of a pixel wide: only a ray through that very point hits it.
        const float half = (nextPixel - at).length() / 6.0f;
        auto target = Box(at, half, half, 1, 1, 1, L"target");
        ASSERT_TRUE(root->SetChild(target));
        EXPECT_EQ(PickAt(kLeft + px, kTop + py), L"target") << px << ", " << py;
        EXPECT_EQ(PickAt(kLeft + px + 1, kTop + py), L"") << px << ", " << py;
        EXPECT_EQ(PickAt(kLeft + px, kTop + py - 1), L"") << px << ", " << py;
        root = NodeAt(KRT_Vector3D::ZERO);
        scene->SetContainer(root);
    }
}

TEST_F(KRT_EnginePickingGL, WhatTheWindowStoresForAPick) {
    auto root = NodeAt(KRT_Vector3D::ZERO);
    auto a = Box({-200, 0, 0}, 100, 100, 1, 0, 0, L"A");
    // An interactive group whose own box lies elsewhere: its child's hit reports face 0.
    auto group = Box({200, 0, 0}, 1, 1, 0, 1, 0, L"G");
    auto inner = Box({0, 100, 0}, 50, 50, 0, 1, 0);
    ASSERT_TRUE(group->SetChild(inner));
    Chain({a, group});
    ASSERT_TRUE(root->SetChild(a));
    auto player = ShowScene(PerspectiveScene(root));
    const auto window = m_engine->GetRenderWindowByParentHandle(1);
    int ax = 0, ay = 0, gx = 0, gy = 0;
    ASSERT_TRUE(FindInterior(0, ax, ay));
    ASSERT_TRUE(FindInterior(1, gx, gy));

    EXPECT_EQ(PickAt(ax, ay), L"A");
    EXPECT_EQ(window->GetPickedContainer(), a);
    EXPECT_EQ(window->GetPickedObject(), player);
    EXPECT_EQ(window->GetPickedStationID(), 7u);
    EXPECT_EQ(window->GetPickedChannelID(), 3u);
    EXPECT_EQ(window->GetLastPickedBoundingBoxFace(), 1);
    EXPECT_GE(window->GetLastPickedBoundingBoxU(), -0.5f);
    EXPECT_LE(window->GetLastPickedBoundingBoxU(), 0.5f);

    EXPECT_EQ(PickAt(gx, gy), L"G"); // world (200, 100): the inner box only
    EXPECT_EQ(window->GetPickedContainer(), group);
    EXPECT_EQ(window->GetLastPickedContainer(), a);
    EXPECT_EQ(window->GetLastPickedBoundingBoxFace(), 0);
    EXPECT_EQ(window->GetLastPickedBoundingBoxU(), -1.0f);
    EXPECT_EQ(window->GetLastPickedBoundingBoxV(), -1.0f);

    // Empty space: container and object go, station and channel stay.
    EXPECT_EQ(PickAt(1, 1), L"");
    EXPECT_EQ(window->GetPickedContainer(), nullptr);
    EXPECT_EQ(window->GetLastPickedContainer(), group);
    EXPECT_EQ(window->GetPickedObject(), nullptr);
    EXPECT_EQ(window->GetPickedStationID(), 7u);
    EXPECT_EQ(window->GetPickedChannelID(), 3u);

    // Inactive or transparent: neither it nor its subtree, but its siblings still are.
    group->SetActive(false);
    EXPECT_EQ(PickAt(gx, gy), L"");
    EXPECT_EQ(PickAt(ax, ay), L"A");
    group->SetActive(true);
    auto alpha = std::make_shared<KRT_AlphaFunc>();
    ASSERT_TRUE(group->SetAlphaFunc(alpha));
    group->SetAlpha(0.0f);
    EXPECT_EQ(PickAt(gx, gy), L"");
    group->SetAlpha(1.0f);
    EXPECT_EQ(PickAt(gx, gy), L"G");

    // Mask mode 1: A's own drawable is not hit.
    auto mask = std::make_shared<KRT_MaskFunc>();
    ASSERT_TRUE(a->SetMaskFunc(mask));
    a->SetMaskMode(1);
    EXPECT_EQ(PickAt(ax, ay), L"");
    a->SetMaskMode(0);
    EXPECT_EQ(PickAt(ax, ay), L"A");

    // No window: empty, nothing stored.
    m_engine->SetInteractivityPosition(99, 1, 1, 5);
    EXPECT_EQ(m_engine->GetInteractivityObject(99), L"");
    int x = 11, y = 12;
    uint32_t extra = 13;
    m_engine->GetInteractivityPosition(99, x, y, extra);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(extra, 13u);
    m_engine->SetInteractivityPosition(1, 70000, -3, 9); // kept as signed 16 bits
    m_engine->GetInteractivityPosition(1, x, y, extra);
    EXPECT_EQ(x, 70000 - 65536);
    EXPECT_EQ(y, -3);
    EXPECT_EQ(extra, 9u);
}

TEST_F(KRT_EnginePickingGL, ALongSiblingChainIsWalkedWithoutRecursion) {
    constexpr int kChain = 300000;
    auto root = NodeAt(KRT_Vector3D::ZERO);
    std::shared_ptr<KRT_Container> first = std::make_shared<KRT_Container>();
    std::shared_ptr<KRT_Container> last = first;
    for (int i = 1; i < kChain; ++i) {
        auto next = std::make_shared<KRT_Container>();
        ASSERT_TRUE(last->SetNext(next));
        last = next;
    }
    auto target = Box({0, 0, 0}, 50, 50, 1, 0, 0, L"end");
    ASSERT_TRUE(last->SetNext(target));
    ASSERT_TRUE(root->SetChild(first));
    ShowScene(PerspectiveScene(root));
    int x = 0, y = 0;
    ASSERT_TRUE(FindInterior(0, x, y));
    EXPECT_EQ(PickAt(x, y), L"end");
}

TEST_F(KRT_EnginePickingGL, AViewportWithoutSizeOrOutsideThePointIsNeverPicked) {
    auto root = NodeAt(KRT_Vector3D::ZERO);
    ASSERT_TRUE(root->SetChild(Box({0, 0, 0}, 4000, 4000, 1, 0, 0, L"all")));
    ShowScene(PerspectiveScene(root), 0, 0, 80, 90);
    EXPECT_EQ(PickAt(40, 45), L"all");
    EXPECT_EQ(PickAt(80, 45), L"all") << "edges are inclusive";
    EXPECT_EQ(PickAt(81, 45), L"");
    // A click before any move picks at (-1, -1).
    m_engine->GetViewport(1, 0)->SetRequestedWidth(-1.0f);
    EXPECT_EQ(PickAt(40, 45), L"");
}

TEST_F(KRT_EnginePickingGL, TiesGoToTheLaterInPreOrderAndAHiddenLayerIsPickedBelow) {
    // Equal distance: "second", later in pre-order, wins.
    auto root = quelm::test::NodeAt(KRT_Vector3D::ZERO);
    auto first = Box({0, 0, 0}, 100, 100, 1, 0, 0, L"first");
    auto second = Box({0, 0, 0}, 100, 100, 1, 0, 0, L"second");
    quelm::test::Chain({first, second});
    ASSERT_TRUE(root->SetChild(first));
    ShowScene(PerspectiveScene(root));
    int x = 0, y = 0;
    ASSERT_TRUE(FindInterior(0, x, y));
    EXPECT_EQ(PickAt(x, y), L"second");

    // A non-interactive box in front on layer 2 hides layer 1's scene only in its own scene:
    // the pick goes on to the scene of layer 1 below it.
    auto coverRoot = quelm::test::NodeAt(KRT_Vector3D::ZERO);
    ASSERT_TRUE(coverRoot->SetChild(Box({0, 0, 50}, 300, 300, 0, 0, 1)));
    auto cover = std::make_shared<ScenePlayer>();
    cover->m_scenes = {PerspectiveScene(coverRoot)};
    m_engine->GetViewport(1, 0)->SetPlayableObject(2, cover);
    Frame();
    EXPECT_EQ(PickAt(x, y), L"second");
    const auto window = m_engine->GetRenderWindowByParentHandle(1);
    EXPECT_NE(window->GetPickedObject(), cover);

    // The same cover in a scene of its own on the same layer, before the interactive one:
    // the nearest thing in that scene is not interactive, but the next scene is searched.
    m_engine->GetViewport(1, 0)->SetPlayableObject(2, nullptr);
    auto both = std::make_shared<ScenePlayer>();
    both->m_scenes = {cover->m_scenes[0], PerspectiveScene(root)};
    m_engine->GetViewport(1, 0)->SetPlayableObject(1, both);
    Frame(); // the new cameras take the viewport's aspect when drawn
    EXPECT_EQ(PickAt(x, y), L"second");
    // The cover in the same scene, in front: nothing.
    auto blocker = Box({0, 0, 50}, 300, 300, 0, 0, 1);
    ASSERT_TRUE(second->SetNext(blocker));
    EXPECT_EQ(PickAt(x, y), L"");
}

} // namespace

} // namespace KRT_EnginePicking_gl_test
