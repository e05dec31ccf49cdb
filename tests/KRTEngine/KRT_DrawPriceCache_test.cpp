// The kept prices of mesh draws: a key finds the prices kept under it and no other key's,
// whatever single thing about the draw differs; the table stays within its bound however many
// draws are priced; and the stamps the keys name meshes by never name two contents.
#include "render/KRT_DrawPriceCache.h"
#include "scene/KRT_GeometryFGL.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace KRT_DrawPriceCache_test {

namespace {

KRT_DrawPriceCache::Key Draw() {
    KRT_DrawPriceCache::Key key{};
    for (int i = 0; i < 16; ++i) {
        key.modelView[i] = i % 5 == 0 ? 1.0f : 0.0f;
        key.projection[i] = i % 5 == 0 ? 2.0f : 0.0f;
    }
    key.modelView[12] = 3.5f;
    key.positions = 17;
    key.indices = 18;
    key.mode = 4;
    key.width = 1280;
    key.height = 720;
    key.lineWidth = 1.0f;
    key.raster = 6;
    return key;
}

struct Difference {
    std::string name;
    std::function<void(KRT_DrawPriceCache::Key&)> change;
};

const Difference kDifferences[] = {
    {"Positions", [](auto& k) { k.positions = 19; }},
    {"Indices", [](auto& k) { k.indices = 19; }},
    {"Mode", [](auto& k) { k.mode = 5; }},
    {"Width", [](auto& k) { k.width = 1281; }},
    {"Height", [](auto& k) { k.height = 721; }},
    {"LineWidth", [](auto& k) { k.lineWidth = 2.0f; }},
    {"Lines", [](auto& k) { k.raster ^= 1u; }},
    {"Culling", [](auto& k) { k.raster ^= 2u; }},
    {"FrontFace", [](auto& k) { k.raster ^= 4u; }},
    {"ModelViewScale", [](auto& k) { k.modelView[0] = 1.0001f; }},
    {"ModelViewMove", [](auto& k) { k.modelView[14] = -1.0f; }},
    {"ModelViewPerspective", [](auto& k) { k.modelView[3] = 0.5f; }},
    {"ProjectionScale", [](auto& k) { k.projection[5] = 2.5f; }},
    {"ProjectionDepth", [](auto& k) { k.projection[15] = 0.0f; }},
    {"ProjectionLastElement", [](auto& k) { k.projection[11] = -1.0f; }},
};

class KeptPrices : public ::testing::TestWithParam<Difference> {};

TEST_P(KeptPrices, ADrawDifferingInOneThingFindsNoPriceOfTheOther) {
    KRT_DrawPriceCache cache;
    const KRT_DrawPriceCache::Key first = Draw();
    KRT_DrawPriceCache::Key other = first;
    GetParam().change(other);

    int64_t& kept = cache.Find(first);
    EXPECT_EQ(kept, KRT_DrawPriceCache::UNKNOWN);
    kept = 1000;

    EXPECT_EQ(cache.Find(other), KRT_DrawPriceCache::UNKNOWN);
    EXPECT_EQ(cache.Find(first), 1000) << "the first draw keeps its own";
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptPrices, ::testing::ValuesIn(kDifferences),
                         [](const auto& info) { return info.param.name; });

// Far more draws than the table holds, each priced in turn, then all looked up again: each
// finds its own price or none (replaced), never another's, and most of the last ones stay.
TEST(KRT_DrawPriceCache, ManyMoreDrawsThanItHoldsFindTheirOwnPriceOrNone) {
    KRT_DrawPriceCache cache;
    constexpr int64_t kDraws = 4 * KRT_DrawPriceCache::SETS * KRT_DrawPriceCache::WAYS;
    const auto keyOf = [](int64_t d) {
        KRT_DrawPriceCache::Key key = Draw();
        key.modelView[12] = static_cast<float>(d);
        return key;
    };
    for (int64_t d = 0; d < kDraws; ++d)
        cache.Find(keyOf(d)) = d;
    int64_t kept = 0;
    for (int64_t d = 0; d < kDraws; ++d) {
        const int64_t price = cache.Find(keyOf(d));
        // A look-up that finds none takes a place itself; the price it holds is unknown.
        ASSERT_TRUE(price == d || price == KRT_DrawPriceCache::UNKNOWN) << "draw " << d;
        kept += price == d ? 1 : 0;
    }
    EXPECT_LE(kept, int64_t{KRT_DrawPriceCache::SETS} * KRT_DrawPriceCache::WAYS);

    // A scene of 5,000 draws priced every frame keeps nearly all of them.
    KRT_DrawPriceCache scene;
    for (int frame = 0; frame < 2; ++frame) {
        int64_t found = 0;
        for (int64_t d = 0; d < 5000; ++d) {
            int64_t& price = scene.Find(keyOf(d));
            found += price == d ? 1 : 0;
            price = d;
        }
        if (frame == 1) {
            EXPECT_GE(found, 4900) << "of 5,000 draws";
        }
    }
}

// Stamps name one content of an array for good: every change of the positions or the indices
// (a new array, a new count) has a stamp never seen before, in this geometry or any other, and
// a geometry made like another still has stamps of its own.
TEST(KRT_DrawPriceCache, MeshStampsNeverNameTwoContents) {
    std::set<uint64_t> seen;
    const auto expectNew = [&](uint64_t stamp, const char* what) {
        EXPECT_NE(stamp, 0u) << what;
        EXPECT_TRUE(seen.insert(stamp).second) << what << ": stamp " << stamp << " seen before";
    };
    for (int made = 0; made < 3; ++made) {
        auto mesh = std::make_unique<KRT_GeometryFGL>();
        EXPECT_EQ(mesh->GetVertexStamp(), 0u) << "nothing set yet";
        mesh->SetVertexPointer(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0});
        expectNew(mesh->GetVertexStamp(), "positions");
        mesh->SetIndexPointer(std::vector<uint16_t>{0, 1, 2});
        expectNew(mesh->GetIndexStamp(), "indices");
        ASSERT_TRUE(mesh->SetVertexCount(2));
        expectNew(mesh->GetVertexStamp(), "a vertex count");
        ASSERT_TRUE(mesh->SetIndexCount(0));
        expectNew(mesh->GetIndexStamp(), "an index count");
        const uint64_t positions = mesh->GetVertexStamp();
        mesh->SetNormalPointer(std::vector<float>{0, 0, 1});
        EXPECT_EQ(mesh->GetVertexStamp(), positions) << "normals are not positions";
    }
}

} // namespace

} // namespace KRT_DrawPriceCache_test
