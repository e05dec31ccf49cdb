// The budgets of what scenes build at run time: each scene keeps to its own, all scenes
// together to the engine's, glyph atlas pages to the bound of pictures, and what a charge
// holds comes back when it goes.
#include "KRTConfig.h"
#include "KRTError.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_SceneBudget.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace KRT_SceneBudget_test {

namespace {

using Item = KRT_BudgetItem;

// What a charge grows by in the scene a scope names (none: outside any scene).
uint64_t GrowIn(const std::shared_ptr<KRT_SceneBudget>& scene, KRT_BudgetCharge& charge,
                uint64_t wanted) {
    const KRT_SceneBudget::Scope scope(scene);
    return charge.Grow(wanted);
}

struct ItemCase {
    Item item;
    uint64_t scene;
    uint64_t engine;
};

class SceneBudget : public ::testing::TestWithParam<ItemCase> {
protected:
    KRTError m_log;
};

TEST_P(SceneBudget, EachSceneKeepsToItsOwnAndAllToTheEnginesAndChargesGiveBack) {
    const ItemCase c = GetParam();
    const uint64_t before = KRT_SceneBudget::EngineUsed(c.item);
    ASSERT_EQ(before, 0u) << "nothing else holds a charge";
    const size_t fullScenes = c.engine / c.scene;
    std::vector<std::shared_ptr<KRT_SceneBudget>> scenes;
    std::vector<std::unique_ptr<KRT_BudgetCharge>> charges;
    for (size_t i = 0; i <= fullScenes; ++i) {
        scenes.push_back(std::make_shared<KRT_SceneBudget>());
        charges.push_back(std::make_unique<KRT_BudgetCharge>(c.item));
        // A first charge within the budget, a second past it: it gets what is left.
        EXPECT_EQ(GrowIn(scenes[i], *charges[i], c.scene - 10), i < fullScenes ? c.scene - 10 : 0);
        EXPECT_EQ(GrowIn(scenes[i], *charges[i], 100), i < fullScenes ? 10u : 0u);
        EXPECT_EQ(scenes[i]->Used(c.item), charges[i]->Amount());
    }
    EXPECT_EQ(KRT_SceneBudget::EngineUsed(c.item), c.engine);
    // Work outside any scene is held by the engine's total too.
    KRT_BudgetCharge outside(c.item);
    EXPECT_EQ(GrowIn(nullptr, outside, 1), 0u);

    // A charge that goes gives back to its scene and to the engine, wherever it goes.
    charges[0].reset();
    EXPECT_EQ(scenes[0]->Used(c.item), 0u);
    EXPECT_EQ(KRT_SceneBudget::EngineUsed(c.item), c.engine - c.scene);
    EXPECT_EQ(GrowIn(scenes.back(), *charges.back(), c.scene + 1), c.scene);
    charges[1]->Shrink(5);
    EXPECT_EQ(scenes[1]->Used(c.item), c.scene - 5);
    EXPECT_EQ(GrowIn(nullptr, outside, 10), 5u);
    charges.clear();
    outside.Release();
    EXPECT_EQ(KRT_SceneBudget::EngineUsed(c.item), 0u);
    for (const std::shared_ptr<KRT_SceneBudget>& scene : scenes)
        EXPECT_EQ(scene->Used(c.item), 0u);
}

INSTANTIATE_TEST_SUITE_P(Items, SceneBudget,
                         ::testing::Values(ItemCase{Item::CHARACTERS, 65536, 262144},
                                           ItemCase{Item::PARTICLES, 200000, 800000}),
                         [](const auto& info) {
                             return info.param.item == Item::CHARACTERS ? std::string("Characters")
                                                                        : std::string("Particles");
                         });

TEST(SceneBudgetAtlas, PagesKeepToTheScenesBudgetAndToTheBoundOfPictures) {
    KRTError log;
    KRTConfig config;
    const uint64_t scene = KRT_SceneBudget::SCENE_ATLAS_BYTES;
    auto first = std::make_shared<KRT_SceneBudget>();
    KRT_BudgetCharge pages(Item::ATLAS_BYTES);
    EXPECT_EQ(GrowIn(first, pages, scene + 1), scene);
    EXPECT_EQ(first->Used(Item::ATLAS_BYTES), scene);

    // Pictures hold their own bytes; a page is granted only what they leave of the bound.
    config.SetMaxPictureBytes(KRT_Image::GetLivePixelBytes() + 4096);
    auto second = std::make_shared<KRT_SceneBudget>();
    KRT_BudgetCharge other(Item::ATLAS_BYTES);
    EXPECT_EQ(GrowIn(second, other, 8192), 4096u);
    EXPECT_EQ(second->Used(Item::ATLAS_BYTES), 4096u);
}

} // namespace

} // namespace KRT_SceneBudget_test
