// Packages from the package writer (tools/krtpack) that ask for more than a scene may build
// at run time, each thing within its own bound: texts of many characters, emitters of many
// particles, a font of many texture glyphs in one text, a font whose every code names one
// large polygon outline. Imported by the engine, taken on air and drawn by the frame loop on
// Mesa; what was built is read from the scene's objects (the texts' characters and their
// glyphs' geometry, the emitters' particle objects) and from the pixel bytes every picture
// holds, which glyph atlas pages are.
#include "EngineTest.h"
#include "FrameClock.h"
#include "KRTConfig.h"
#include "ImportTestSupport.h"

#include "KRTError.h"
#include "import/KrtObjectManager.h"
#include "playback/KRT_ISceneInstance.h"
#include "render/KRT_Particle.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Geometry.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"
#include "text/KRT_CharNode.h"
#include "text/KRT_FontPool.h"
#include "text/KRT_Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace SceneBudgets_gl_test {

namespace {

using quelm::test::EngineTest;
using quelm::test::FrameClock;
using quelm::test::StillClock;

constexpr uint32_t kChannel = 4;
constexpr uint32_t kObject = 0x53;

// count records made by item(i) (ids 1000 on), each the entry of that kind of a container of
// its own under the root (ids 5000 on, a sibling chain).
std::string Scene(const std::string& head, const std::string& item, int count,
                  const std::string& entry) {
    const std::string n = std::to_string(count);
    return R"(
(lambda outlines: {"records": [
    {"kind": "SCENE", "id": 1, "items": [
        ["CAMERA_FGL", 100], ["DIRECTOR", 180], ["ROOT_CONTAINER", 10]]},
    {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 10]},
    {"kind": "DIRECTOR_F3", "id": 180, "name": "Main"},
    )" + head + R"(
] + [)" + item + R"( for i in range()" + n + R"()] + [
    {"kind": "SCENETREE_START", "containers": [
        {"id": 5000 + i, "entries": [[")" + entry + R"(", 1000 + i]] +
            ([["NEXT_CONTAINER", 5001 + i]] if i + 1 < )" + n + R"( else [])}
        for i in reversed(range()" + n + R"())] + [
        {"id": 10, "entries": [["CHILD_CONTAINER", 5000]]}]}
]})(__import__("kpack.outlines", fromlist=["outlines"]))
)";
}

// A square glyph 120 pixels wide (outlines in 1/64 pixel) for each of count characters from
// U+0100 on (no surrogates), in font 40.
std::string Font(int count) {
    return R"(dict(outlines.base_font({chr(c): outlines.square(0, 0, 120 * 64)
        for c in [c for c in range(0x100, 0x10000) if not 0xD800 <= c < 0xE000][:)" +
           std::to_string(count) + R"(]}), id=40),)";
}

// A disc of 4,000 points, 2,000 units across (outlines in 1/1000 unit), named by each of
// count codes from U+0100 on, in font 40: every code is built as a glyph of its own.
std::string DiscFont(int count) {
    return R"(dict(kind="BASEFONT", id=40, ascender=800, descender=-200, unit_divisor=1000,
        char_map=[[c, 1] for c in [c for c in range(0x100, 0x10000)
            if not 0xD800 <= c < 0xE000][:)" +
           std::to_string(count) + R"(]],
        glyphs=[outlines.empty(0), {"advance": [2000000, 0], "flags": 0, "tags": [1] * 4000,
            "contours": [3999], "points": [[round(10**6 * __import__("math").cos(-k * 2 *
                __import__("math").pi / 4000)), round(10**6 * __import__("math").sin(-k * 2 *
                __import__("math").pi / 4000))] for k in range(4000)]}]),)";
}

std::string Characters(int count) {
    return R"("".join(chr(c) for c in [c for c in range(0x100, 0x10000)
        if not 0xD800 <= c < 0xE000][:)" + std::to_string(count) + "])";
}

// What the scene built of one item.
struct Built {
    uint64_t characters = 0;
    uint64_t particles = 0;
    // Vertices of the characters' glyphs (each character a code of its own here).
    uint64_t vertices = 0;
};

