#include <epoxy/gl.h>

#include "RenderEngineTest.h"

#include "scene/KRT_FrameTime.h"

namespace quelm::test {

void RenderEngineTest::SetUp() {
    m_engine = std::make_unique<KRT_RenderEngine>();
    ASSERT_EQ(m_engine->Init(), 1);
    // A test's frames are drawn one by one, as fast as the machine goes: no view waits on
    // another's frame, so no scene sits one out for being slow (the caps still hold).
    KRT_FrameTime::SetSitOut(false);
    ASSERT_TRUE(m_engine->ActiveRenderWindow(m_window, m_window));
    m_viewport.SetSize(kWidth, kHeight);
    m_viewport.SetActive(true);
    m_viewport.SetPlayableObject(1, m_player);
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

void RenderEngineTest::TearDown() {
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The scenes go first: the names of their GL resources are freed while the engine lives.
    m_player->m_scenes.clear();
    m_engine->Release();
    m_engine->ReleaseRenderWindow(m_window);
    m_engine.reset();
    // The test's page frame ends with it: the next test's work does not find it spent.
    KRT_FrameTime::StartFrame();
    KRT_FrameTime::SetSitOut(true);
}

int RenderEngineTest::Render(const std::shared_ptr<KRT_Scene>& scene) {
    // Each render a page frame of its own, as the engine's full frame begins one: the time of
    // a test's frames (and of the tests before it in the program) does not add up to a cap.
    KRT_FrameTime::StartFrame();
    m_player->m_scenes = {scene};
    EXPECT_TRUE(m_engine->ActiveRenderWindow(m_window, m_window));
    // A black scene background leaves the colour buffer as the last frame left it.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    m_engine->BeginRender();
    const int drawn = m_engine->RenderRenderViewport(m_window, m_viewport, 0);
    m_engine->EndRender();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return drawn;
}

Pixel RenderEngineTest::At(int x, int y) {
    uint8_t rgba[4] = {};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2]};
}

void RenderEngineTest::ExpectColour(int x, int y, Pixel expected, const std::string& what) {
    const Pixel got = At(x, y);
    const std::string prefix = what.empty() ? what : what + ": ";
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], expected[c], 3)
            << prefix << "pixel (" << x << ", " << y << ") channel " << c;
}

} // namespace quelm::test
