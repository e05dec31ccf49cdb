// A package with a text container, a text and its base font, written by the package writer
// (tools/krtpack), imported into a scratch cache and built: the text container's characters
// are drawn by the render engine, shadow under text, and read back as the pixels Mesa
// rendered; the text carries its styles and the font its outlines.
#include <epoxy/gl.h>

#include "ImportTestSupport.h"
#include "RenderEngineTest.h"

#include "KRTZipData.h"
#include "import/KrtObjectManager.h"
#include "import/MemMappedManager.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Scene.h"
#include "text/KRT_BaseFont.h"
#include "text/KRT_Text.h"
#include "text/KRT_TextContainer.h"
#include "text/KRT_TextStyle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ImportTexts_gl_test {

namespace {

using quelm::test::Pixel;
using quelm::test::import::KrtPack;
using quelm::test::import::WriteFile;

// Carries text objects from a JSON description through Python's package writer, the importer and
// the cache file back into a live scene, then checks the objects and the rendered pixels. The
// fixture opens the store before it creates the manager, and the test then has to import before it
// can load. Station and scene numbers act as the key, so import, load and table deletion must be
// given the same pair. From the root the checks go to its child, which holds the text container,
// and on to that child's sibling, which holds the laid-out text with its style and font.
constexpr uint32_t kStation = 7;
constexpr uint32_t kScene = 901;

// The same orthographic camera as the whole-road test (800 x 450 units). The text
// container's two characters are red quads at x -200 and 100; its shadow characters are
// green quads 20 units right and down of them. Container 12 holds a laid-out text whose
// font has one square glyph for "A".
const char* const kDescription = R"({"records": [
    {"kind": "SCENE", "id": 1, "items": [
        ["CAMERA_FGL", 100], ["LIGHT", 101], ["BGCOLOR", 102],
        ["ACTIVE_CAMERA_INDEX_FUNC", 103], ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
    {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 100], "orientation": [0, 0, 0],
     "type": 0, "aspect": 1.7777778, "near": 0.1, "far": 1000.0, "zoom": 1.0},
    {"kind": "INFINITELIGHT_F", "id": 101, "color": [1, 1, 1], "direction": [0, 0, -1]},
    {"kind": "COLOR_F", "id": 102, "diffuse": [0, 0, 0], "alpha": 1.0},
    {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 103, "index": 0},
    {"kind": "DIRECTOR_F3", "id": 180, "name": "Main"},
    {"kind": "GEOMETRY_FGL", "id": 110, "indices": [0, 1, 2, 0, 2, 3],
     "vertices": [[-30, -30, 0], [30, -30, 0], [30, 30, 0], [-30, 30, 0]],
     "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1], [0, 0, 1]]},
    {"kind": "COLOR_F", "id": 111, "diffuse": [1, 0, 0], "alpha": 1.0},
    {"kind": "COLOR_F", "id": 112, "diffuse": [0, 1, 0], "alpha": 1.0},
    {"kind": "TRANSFORMATION_FGL", "id": 120, "position": [-200, 0, 0]},
    {"kind": "TRANSFORMATION_FGL", "id": 121, "position": [100, 0, 0]},
    {"kind": "TRANSFORMATION_FGL", "id": 122, "position": [-180, -20, -1]},
    {"kind": "TRANSFORMATION_FGL", "id": 123, "position": [120, -20, -1]},
    {"kind": "CHARACTER_CONTAINER", "id": 20,
     "entries": [["GEOMETRY_FGL", 110], ["COLOR_F", 111], ["TRANSFORMATION_FGL", 120]]},
    {"kind": "CHARACTER_CONTAINER", "id": 21,
     "entries": [["GEOMETRY_FGL", 110], ["COLOR_F", 111], ["TRANSFORMATION_FGL", 121]]},
    {"kind": "CHARACTER_CONTAINER", "id": 22,
     "entries": [["GEOMETRY_FGL", 110], ["COLOR_F", 112], ["TRANSFORMATION_FGL", 122]]},
    {"kind": "CHARACTER_CONTAINER", "id": 23,
     "entries": [["GEOMETRY_FGL", 110], ["COLOR_F", 112], ["TRANSFORMATION_FGL", 123]]},
    {"kind": "TEXTCONTAINER2", "id": 30, "shadow": true, "text": "A B",
     "shadow_characters": [22, 23], "characters": [20, 21], "effects": []},
    {"kind": "BASEFONT", "id": 40, "ascender": 800, "descender": -200, "unit_divisor": 1000,
     "char_map": [[65, 1]],
     "glyphs": [{"advance": [0, 0]},
                {"advance": [600, 0], "points": [[0, 0], [0, 500], [500, 500], [500, 0]],
                 "contours": [3]}]},
    {"kind": "KRTTOKEN_TEXT2", "id": 50, "text": "AA", "line_height": 32,
     "styles": [[40, 1]], "effects": []},
    {"kind": "SCENETREE_START", "containers": [
        {"id": 12, "entries": [["DRAWABLE", 50]]},
        {"id": 11, "entries": [["TEXTCONTAINER2", 30], ["NEXT_CONTAINER", 12]]},
        {"id": 10, "entries": [["CHILD_CONTAINER", 11]]}]}
]})";