uint64_t GlyphVertices(const KRT_Text& text) {
    uint64_t vertices = 0;
    for (unsigned list = 0; list < 2; ++list)
        for (size_t at = 0; at < text.GetContainerCount(list); ++at) {
            const std::shared_ptr<KRT_Container> character = text.GetContainerAt(list, at);
            const auto* node = dynamic_cast<const KRT_CharNode*>(
                character ? character->GetDrawableObject().get() : nullptr);
            if (const std::shared_ptr<KRT_Geometry> glyph = node ? node->GetGeometry() : nullptr)
                vertices += static_cast<uint64_t>(glyph->GetVertexCount()) +
                            static_cast<uint64_t>(glyph->GetOutlineVertexCount());
        }
    return vertices;
}

Built CountBuilt(const KRT_Scene& scene) {
    Built built;
    const std::shared_ptr<KRT_Container> root = scene.GetContainer();
    for (const KRT_Container* c = root ? root->GetChild().get() : nullptr; c;
         c = c->GetNext().get()) {
        const KRT_Drawable* drawable = c->GetDrawableObject().get();
        if (const auto* text = dynamic_cast<const KRT_Text*>(drawable)) {
            built.characters += text->GetContainerCount(0) + text->GetContainerCount(1);
            built.vertices += GlyphVertices(*text);
        }
        if (const auto* emitter = dynamic_cast<const KRT_Particle*>(drawable))
            built.particles += static_cast<uint64_t>(emitter->GetCreatedParticleCount());
    }
    return built;
}

struct BudgetCase {
    const char* name;
    std::string description;
    // What the scene built: characters, particles, or the pixel bytes pictures gained.
    std::function<uint64_t(const Built&, uint64_t pictureBytes)> measure;
    // The scene's budget of that item (docs/limits.md), which the package asks well past.
    uint64_t budget;
    // What is built whole or not at all: a glyph's vertices.
    uint64_t granule = 1;
};

const BudgetCase kCases[] = {
    // Three texts of 30,000 characters each (each within its own bound of 65,536).
    {"Characters",
     Scene(Font(1),
           R"({"kind": "KRTTOKEN_TEXT2", "id": 1000 + i, "text": )" + Characters(1) +
               R"( * 30000, "styles": [[40, 0]]})",
           3, "DRAWABLE"),
     [](const Built& b, uint64_t) { return b.characters; }, 65536},
    // Twenty-one emitters of 10,000 particles each (each within its own bound).
    {"Particles",
     Scene("", R"({"kind": "PARTICLE", "id": 1000 + i, "particles": 10000})", 21, "PARTICLE"),
     [](const Built& b, uint64_t) { return b.particles; }, 200000},
    // 4,000 texture glyphs in the largest cells: 24 to a page of 1024 x 1024, 167 pages.
    // With a bound of pictures of 512 MiB the scene holds 128 MiB of the account, which
    // counts a page's byte a pixel three times and a third (the engine's, the driver's and
    // its mipmaps): 54 pages.
    {"GlyphAtlasBytes",
     Scene(Font(4000),
           R"({"kind": "KRTTOKEN_TEXT2", "id": 1000 + i, "text": )" + Characters(4000) +
               R"(, "line_height": 128, "styles": [[40, 1]]})",
           1, "DRAWABLE"),
     [](const Built&, uint64_t pictureBytes) { return pictureBytes; },
     (uint64_t{128} << 20) * 3 / 7, uint64_t{1} << 20},
    // 2,000 codes of one polygon disc of 4,000 points: about 8,000,000 vertices.
    {"PolygonGlyphVertices",
     Scene(DiscFont(2000),
           R"({"kind": "KRTTOKEN_TEXT2", "id": 1000 + i, "text": )" + Characters(2000) +
               R"(, "styles": [[40, 0]]})",
           1, "DRAWABLE"),
     [](const Built& b, uint64_t) { return b.vertices; }, uint64_t{1} << 22, 3 * 4096},
};

void PrintTo(const BudgetCase& c, std::ostream* out) {
    *out << c.name;
}

