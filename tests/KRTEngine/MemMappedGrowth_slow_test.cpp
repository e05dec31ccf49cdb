// A cache that grew past the size the engine asks for keeps its records across restarts,
// and growth stops at the largest cache size.
#include "MemMappedTestStore.h"

#include "import/MemMappedManager.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace MemMappedGrowth_slow_test {

namespace {

using quelm::test::MemMappedTestStore;
using M = MemMappedManager;

constexpr uint32_t MiB = 1024 * 1024;
constexpr uint32_t ENGINE_SIZE = 100 * MiB;

// Fills the first mapping to the last byte, grows it, and checks after each of two restarts that
// the larger size and both records remain. The second restart shows that reopening itself leaves
// the file fit to be opened again.
TEST(MemMappedGrowth, ACacheGrownPast100MiBKeepsItsRecordsWhenReopened) {
    MemMappedTestStore t(ENGINE_SIZE);
    ASSERT_EQ(t.store->GetTotalMapSize(), ENGINE_SIZE);
    // One record fills the first mapping exactly.
    const uint32_t filler = ENGINE_SIZE - 12 - 28;
    ASSERT_EQ(t.Add(1, filler), M::KRT_MEMMAP_TRUE);
    ASSERT_EQ(t.store->GetFreeTotal(), 0u);
    ASSERT_EQ(t.Add(2, 1000), M::ERR_NOT_ENOUGH_FREE_SPACE);

    // The free space was 0, so the new space starts at the old end and record 2 lands exactly at
    // 100 MiB.
    ASSERT_TRUE(t.store->ResizeMemMapped(150 * MiB));
    ASSERT_EQ(t.Add(2, 1000), M::KRT_MEMMAP_TRUE);
    ASSERT_EQ(t.OffsetOf(2), ENGINE_SIZE);

    for (int restart = 0; restart < 2; ++restart) {
        ASSERT_TRUE(t.Reopen());
        EXPECT_EQ(t.store->GetTotalMapSize(), 150 * MiB);
        EXPECT_EQ(t.store->GetAllPackageDetail().size(), 2u);
        KrtPackageReturn out;
        ASSERT_TRUE(t.store->GetKrtContent(out, 2));
        EXPECT_EQ(std::vector<uint8_t>(out.data.get(), out.data.get() + out.size),
                  MemMappedTestStore::Payload(2, 1000));
        // Reading the head of the big record is enough here; it relies on a shorter payload for a
        // hash being the start of a longer one.
        std::vector<uint8_t> head(4096);
        ASSERT_TRUE(t.store->GetContent(head.data(), 1, 4096));
        const std::vector<uint8_t> expected = MemMappedTestStore::Payload(1, 4096);
        EXPECT_EQ(head, expected);
        // Of the 50 MiB added, record 2 takes 1000 bytes plus its 28-byte header.
        EXPECT_EQ(t.store->GetFreeTotal(), 50 * MiB - 1028);
    }

    // Doubling stops at the largest size, then refuses.
    ASSERT_TRUE(t.store->DoubleMemMappedSize());
    EXPECT_EQ(t.store->GetTotalMapSize(), 300 * MiB);
    ASSERT_TRUE(t.store->DoubleMemMappedSize());
    EXPECT_EQ(t.store->GetTotalMapSize(), M::MAXIMUM_CACHE_SIZE);
    EXPECT_FALSE(t.store->DoubleMemMappedSize());
    // Unlike doubling, a resize beyond the maximum succeeds and is cut to it.
    ASSERT_TRUE(t.store->ResizeMemMapped(UINT32_MAX));
    EXPECT_EQ(t.store->GetTotalMapSize(), M::MAXIMUM_CACHE_SIZE);
    EXPECT_EQ(std::filesystem::file_size(t.Path()), M::MAXIMUM_CACHE_SIZE);

    ASSERT_TRUE(t.Reopen());
    EXPECT_EQ(t.store->GetTotalMapSize(), M::MAXIMUM_CACHE_SIZE);
    EXPECT_EQ(t.store->GetAllPackageDetail().size(), 2u);
    EXPECT_EQ(t.store->GetFreeTotal(), M::MAXIMUM_CACHE_SIZE - 12 - (filler + 28) - 1028);
}

TEST(MemMappedGrowth, AFileLongerThanTheLargestCacheIsMappedAtTheLargestSize) {
    MemMappedTestStore t(MiB);
    ASSERT_EQ(t.Add(1, 100), M::KRT_MEMMAP_TRUE);
    t.Close();
    // The store is closed before its file is changed from outside. The sum is made in 64 bits so
    // that it cannot wrap.
    std::filesystem::resize_file(t.Path(), uint64_t{M::MAXIMUM_CACHE_SIZE} + MiB);
    ASSERT_TRUE(t.Reopen());
    EXPECT_EQ(t.store->GetTotalMapSize(), M::MAXIMUM_CACHE_SIZE);
    EXPECT_EQ(t.OffsetOf(1), 12u);
}

} // namespace

} // namespace MemMappedGrowth_slow_test
