// Pictures and glyph atlas pages in one account of pixel bytes per scene within one per
// engine: packages from the package writer (tools/krtpack) imported by the engine, taken on
// air on one channel (a layer each) and drawn by the frame loop on Mesa. What a scene keeps
// is read from its pictures (their kept sides) and from the pixel bytes every image holds.
#include "EngineTest.h"
#include "ImportTestSupport.h"
#include "KRTConfig.h"
#include "KRT_DeviceCapData.h"

#include "import/KrtObjectManager.h"
#include "playback/KRT_ISceneInstance.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_SceneBudget.h"
#include "scene/KRT_Texture.h"
#include "text/KRT_Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PictureAccount_gl_test {

namespace {

using quelm::test::EngineTest;

constexpr uint32_t kChannel = 4;

// A scene of count grey JPEG pictures of side x side (each on a container of its own under
// the root; each grey level its own, from seed on, as pictures of the same bytes are one
// picture) and, when glyphs is not 0, one text of that many texture glyphs of a font of
// its own (codes from first on), in the largest cells.
std::string Scene(int count, int side, int glyphs = 0, int first = 0x100, int seed = 0) {
    const std::string n = std::to_string(count);
    const std::string codes = "[c for c in range(" + std::to_string(first) +
                              ", 0x10000) if not 0xD800 <= c < 0xE000][:" +
                              std::to_string(glyphs) + "]";
    const std::string text =
        glyphs == 0
            ? std::string()
            : R"(dict(outlines.base_font({chr(c): outlines.square(0, 0, 120 * 64) for c in )" +
                  codes + R"(}), id=40),
    {"kind": "KRTTOKEN_TEXT2", "id": 900, "text": "".join(chr(c) for c in )" + codes +
                  R"(), "line_height": 128, "styles": [[40, 1]]},)";
    const std::string textContainer =
        glyphs == 0 ? std::string()
                    : std::string(R"({"id": 4999, "entries": [["DRAWABLE", 900]])") +
                          (count > 0 ? R"( + [["NEXT_CONTAINER", 5000]]},)" : "},");
    const std::string firstChild = glyphs == 0 ? "5000" : "4999";
    return R"(
(lambda outlines: {"records": [
    {"kind": "SCENE", "id": 1, "items": [
        ["CAMERA_FGL", 100], ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
    {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10]},
    {"kind": "DIRECTOR_F3", "id": 180, "name": "Main"},
    )" + text + R"(
] + [r for i in range()" + n + R"() for r in (
    {"kind": "IMAGE", "id": 2000 + i, "jpeg": {"width": )" + std::to_string(side) +
           R"(, "height": )" + std::to_string(side) + R"(, "levels": [[(i * 17 + )" +
           std::to_string(seed) + R"() % 256]]}},
    {"kind": "TEXTURE_F", "id": 1000 + i, "image": 2000 + i})] + [
    {"kind": "SCENETREE_START", "containers": [
        {"id": 5000 + i, "entries": [["TEXTURE_F", 1000 + i]] +
            ([["NEXT_CONTAINER", 5001 + i]] if i + 1 < )" + n + R"( else [])}
        for i in reversed(range()" + n + R"())] + [)" + textContainer + R"(
        {"id": 10, "entries": [["CHILD_CONTAINER", )" + firstChild + R"(]]}]}
]})(__import__("kpack.outlines", fromlist=["outlines"]))
)";
}

// The sides of the pictures a scene keeps (the black stand-in is 8 x 8).
std::vector<uint16_t> KeptSides(const KRT_Scene& scene) {
    std::vector<uint16_t> sides;
    const std::shared_ptr<KRT_Container> root = scene.GetContainer();
    for (const KRT_Container* c = root ? root->GetChild().get() : nullptr; c;
         c = c->GetNext().get())
        if (const std::shared_ptr<KRT_Texture>& texture = c->GetTexture(0))
            if (const std::shared_ptr<KRT_Image> image = texture->GetImage())
                sides.push_back(image->GetWidth());
    return sides;
}

class PictureAccountGL : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        m_station = m_engine->GenerateStationIDbyStationName(L"Pictures");
    }

    // A window of kViewports viewports, each showing a channel of its own.
    void OpenWindow() {
        AddWindow(1, 64, 36, kViewports);
        for (uint32_t v = 0; v < kViewports; ++v)
            Show(1, v, m_station, kChannel + v);
        Commit();
        m_open = true;
    }

    // Imports the package of a description as scene sceneId and, once the window is open,
    // takes it in on a channel of its own; the scene.
    std::shared_ptr<KRT_Scene> TakeIn(const std::string& description, uint32_t sceneId) {
        const std::wstring path = quelm::test::import::WriteFile(
            m_cache.path() / ("scene" + std::to_string(sceneId) + ".krt"),
            quelm::test::import::KrtPack(description, true, true));
        EXPECT_EQ(m_engine->GetLoader()->ImportKRTFile(path, m_station, sceneId),
                  KrtObjectManager::IMPORT_DONE);
        const uint32_t object = 0x50 + sceneId;
        const std::shared_ptr<KRT_ISceneInstance> instance = m_engine->LoadSceneInstance(
            m_station, sceneId, object, 1000, m_engine->GetPlayableObjectContainer());
        if (!instance)
            return nullptr;
        instance->SetStationId(m_station);
        EXPECT_EQ(m_engine->AddPlayableObject(instance, false), 1);
        if (m_open) {
            EXPECT_EQ(m_engine->TakeIn(m_station, kChannel + m_shown++, 0u, object), 1);
        }
        return instance->GetScene(0);
    }

    void Frames(int count) {
        for (int frame = 0; frame < count; ++frame) {
            Advance(0.02);
            ASSERT_EQ(m_engine->Run(1, 0), 1);
        }
    }

    static constexpr uint32_t kViewports = 6;
    uint32_t m_station = 0;
    uint32_t m_shown = 0;
    bool m_open = false;
};

// The side a kept picture may have is the engine's, whether the picture is read before the
// renderer has asked the driver for its largest texture or after.
TEST_F(PictureAccountGL, TheKeptSideIsTheEnginesBeforeAndAfterTheRendererStarts) {
    const std::shared_ptr<KRT_Scene> before = TakeIn(Scene(1, 8192), 300);
    ASSERT_NE(before, nullptr);
    OpenWindow();
    Frames(2);
    const std::shared_ptr<KRT_Scene> after = TakeIn(Scene(1, 8192, 0, 0x100, 128), 301);
    ASSERT_NE(after, nullptr);
    Frames(1);
    const std::vector<uint16_t> kept = {uint16_t(KRT_DeviceCapData::kKeptPictureSide)};
    EXPECT_EQ(KeptSides(*before), kept);
    EXPECT_EQ(KeptSides(*after), kept);
}

// A scene's pictures hold at most a quarter of the bound of pictures, with the driver's
// copies: one package's pictures past it are the black picture while another scene's are
// kept whole.
TEST_F(PictureAccountGL, AScenesPicturesTakeOnlyItsShareOfTheBound) {
    const uint64_t each = KRT_SceneBudget::PictureBytes(2048, 2048, uint64_t{2048} * 2048 * 3, 4);
    KRTConfig::getSingleton().SetMaxPictureBytes(4 * (5 * each + each / 2));
    OpenWindow();
    Frames(1);
    const std::shared_ptr<KRT_Scene> greedy = TakeIn(Scene(8, 2048), 300);
    const std::shared_ptr<KRT_Scene> other = TakeIn(Scene(5, 2048, 0, 0x100, 128), 301);
    ASSERT_NE(greedy, nullptr);
    ASSERT_NE(other, nullptr);
    Frames(2);
    // The first five read are kept, whichever order the containers list them in.
    std::vector<uint16_t> greedySides = KeptSides(*greedy);
    std::sort(greedySides.begin(), greedySides.end());
    EXPECT_EQ(greedySides, (std::vector<uint16_t>{8, 8, 8, 2048, 2048, 2048, 2048, 2048}));
    EXPECT_EQ(KeptSides(*other), std::vector<uint16_t>(5, 2048));
    EXPECT_LE(greedy->GetBudget()->Used(KRT_BudgetItem::PICTURE_BYTES),
              KRT_SceneBudget::ScenePictureBytes());
}

// Glyph atlas pages are pixels like pictures: one scene's pictures and pages share its part,
// and every scene's pages (a font each) keep to the engine's bound together. The pixels the
// images hold, with a driver's copy and its mipmaps (a byte a pixel for pages, 4 for
// pictures), stay within the bound.
TEST_F(PictureAccountGL, AtlasPagesCountWithPicturesPerSceneAndEngineWide) {
    const uint64_t bound = uint64_t{256} << 20;
    KRTConfig::getSingleton().SetMaxPictureBytes(bound);
    OpenWindow();
    Frames(1);
    const uint64_t keptBefore = KRT_Image::GetLivePixelBytes();
    // 4,000 glyphs in cells of 128: 167 pages of 1024 x 1024, far past a scene's 64 MiB.
    std::vector<std::shared_ptr<KRT_Scene>> scenes;
    scenes.push_back(TakeIn(Scene(1, 2048, 4000, 0x100), 300));
    for (uint32_t n = 1; n < 6; ++n)
        scenes.push_back(TakeIn(Scene(0, 8, 4000, 0x100 + 4000 * static_cast<int>(n)), 300 + n));
    for (const auto& scene : scenes)
        ASSERT_NE(scene, nullptr);
    // A slow machine (a sanitizer build) spreads the pages over a few frames, each scene
    // within its share of a frame's time: frames run until three in a row add no pixels.
    for (int frame = 0, still = 0; frame < 40 && still < 3; ++frame) {
        const uint64_t before = KRT_Image::GetLivePixelBytes();
        Frames(1);
        still = KRT_Image::GetLivePixelBytes() == before ? still + 1 : 0;
    }
    const uint64_t picture = KRT_SceneBudget::PictureBytes(2048, 2048, uint64_t{2048} * 2048 * 3, 4);
    const uint64_t page = KRT_SceneBudget::PictureBytes(1024, 1024, 1024 * 1024, 1);
    // The first scene's picture and pages share its part.
    EXPECT_EQ(KeptSides(*scenes[0]), std::vector<uint16_t>{2048});
    EXPECT_LE(scenes[0]->GetBudget()->Used(KRT_BudgetItem::PICTURE_BYTES), bound / 4);
    EXPECT_GT(scenes[0]->GetBudget()->Used(KRT_BudgetItem::PICTURE_BYTES) + page + picture,
              bound / 4);
    // Engine-wide: the pages of all six fonts and the picture.
    const uint64_t kept = KRT_Image::GetLivePixelBytes() - keptBefore;
    const uint64_t keptPicture = uint64_t{2048} * 2048 * 3;
    ASSERT_GT(kept, keptPicture);
    // A page's byte a pixel is kept by the engine and by the driver, with a third more for
    // the driver's mipmaps.
    const uint64_t pages = kept - keptPicture;
    const uint64_t held = picture + pages + pages + pages / 3;
    EXPECT_LE(held, bound);
    EXPECT_GT(held + page, bound) << "the bound is spent, not refused as a whole";
}

// A pooled font's pages are held by every scene whose texts use them, not only by the one
// that grew them.
TEST_F(PictureAccountGL, APooledFontsPagesAreHeldByEverySceneThatUsesThem) {
    OpenWindow();
    const std::shared_ptr<KRT_Scene> first = TakeIn(Scene(0, 8, 500), 300);
    ASSERT_NE(first, nullptr);
    Frames(2);
    const uint64_t held = first->GetBudget()->Used(KRT_BudgetItem::PICTURE_BYTES);
    EXPECT_GT(held, 0u);
    const std::shared_ptr<KRT_Scene> second = TakeIn(Scene(0, 8, 500), 301);
    ASSERT_NE(second, nullptr);
    Frames(2);
    EXPECT_EQ(second->GetBudget()->Used(KRT_BudgetItem::PICTURE_BYTES), held);
    EXPECT_EQ(first->GetBudget()->Used(KRT_BudgetItem::PICTURE_BYTES), held);
    // The pages are in memory once: the engine holds them once.
    EXPECT_EQ(KRT_SceneBudget::EngineUsed(KRT_BudgetItem::PICTURE_BYTES), held);
}

} // namespace

} // namespace PictureAccount_gl_test