class SceneBudgetsGL : public EngineTest, public ::testing::WithParamInterface<BudgetCase> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        KRTConfig::getSingleton().SetMaxPictureBytes(uint64_t{512} << 20);
        m_station = m_engine->GenerateStationIDbyStationName(L"Budgets");
        AddWindow(1, 64, 36, 1);
        Show(1, 0, m_station, kChannel);
        Commit();
    }
    uint32_t m_station = 0;
};

TEST_P(SceneBudgetsGL, ASceneBuildsWithinItsBudgetAndUsesAllOfIt) {
    const BudgetCase& c = GetParam();
    // The budget alone, however long the machine takes to build what it holds.
    const FrameClock still(&StillClock);
    const uint64_t picturesBefore = KRT_Image::GetLivePixelBytes();
    const std::wstring path = quelm::test::import::WriteFile(
        m_cache.path() / "budget.krt", quelm::test::import::KrtPack(c.description, true, true));
    ASSERT_EQ(m_engine->GetLoader()->ImportKRTFile(path, m_station, 300),
              KrtObjectManager::IMPORT_DONE);
    const std::shared_ptr<KRT_ISceneInstance> instance = m_engine->LoadSceneInstance(
        m_station, 300, kObject, 1000, m_engine->GetPlayableObjectContainer());
    ASSERT_NE(instance, nullptr);
    instance->SetStationId(m_station);
    ASSERT_EQ(m_engine->AddPlayableObject(instance, false), 1);
    ASSERT_EQ(m_engine->TakeIn(m_station, kChannel, 0u, kObject), 1);

    for (int frame = 0; frame < 2; ++frame) {
        Advance(0.02);
        ASSERT_EQ(m_engine->Run(1, 0), 1);
    }
    const uint64_t built = c.measure(CountBuilt(*instance->GetScene(0)),
                                     KRT_Image::GetLivePixelBytes() - picturesBefore);
    EXPECT_LE(built, c.budget);
    // The budget is spent on what comes first rather than refused as a whole.
    EXPECT_GT(built + c.granule, c.budget);
}

// Heavy shows a broadcast plays, which the budgets leave whole: each view loads the package
// as a scene instance of its own, on a viewport of its own.
class HeavyShowsGL : public EngineTest {
protected:
    static constexpr unsigned kViews = 4;

    void SetUp() override {
        EngineTest::SetUp();
        KRTError::getSingletonPtr()->SetConsoleOutput(true);
        m_station = m_engine->GenerateStationIDbyStationName(L"Heavy");
        AddWindow(1, 64, 36, kViews);
        for (unsigned view = 0; view < kViews; ++view)
            Show(1, view, m_station, kChannel + view);
        Commit();
    }

    // Imports the package for each of the first views and takes it in there, as views do;
    // the scenes after two frames.
    std::vector<std::shared_ptr<KRT_Scene>> Play(const std::string& description, unsigned views) {
        const std::wstring path = quelm::test::import::WriteFile(
            m_cache.path() / "heavy.krt", quelm::test::import::KrtPack(description, true, true));
        std::vector<std::shared_ptr<KRT_Scene>> scenes;
        for (unsigned view = 0; view < views; ++view) {
            EXPECT_EQ(m_engine->GetLoader()->ImportKRTFile(path, m_station, 300 + view),
                      KrtObjectManager::IMPORT_DONE);
            const std::shared_ptr<KRT_ISceneInstance> instance = m_engine->LoadSceneInstance(
                m_station, 300 + view, kObject + view, 1000, m_engine->GetPlayableObjectContainer());
            if (!instance) {
                ADD_FAILURE() << "view " << view;
                return {};
            }
            instance->SetStationId(m_station);
            EXPECT_EQ(m_engine->AddPlayableObject(instance, false), 1);
            EXPECT_EQ(m_engine->TakeIn(m_station, kChannel + view, 0u, kObject + view), 1);
            scenes.push_back(instance->GetScene(0));
        }
        for (int frame = 0; frame < 2; ++frame) {
            Advance(0.02);
            EXPECT_EQ(m_engine->Run(1, 0), 1);
        }
        return scenes;
    }

    uint32_t m_station = 0;
};

