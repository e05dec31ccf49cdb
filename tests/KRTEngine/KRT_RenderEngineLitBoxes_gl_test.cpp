// The render engine's frame of many lit boxes against the same boxes drawn by a plain
// fixed-function OpenGL loop in a context made like the engine's: Mesa must give the same
// pixels, frame after frame, and the device's state records must stay true to OpenGL.
#include <epoxy/gl.h>

#include "GLCacheCheck.h"
#include "LitBoxScene.h"
#include "RawLitBoxes.h"
#include "RenderEngineTest.h"

#include "output/KRT_RenderWindow.h"
#include "render/KRT_GraphicsOGL.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Expert.h"
#include "scene/KRT_Factory.h"
#include "scene/KRT_FrameTime.h"
#include "scene/KRT_GeometryFGL.h"
#include "scene/KRT_IFactory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KRT_RenderEngineLitBoxes_gl_test {

namespace {

using quelm::test::LitBoxes;
using quelm::test::RawLitBoxes;

std::vector<uint8_t> ReadWindow(int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Alpha is not compared: the window clear leaves it 0 where the scene clear gives 1.
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 0;
    return rgba;
}

size_t DifferentPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t count = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
        count += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return count;
}

class LitBoxesFrames : public quelm::test::RenderEngineTest {
protected:
    std::vector<uint8_t> EngineFrame(const LitBoxes& set) {
        // A page frame of its own, as the engine's full frame begins one.
        KRT_FrameTime::StartFrame();
        m_player->m_scenes = set.scenes;
        EXPECT_TRUE(m_engine->ActiveRenderWindow(m_window, m_window));
        m_engine->BeginRender();
        EXPECT_EQ(m_engine->RenderRenderViewport(m_window, m_viewport, 0),
                  static_cast<int>(set.scenes.size()));
        m_engine->EndRender();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        auto* device = static_cast<KRT_GraphicsOGL*>(m_engine->GetGraphics());
        quelm::test::ExpectCacheMatchesContext(device->GetGLCache(), "after the frame");
        quelm::test::ExpectDrawStatesMatchContext(device->GetDrawStateCache(),
                                                  "after the frame");
        return ReadWindow(kWidth, kHeight);
    }

    // The same boxes drawn by the raw loop in a window of its own.
    std::vector<uint8_t> RawFrame(const LitBoxes& set) {
        KRT_RenderWindow rawWindow(0, 0, kWidth, kHeight);
        EXPECT_TRUE(m_engine->ActiveRenderWindow(rawWindow, rawWindow));
        RawLitBoxes raw(set);
        raw.Upload();
        raw.Frame(kWidth, kHeight);
        std::vector<uint8_t> reference = ReadWindow(kWidth, kHeight);
        raw.Release();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        m_engine->ReleaseRenderWindow(rawWindow);
        return reference;
    }
};

class RenderEngineLitBoxesGL : public LitBoxesFrames, public ::testing::WithParamInterface<int> {};

TEST_P(RenderEngineLitBoxesGL, EngineFrameMatchesTheRawLoopPixelForPixel) {
    const LitBoxes set = quelm::test::MakeLitBoxes(GetParam());
    const std::vector<uint8_t> first = EngineFrame(set);
    // The second frame finds its arrays, material values and stencil function in force.
    const std::vector<uint8_t> second = EngineFrame(set);
    EXPECT_EQ(DifferentPixels(first, second), 0u);

    const std::vector<uint8_t> reference = RawFrame(set);

    EXPECT_EQ(DifferentPixels(second, reference), 0u);
    // Not an empty picture: most of the window shows boxes, not the clear colour.
    std::vector<uint8_t> cleared(reference.size(), 0);
    for (size_t i = 0; i + 3 < cleared.size(); i += 4) {
        cleared[i] = cleared[i + 1] = 13; // 0.05 of 255
        cleared[i + 2] = 38;               // 0.15 of 255
    }
    EXPECT_GT(DifferentPixels(reference, cleared), reference.size() / 4 / 2);

    // Back to the engine's window after another context was current: the records were
    // dropped with the change, and the frame is the same again.
    EXPECT_EQ(DifferentPixels(EngineFrame(set), reference), 0u);
}

// One scene, and two scenes (the second clears only depth and stencil).
INSTANTIATE_TEST_SUITE_P(Boxes, RenderEngineLitBoxesGL, ::testing::Values(300, 2600),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Boxes";
                         });

// Boxes alike are drawn one after another from the draw list; what sets a box apart must
// end such a run and start the next one right: another mesh object (with the same arrays),
// a material object shared with the box before (not sent again), a container with an
// expert of its own (default values, so the raw loop's picture still holds).
TEST_F(LitBoxesFrames, BoxesSetApartAmongBoxesAlikeDrawTheRawLoopsPixels) {
    LitBoxes set = quelm::test::MakeLitBoxes(300);
    KRT_IFactory& factory = *KRT_Factory::GetFactory();
    const std::shared_ptr<KRT_GeometryFGL> other = factory.CreateGeometry();
    std::vector<float> vertices, normals;
    std::vector<uint16_t> indices;
    quelm::test::BoxArrays(LitBoxes::kHalfEdge, vertices, normals, indices);
    other->SetVertexPointer(std::move(vertices));
    other->SetNormalPointer(std::move(normals));
    other->SetIndexPointer(std::move(indices));
    other->SetDrawMode(KRT_Geometry::GEOM_TRIANGLES);
    other->SetIs2d(false);
    std::vector<std::shared_ptr<KRT_Container>>& boxes = set.containers[0];
    for (size_t i = 1; i < boxes.size(); ++i) {
        if (i % 5 == 1)
            boxes[i]->SetDrawableObject(other);
        if (i % 4 == 3) {
            boxes[i]->SetMaterial(boxes[i - 1]->GetMaterial());
            set.diffuse[0][i] = set.diffuse[0][i - 1];
        }
        if (i % 7 == 2)
            boxes[i]->SetExpert(factory.CreateExpert());
    }

    const std::vector<uint8_t> first = EngineFrame(set);
    const std::vector<uint8_t> second = EngineFrame(set);
    const std::vector<uint8_t> reference = RawFrame(set);
    EXPECT_EQ(DifferentPixels(first, reference), 0u);
    EXPECT_EQ(DifferentPixels(second, reference), 0u);
}

} // namespace

} // namespace KRT_RenderEngineLitBoxes_gl_test
