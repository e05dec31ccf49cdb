// A text with a polygon font in a scene, built by the engine's font pool and text manager in
// the update pass and drawn by Mesa, against FreeType's rasterisation of the same outlines
// at the same pen positions.
#include <epoxy/gl.h>

#include "FontFileFace.h"
#include "OrthographicScene.h"
#include "RenderEngineTest.h"
#include "SceneTree.h"

#include "scene/KRT_ColorF.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_ObjectPool.h"
#include "scene/KRT_Scene.h"
#include "text/KRT_BaseFont.h"
#include "text/KRT_FontPool.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextManager.h"
#include "text/KRT_TextStyle.h"

#include <ft2build.h>
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace KRT_TextFont_gl_test {

namespace {

using quelm::test::FontFileFace;
using quelm::test::kDejaVuSans;

constexpr unsigned int kEm = 56;           // pixels an em, as FreeType scales the outlines
constexpr float kWorldPerPixel = 5.0f;     // the orthographic scene: 800 units over 160 pixels
constexpr float kUnitDivisor = 64.0f / kWorldPerPixel; // 26.6 outline units to world units
constexpr float kPenX = -350.0f;           // where the text stands, in world units
constexpr float kPenY = -130.0f;

using Coverage = std::vector<bool>; // window pixels, row 0 at the bottom

class TextFontGL : public quelm::test::RenderEngineTest {
protected:
    void TearDown() override {
        // Texts and fonts hand their buffers back while the device is still up.
        m_scene.reset();
        m_player->m_scenes.clear();
        m_objects.reset();
        RenderEngineTest::TearDown();
    }

    static Coverage ReadCoverage() {
        std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        Coverage covered(static_cast<size_t>(kWidth) * kHeight);
        for (size_t i = 0; i < covered.size(); ++i)
            covered[i] = rgba[i * 4] >= 128;
        return covered;
    }

    // FreeType's drawing of the string with its own advances, a pixel covered from half
    // coverage; glyphs are drawn one by one and their coverages joined.
    static Coverage FreeTypeCoverage(const std::u32string& string) {
        FT_Library library = nullptr;
        EXPECT_EQ(FT_Init_FreeType(&library), 0);
        FontFileFace face(kDejaVuSans, kEm);
        Coverage covered(static_cast<size_t>(kWidth) * kHeight);
        // The pen in 26.6 window pixels.
        double penX = (kWidth / 2.0 + kPenX / kWorldPerPixel) * 64.0;
        const double penY = (kHeight / 2.0 + kPenY / kWorldPerPixel) * 64.0;
        for (const char32_t c : string) {
            FT_Outline* outline = face.Load(c);
            if (outline == nullptr)
                continue;
            std::vector<uint8_t> gray(covered.size());
            FT_Bitmap bitmap{};
            bitmap.rows = kHeight;
            bitmap.width = kWidth;
            bitmap.pitch = kWidth;
            bitmap.buffer = gray.data();
            bitmap.num_grays = 256;
            bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
            FT_Outline_Translate(outline, static_cast<FT_Pos>(std::lround(penX)),
                                 static_cast<FT_Pos>(std::lround(penY)));
            EXPECT_EQ(FT_Outline_Get_Bitmap(library, outline, &bitmap), 0);
            for (int row = 0; row < kHeight; ++row)
                for (int x = 0; x < kWidth; ++x)
                    if (gray[static_cast<size_t>(row) * kWidth + x] >= 128)
                        covered[static_cast<size_t>(kHeight - 1 - row) * kWidth + x] = true;
            penX += static_cast<double>(face.Advance().x);
        }
        FT_Done_FreeType(library);
        return covered;
    }

    std::unique_ptr<KRT_ObjectPool::KRT_ObjectPoolClass> m_objects =
        std::make_unique<KRT_ObjectPool::KRT_ObjectPoolClass>();
    KRT_FontPool m_fontPool;
    KRT_TextManager m_textManager;
    std::shared_ptr<KRT_Scene> m_scene;
};

TEST_F(TextFontGL, PolygonGlyphsCoverWhatFreeTypeCovers) {
    const std::u32string string = U"Hog";
    FontFileFace face(kDejaVuSans, kEm);
    ASSERT_TRUE(face.IsOpen());
    auto style = std::make_shared<KRT_TextStyle>();
    ASSERT_TRUE(style->SetBaseFont(face.MakeBaseFont(string, kUnitDivisor)));
    style->SetRenderKind(KRT_TextStyle::RENDER_POLYGON);
    auto text = std::make_shared<KRT_Text>();
    text->SetWText(L"Hog");
    text->SetTextStyle(KRT_Text::TEXT_STYLE, style);
    text->SetHorizontalAlignment(1); // left: the characters stay at their pen positions
    auto white = std::make_shared<KRT_ColorF>();
    white->SetDiffuse({1.0f, 1.0f, 1.0f});
    white->SetAlpha(1.0f);
    auto holder = quelm::test::NodeAt({kPenX, kPenY, 0.0f}, text, white);
    auto root = quelm::test::NodeAt(KRT_Vector3D::ZERO);
    ASSERT_TRUE(root->SetChild(holder));
    m_scene = quelm::test::OrthographicScene(root);

    EXPECT_EQ(Render(m_scene), 1);
    EXPECT_FALSE(text->GetNeedToRebuildGlyphs());
    ASSERT_EQ(text->GetContainerCount(KRT_TextContainer::TEXT_LIST), string.size());

    const Coverage mesa = ReadCoverage();
    const Coverage freeType = FreeTypeCoverage(string);
    size_t both = 0, either = 0, expected = 0;
    for (size_t i = 0; i < mesa.size(); ++i) {
        both += mesa[i] && freeType[i];
        either += mesa[i] || freeType[i];
        expected += freeType[i];
    }
    ASSERT_GT(expected, 500u) << "the oracle draws the string";
    EXPECT_GE(static_cast<double>(both) / static_cast<double>(either), 0.9)
        << both << " pixels in both of " << either;
}

} // namespace

} // namespace KRT_TextFont_gl_test