TEST_F(HeavyShowsGL, TensOfFullEmittersOverFourViewsAreBuiltWhole) {
    // Ten emitters of 10,000 particles in each of four views: 400,000 particle objects,
    // about 450 MB.
    const auto scenes = Play(
        Scene("", R"({"kind": "PARTICLE", "id": 1000 + i, "particles": 10000})", 10, "PARTICLE"),
        kViews);
    ASSERT_EQ(scenes.size(), kViews);
    // A slow machine (a sanitizer build on a busy machine) spreads the building over frames,
    // each scene within its cap of a frame's time (then sitting out its overrun); the show is
    // whole once they have run. A bound to wait with, never a speed to expect.
    const auto whole = [&] {
        for (const auto& scene : scenes)
            if (CountBuilt(*scene).particles != 100000u)
                return false;
        return true;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!whole() && std::chrono::steady_clock::now() < until) {
        Advance(0.02);
        ASSERT_EQ(m_engine->Run(1, 0), 1);
    }
    for (unsigned view = 0; view < kViews; ++view)
        EXPECT_EQ(CountBuilt(*scenes[view]).particles, 100000u) << "view " << view;
    EXPECT_EQ(ConsoleLog().find("are not built"), std::string::npos) << ConsoleLog();
}

TEST_F(HeavyShowsGL, ATextKeepsAndItsEffectsWalkOnlyTheCharactersBuilt) {
    // Two texts of 200,000 characters under all eleven effects in one scene: each keeps its
    // first 65,536 (logged); the first builds them all, which spends the scene's budget, and
    // the second builds none. The effects walk what was built.
    const std::string effects = R"(
        *[{"kind": kind, "id": 2000 + 20 * t + k, "progress": 50}
          for t in range(2) for k, kind in enumerate([
            "TEXT_EFFECT_ALPHA", "TEXT_EFFECT_SCALE", "TEXT_EFFECT_ROTATE",
            "TEXT_EFFECT_JITTERALPHA", "TEXT_EFFECT_JITTERPOS", "TEXT_EFFECT_JITTERSCALE",
            "TEXT_EFFECT_COLOR", "TEXT_EFFECT_ARRANGE", "TEXT_EFFECT_EXPLODE",
            "TEXT_EFFECT_SLIDE", "TEXT_EFFECT_SIZE"])],)";
    const FrameClock still(&StillClock);
    const auto scenes =
        Play(Scene(Font(1) + effects,
                   R"({"kind": "KRTTOKEN_TEXT2", "id": 1000 + i, "text": )" + Characters(1) +
                       R"( * 200000, "styles": [[40, 0]],
                        "effects": [2000 + 20 * i + k for k in range(11)]})",
                   2, "DRAWABLE"),
             1);
    ASSERT_EQ(scenes.size(), 1u);
    std::vector<const KRT_Text*> texts;
    const std::shared_ptr<KRT_Container> root = scenes[0]->GetContainer();
    for (const KRT_Container* c = root ? root->GetChild().get() : nullptr; c;
         c = c->GetNext().get())
        if (const auto* text = dynamic_cast<const KRT_Text*>(c->GetDrawableObject().get()))
            texts.push_back(text);
    ASSERT_EQ(texts.size(), 2u);
    const size_t most = KRT_FontPool::MAX_TEXT_CHARACTERS;
    EXPECT_EQ(texts[0]->GetOwnWText().size(), most);
    EXPECT_EQ(texts[0]->GetContainerCount(KRT_TextContainer::TEXT_LIST), most);
    EXPECT_EQ(texts[0]->GetWText().size(), most);
    EXPECT_NE(texts[0]->GetTextFxExplode(), nullptr);
    EXPECT_EQ(texts[1]->GetOwnWText().size(), most);
    EXPECT_EQ(texts[1]->GetContainerCount(KRT_TextContainer::TEXT_LIST), 0u);
    EXPECT_EQ(texts[1]->GetWText().size(), 0u);
    EXPECT_NE(ConsoleLog().find("A text of 200000 characters is kept up to its first 65536"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, SceneBudgetsGL, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

} // namespace SceneBudgets_gl_test
