// An import thread, scene-building threads and a maintenance thread share one cache store.
// Whatever a reader gets is a whole record as it was written, and the store is consistent
// afterwards. Bounded; meant to run clean under ThreadSanitizer as well.
#include "MemMappedTestStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace MemMappedManagerThreads_test {

namespace {

using quelm::test::MemMappedTestStore;
using M = MemMappedManager;

constexpr int kIterations = 1500;

TEST(MemMappedManagerThreads, ReadersNeverSeeAHalfMovedRecord) {
    MemMappedTestStore t(32 * 1024);
    MemMappedManager& store = *t.store;
    std::atomic<bool> bad{false};

    std::thread importer([&] {
        for (int i = 0; i < kIterations; ++i) {
            // Fifty hashes shared by the threads make replacing, reading and deleting meet on the
            // same records. Sizes run from 16 to 915 and change between rounds: hash 1 gets 16
            // bytes at i = 0 and 66 at i = 50.
            const uint32_t hash = 1 + i % 50;
            const uint32_t size = 16 + (i * 37) % 900;
            const auto bytes = MemMappedTestStore::Payload(hash, size);
            const int result = store.AddContent(bytes.data(), hash, size, 13, true);
            // Running out of room is expected: this record is dropped and Optimize makes space for
            // later ones. ERR_HASH_EXISTS would count as a failure, since replace is on.
            if (result == M::ERR_NOT_ENOUGH_FREE_SPACE || result == M::ERR_UNABLE_TO_FIND_FREE_SPACE)
                store.Optimize();
            else if (result != M::KRT_MEMMAP_TRUE)
                bad = true;
        }
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&, r] {
            for (int i = 0; i < kIterations; ++i) {
                const uint32_t hash = 1 + (i * 7 + r) % 50;
                KrtPackageReturn out;
                // A miss is no error, as the record may have been deleted or evicted. A hit must
                // equal the bytes derived from its hash and returned size, so a mix of two writes
                // shows.
                if (store.GetKrtContent(out, hash) &&
                    std::vector<uint8_t>(out.data.get(), out.data.get() + out.size) !=
                        MemMappedTestStore::Payload(hash, out.size))
                    bad = true;
                uint16_t kind = 0;
                if (store.CheckContainHash(hash, kind) && kind != 13)
                    bad = true;
            }
        });
    std::thread maintenance([&] {
        for (int i = 0; i < kIterations / 10; ++i) {
            store.CompactPackages();
            store.DelPackage(1 + i % 50);
            // Growth from 32 to 64 KiB comes once, at pass 75 of 150, while the other threads may
            // still be using the store.
            if (i == kIterations / 20)
                store.ResizeMemMapped(64 * 1024);
            (void)store.GetAllPackageDetail();
            (void)store.GetFreeTotal();
        }
    });
    importer.join();
    for (auto& reader : readers)
        reader.join();
    maintenance.join();

    EXPECT_FALSE(bad);
    uint64_t used = 0;
    for (const PackageHeaderWOffset& record : store.GetAllPackageDetail())
        used += record.header.size + 28;
    // Nothing changes the store after the joins, so the sum is exact: 12 bytes of file header, and
    // 28 of head per record.
    EXPECT_EQ(store.GetFreeTotal(), store.GetTotalMapSize() - 12 - used);
    EXPECT_EQ(store.GetTotalMapSize(), 64u * 1024);
}

} // namespace

} // namespace MemMappedManagerThreads_test
