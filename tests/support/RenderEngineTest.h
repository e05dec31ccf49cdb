#pragma once
// A render engine drawing into one offscreen window through a viewport that shows the scenes
// of a ScenePlayer; what it drew is read back as the pixels Mesa rendered.
#include "RenderTestScene.h"
#include "TempDir.h"

#include "KRTError.h"
#include "output/KRT_RenderViewport.h"
#include "output/KRT_RenderWindow.h"
#include "render/KRT_RenderEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

class KRT_Scene;

namespace quelm::test {

using Pixel = std::array<int, 3>;

class RenderEngineTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 90;

    void SetUp() override;
    void TearDown() override;

    // Makes the window current, as the host does every frame, clears it to black and draws
    // the scene as the viewport's only one; returns what RenderRenderViewport returned.
    int Render(const std::shared_ptr<KRT_Scene>& scene);

    // x and y in window pixels from the bottom left.
    static Pixel At(int x, int y);
    static void ExpectColour(int x, int y, Pixel expected, const std::string& what = {});

    // The window pixel of a world position of an OrthographicScene: one world unit is a
    // fifth of a pixel (800 units over 160 pixels).
    static constexpr int PixelX(float x) { return static_cast<int>(80.0f + x / 5.0f); }
    static constexpr int PixelY(float y) { return static_cast<int>(45.0f + y / 5.0f); }

    KRTError m_log;
    ScopedCacheDir m_cache;
    KRT_RenderWindow m_window{0, 0, kWidth, kHeight};
    KRT_RenderViewport m_viewport;
    std::shared_ptr<ScenePlayer> m_player = std::make_shared<ScenePlayer>();
    std::unique_ptr<KRT_RenderEngine> m_engine;
};

} // namespace quelm::test
