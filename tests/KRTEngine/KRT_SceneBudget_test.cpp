// The budgets of what scenes build at run time: each scene keeps to its own, all scenes
// together to the engine's, pixels (pictures and glyph atlas pages) to a share of the bound
// of pictures, and what a charge holds comes back when it goes.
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
                                           ItemCase{Item::PARTICLES, 200000, 800000},
                                           ItemCase{Item::DECODING_WORK, uint64_t{1} << 34,
                                                    uint64_t{1} << 36}),
                         [](const auto& info) {
                             switch (info.param.item) {
                             case Item::CHARACTERS:
                                 return std::string("Characters");
                             case Item::PARTICLES:
                                 return std::string("Particles");
                             default:
                                 return std::string("DecodingWork");
                             }
                         });

// Pictures and atlas pages are one account: a scene holds a quarter of the bound of
// pictures, every charge together the bound; a pooled font's pages are held once by the
// engine and once by every scene that uses them, and a scene that goes takes its part along.
TEST(ScenePixels, AScenesShareOfTheBoundAndSharedPagesHeldByEverySceneThatUsesThem) {
    KRTError log;
    KRTConfig config;
    ASSERT_EQ(KRT_SceneBudget::EngineUsed(Item::PICTURE_BYTES), 0u);
    config.SetMaxPictureBytes(4 << 20);
    EXPECT_EQ(KRT_SceneBudget::ScenePictureBytes(), 1u << 20);

    auto first = std::make_shared<KRT_SceneBudget>();
    KRT_BudgetCharge picture(Item::PICTURE_BYTES);
    {
        const KRT_SceneBudget::Scope scope(first);
        EXPECT_FALSE(picture.GrowWhole((1 << 20) + 1)) << "all or nothing";
        EXPECT_EQ(picture.Amount(), 0u);
        EXPECT_TRUE(picture.GrowWhole(768 << 10));
        EXPECT_TRUE(picture.SetWhole(512 << 10));
    }
    EXPECT_EQ(first->Used(Item::PICTURE_BYTES), 512u << 10);

    // A font's pages: the engine once, every scene using them its part.
    const uint64_t font = KRT_SceneBudget::NewOwner();
    KRT_BudgetCharge pages(Item::PICTURE_BYTES);
    {
        const KRT_SceneBudget::Scope scope(first);
        ASSERT_TRUE(pages.GrowWholeForEngine(600 << 10));
    }
    EXPECT_EQ(first->Used(Item::PICTURE_BYTES), 512u << 10) << "the engine's part only";
    EXPECT_FALSE(first->ChargeShared(Item::PICTURE_BYTES, font, 600 << 10))
        << "past the first scene's share";
    EXPECT_EQ(first->Used(Item::PICTURE_BYTES), 512u << 10);
    auto second = std::make_shared<KRT_SceneBudget>();
    auto third = std::make_shared<KRT_SceneBudget>();
    EXPECT_TRUE(second->ChargeShared(Item::PICTURE_BYTES, font, 600 << 10));
    EXPECT_TRUE(third->ChargeShared(Item::PICTURE_BYTES, font, 600 << 10));
    EXPECT_TRUE(third->ChargeShared(Item::PICTURE_BYTES, font, 600 << 10)) << "not twice";
    EXPECT_EQ(second->Used(Item::PICTURE_BYTES), 600u << 10);
    EXPECT_EQ(third->Used(Item::PICTURE_BYTES), 600u << 10);
    EXPECT_EQ(KRT_SceneBudget::EngineUsed(Item::PICTURE_BYTES), (512u + 600u) << 10);

    // A scene that goes keeps nothing alive: the font's charge is the engine's.
    EXPECT_EQ(pages.Amount(), 600u << 10);
    std::weak_ptr<KRT_SceneBudget> gone = second;
    second.reset();
    EXPECT_TRUE(gone.expired());

    // The engine's bound counts every charge.
    KRT_BudgetCharge outside(Item::PICTURE_BYTES);
    EXPECT_FALSE(outside.GrowWhole((4 << 20) - ((512 << 10) + (600 << 10)) + 1));
    EXPECT_TRUE(outside.GrowWhole((4 << 20) - ((512 << 10) + (600 << 10))));
    outside.Release();
    picture.Release();
    pages.Release();
    EXPECT_EQ(KRT_SceneBudget::EngineUsed(Item::PICTURE_BYTES), 0u);
    EXPECT_EQ(first->Used(Item::PICTURE_BYTES), 0u);
}

} // namespace

} // namespace KRT_SceneBudget_test
