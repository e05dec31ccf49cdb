// Windows and viewports drawn through the engine's frame loop on Mesa and read back as
// pixels: the window's clear colour, viewports where the hit test finds them, z order, and
// the overlays.
#include <epoxy/gl.h>

#include "EngineTest.h"
#include "OrthographicScene.h"
#include "RenderTestScene.h"

#include "output/KRT_RenderViewport.h"
#include "scene/KRT_ColorF.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace KRT_EngineWindows_gl_test {

using quelm::test::EngineTest;
using quelm::test::ScenePlayer;

namespace {

using Pixel = std::array<int, 3>;

constexpr Pixel kRed{255, 0, 0};
constexpr Pixel kGreen{0, 255, 0};
constexpr Pixel kBlue{0, 0, 255};

class KRT_EngineWindowsGL : public EngineTest {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 90;

    // A playable object whose one scene fills its viewport with a colour.
    static std::shared_ptr<ScenePlayer> Filled(float r, float g, float b) {
        auto scene = quelm::test::BlackScene();
        scene->SetBackgroundColor(quelm::test::Colour(r, g, b, 1.0f));
        auto player = std::make_shared<ScenePlayer>();
        player->m_scenes = {scene};
        return player;
    }

    // The pixel at x, y counted from the window's top left, as the hit test counts.
    static Pixel At(int x, int y) {
        uint8_t rgba[4] = {};
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }

    void Frame() {
        Advance(0.02);
        ASSERT_EQ(m_engine->Run(1, 0), 1);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
};

TEST_F(KRT_EngineWindowsGL, AWindowThatDrawsNothingIsClearedToItsColour) {
    AddWindow(1, kWidth, kHeight, 1);
    m_engine->SetWindowColor(1, 0, 0, 255);
    Frame();
    EXPECT_EQ(At(80, 45), kBlue) << "an active viewport with empty layers draws nothing";
    m_engine->SetWindowColor(1, 0, 255, 0);
    Frame();
    EXPECT_EQ(At(0, 0), kGreen);
    EXPECT_EQ(At(kWidth - 1, kHeight - 1), kGreen);
}

TEST_F(KRT_EngineWindowsGL, ViewportsAreDrawnWhereTheHitTestFindsThem) {
    AddWindow(1, kWidth, kHeight, 2);
    m_engine->SetWindowColor(1, 0, 0, 255);
    m_engine->SetViewportPositionAndSize(1, 0, 0, 0, 80, 90);
    m_engine->SetViewportPositionAndSize(1, 1, 80, 0, 80, 90);
    Show(1, 0, 7, 1);
    Show(1, 1, 7, 2);
    Commit();
    m_engine->GetViewport(1, 0)->SetPlayableObject(0, Filled(1, 0, 0));
    m_engine->GetViewport(1, 1)->SetPlayableObject(0, Filled(0, 1, 0));
    Frame();
    EXPECT_EQ(At(40, 45), kRed);
    EXPECT_EQ(At(120, 45), kGreen);
    EXPECT_EQ(m_engine->GetViewportIdByPosition(1, 40, 45), 0);
    EXPECT_EQ(m_engine->GetViewportIdByPosition(1, 120, 45), 1);

    // Overlapping: the viewport of greater z is drawn last, over the other, and is the one hit.
    m_engine->SetViewportPositionAndSize(1, 1, 40, 0, 80, 90);
    Frame();
    EXPECT_EQ(At(60, 45), kGreen);
    EXPECT_EQ(m_engine->GetViewportIdByPosition(1, 60, 45), 1);
    m_engine->SetViewportZIndex(1, 0, 5.0f);
    Frame();
    EXPECT_EQ(At(60, 45), kRed);
    EXPECT_EQ(m_engine->GetViewportIdByPosition(1, 60, 45), 0);

    // An inactive viewport is neither drawn nor hit.
    m_engine->SetViewportActive(1, 0, false);
    Frame();
    EXPECT_EQ(At(20, 45), kBlue);
    EXPECT_EQ(At(60, 45), kGreen);
    EXPECT_EQ(m_engine->GetViewportIdByPosition(1, 20, 45), -1);
}

TEST_F(KRT_EngineWindowsGL, TheStreamingOverlayIsDrawnOnlyWhileItIsAskedFor) {
    auto window = AddWindow(1, kWidth, kHeight, 0);
    m_engine->SetWindowColor(1, 0, 0, 255);
    window->SetDefaultStreamingObject(Filled(1, 0, 0), L"Progress", L"InOut");
    // The streaming overlay sits 5 pixels in from the bottom-left corner, 89 x 50.
    Frame();
    EXPECT_EQ(At(20, 70), kBlue);
    EXPECT_EQ(m_engine->SetRenderWindowDisplayStreaming(1, true), 1);
    Frame();
    EXPECT_EQ(At(20, 70), kRed);
    EXPECT_EQ(At(2, 70), kBlue) << "left of the overlay";
    // With a downloading object of its own set, the window draws no overlay.
    window->SetDownloadingObject(Filled(0, 1, 0), L"P", L"IO", L"C");
    Frame();
    EXPECT_EQ(At(20, 70), kBlue);
}

TEST_F(KRT_EngineWindowsGL, AWindowWithoutFocusIsClearedButNotDrawn) {
    auto window = AddWindow(1, kWidth, kHeight, 1);
    m_engine->SetWindowColor(1, 0, 0, 255);
    m_engine->GetViewport(1, 0)->SetPlayableObject(0, Filled(1, 0, 0));
    Frame();
    EXPECT_EQ(At(80, 45), kRed);
    window->SetFocus(false);
    Frame();
    EXPECT_EQ(At(80, 45), kBlue);
}

} // namespace

} // namespace KRT_EngineWindows_gl_test