class ImportTextsGL : public quelm::test::RenderEngineTest {
protected:
    // The base fixture goes first, and the store must be open before the manager exists. A failed
    // assertion here makes gtest skip the test body but still run TearDown, where resetting an
    // empty manager pointer does nothing. The store size 8u << 20 is 8388608 bytes.
    void SetUp() override {
        RenderEngineTest::SetUp();
        ASSERT_TRUE(m_store.OpenMemMappedFile((m_cache.path() / "quelm_cache.qmc").wstring(),
                                              8u << 20));
        m_manager = std::make_unique<KrtObjectManager>();
    }
    void TearDown() override {
        // The manager goes before the base teardown because shared objects it keeps can hold GL
        // names, which need the engine alive.
        m_manager.reset();
        RenderEngineTest::TearDown();
    }

    // Members are destroyed in reverse order, so the store and the block stream outlive the
    // manager even when TearDown has not reset it. Keep the manager last.
    KRTZipData m_zip;
    MemMappedManager m_store;
    std::unique_ptr<KrtObjectManager> m_manager;
};

TEST_F(ImportTextsGL, TextContainerPackageBuildsAndDrawsItsCharacters) {
    // KrtPack's defaults apply: the text is parsed as JSON and the package is written
    // uncompressed.
    const std::wstring path = WriteFile(m_cache.path() / "texts.krt", KrtPack(kDescription));
    ASSERT_EQ(m_manager->ImportKRTFile(path, kStation, kScene), KrtObjectManager::IMPORT_DONE);
    std::shared_ptr<KRT_Scene> scene = m_manager->LoadSceneByID(kStation, kScene);
    // Dropped before the null check so that it also happens when loading failed; the scene stays
    // alive through the shared pointer held here.
    m_manager->DeleteSceneTable(kStation, kScene);
    ASSERT_NE(scene, nullptr);

    // Root container 10 has a single entry, child 11, and that child carries text container 30.
    const std::shared_ptr<KRT_Container> holder = scene->GetContainer()->GetChild();
    ASSERT_NE(holder, nullptr);
    const auto text = std::dynamic_pointer_cast<KRT_TextContainer>(holder->GetDrawableObject());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetID(), 30u);
    EXPECT_EQ(text->GetWText(), L"A B");
    EXPECT_TRUE(text->HasShadow());
    // List positions follow the record: characters [20, 21] give 21 at position 1,
    // shadow_characters [22, 23] give 22 at position 0.
    EXPECT_EQ(text->GetContainerAt(KRT_TextContainer::TEXT_LIST, 1)->GetID(), 21u);
    EXPECT_EQ(text->GetContainerAt(KRT_TextContainer::SHADOW_LIST, 0)->GetID(), 22u);
    // This index counts characters of the text, not list entries: in "A B" the B is at 2, yet its
    // container 21 is at position 1 of the list.
    EXPECT_EQ(text->GetCharacterContainer(2, true, false)->GetID(), 21u)
        << "the space has no character of its own";

    const std::shared_ptr<KRT_Container> next = holder->GetNext();
    ASSERT_NE(next, nullptr);
    const auto laidOut = std::dynamic_pointer_cast<KRT_Text>(next->GetDrawableObject());
    ASSERT_NE(laidOut, nullptr);
    EXPECT_EQ(laidOut->GetWText(), L"AA");
    const std::shared_ptr<KRT_TextStyle> style = laidOut->GetTextStyle(KRT_Text::TEXT_STYLE);
    ASSERT_NE(style, nullptr);
    // The style entry [40, 1] names the font first and the render kind second.
    EXPECT_EQ(style->GetRenderKind(), 1);
    const std::shared_ptr<KRT_BaseFont> font = style->GetBaseFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetID(), 40u);
    // The expected 32 equals the line_height of text 50; the font's own record has no such figure.
    EXPECT_FLOAT_EQ(font->GetTextureCellSize(), 32.0f);
    // The char_map pair [65, 1] sends code 65, "A", to glyph 1; glyph 0 has an advance but no
    // points.
    EXPECT_EQ(font->GetCharIndex(65), 1u);
    ASSERT_EQ(font->GetGlyph(1)->m_outline.n_points, 4);

    const Pixel red{255, 0, 0};
    const Pixel green{0, 255, 0};
    const Pixel black{0, 0, 0};
    EXPECT_EQ(Render(scene), 1);
    // This point lies in both quads: the character covers x -230 to -170 and y -30 to 30, its
    // shadow x -210 to -150 and y -50 to 10. Red therefore proves the drawing order, not just that
    // something was drawn.
    ExpectColour(PixelX(-200), PixelY(0), red, "first character over its shadow");
    ExpectColour(PixelX(100), PixelY(0), red, "second character");
    // Right of the character's edge at -170 and below its edge at -30, so only the shadow can
    // colour it.
    ExpectColour(PixelX(-160), PixelY(-40), green, "first shadow character");
    ExpectColour(PixelX(140), PixelY(-40), green, "second shadow character");
    // The first shadow ends at x -150 and the second character starts at 70, so the space must
    // leave the background visible.
    ExpectColour(PixelX(-50), PixelY(0), black, "between the characters");
}

} // namespace

} // namespace ImportTexts_gl_test
