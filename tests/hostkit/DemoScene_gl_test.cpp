// The demo scene played through the render engine offscreen: it animates and shows more
// than its background.
#include "DemoRenderer.h"
#include "DemoScene.h"
#include "TempDir.h"

#include "KRTConfig.h"
#include "KRTError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Renders the demo scene offscreen and judges the RGBA frames by counting differing pixels, first
// against a plain background and then between successive frames. Start takes the scene and must
// succeed before frames are asked for. The second test follows the failing path, where an empty
// size gives an error text and no pixels.
constexpr int kWidth = 192;
constexpr int kHeight = 108;

// Sums the differences of red, green and blue and leaves alpha out. Against (15, 20, 46), a pixel
// of (17, 22, 48) sums to 6 and still counts as equal; one step more counts as different. Stops at
// the end of the shorter frame.
size_t DifferingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t count = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        if (std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) >
            6)
            ++count;
    return count;
}

TEST(DemoSceneGL, FramesAnimateAndShowTheSceneOverItsBackground) {
    quelm::test::ScopedCacheDir cache;
    KRTError log;
    KRTConfig config;
    config.InitConfig();

    quelm::demo::DemoRenderer renderer(kWidth, kHeight);
    std::string error;
    ASSERT_TRUE(renderer.Start(quelm::demo::BuildDemoScene(), error)) << error;

    std::vector<std::vector<uint8_t>> frames(3);
    for (auto& frame : frames) {
        ASSERT_TRUE(renderer.RenderFrame(0.25f, frame));
        ASSERT_EQ(frame.size(), size_t{kWidth} * kHeight * 4);
    }

    // The scene's background colour (0.06, 0.08, 0.18) fills the bottom-left corner.
    const std::vector<uint8_t> background{15, 20, 46, 255};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(frames[0][c], background[c], 2) << "channel " << c;

    std::vector<uint8_t> plain;
    for (int i = 0; i < kWidth * kHeight; ++i)
        plain.insert(plain.end(), background.begin(), background.end());
    // 192 x 108 is 20736 pixels, so the scene must cover more than 1036 of them, and successive
    // frames must differ in more than 207.
    const size_t pixels = size_t{kWidth} * kHeight;
    for (size_t f = 0; f < frames.size(); ++f) {
        const size_t drawn = DifferingPixels(frames[f], plain);
        EXPECT_GT(drawn, pixels / 20) << "frame " << f << " shows little but the background";
        EXPECT_LT(drawn, pixels) << "frame " << f << " covers everything";
    }
    EXPECT_GT(DifferingPixels(frames[0], frames[1]), pixels / 100);
    EXPECT_GT(DifferingPixels(frames[1], frames[2]), pixels / 100);
}

TEST(DemoSceneGL, RefusesAnEmptyFrameSize) {
    quelm::test::ScopedCacheDir cache;
    KRTError log;
    quelm::demo::DemoRenderer renderer(0, 90);
    std::string error;
    EXPECT_FALSE(renderer.Start(quelm::demo::BuildDemoScene(), error));
    EXPECT_FALSE(error.empty());
    // Starts with one byte so that the emptiness checked below shows that RenderFrame cleared it.
    std::vector<uint8_t> rgba{1};
    EXPECT_FALSE(renderer.RenderFrame(0.1f, rgba));
    EXPECT_TRUE(rgba.empty());
}

} // namespace
