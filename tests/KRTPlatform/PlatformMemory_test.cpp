// The heap a rendering program keeps: a block of the size a software renderer takes and
// gives back every frame comes from the heap, and the heap does not shrink when it is freed.
#include "KRTPlatform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace PlatformMemory_test {

namespace {

void* volatile g_sink = nullptr;

TEST(PlatformMemory, AFramesWorthOfHeapIsNeitherMappedApartNorGivenBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
#else
    ASSERT_TRUE(KRTPlatform::KeepHeapForRendering());
    constexpr size_t kBlock = 8u << 20; // glibc's default would map this on its own
    // The heap may already hold free space that serves the block without growing, or free
    // space at its top that a free would add the block to: neither is what the setting is
    // about. The top goes back first, so that what a free gives back is the setting's doing.
    malloc_trim(0);
    const struct mallinfo2 before = mallinfo2();
    void* block = std::malloc(kBlock);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, kBlock);
    g_sink = block;
    const struct mallinfo2 held = mallinfo2();
    EXPECT_EQ(held.hblkhd, before.hblkhd) << "no mapping of its own";
    EXPECT_GE(held.uordblks, before.uordblks + kBlock) << "taken from the heap";
    std::free(block);
    g_sink = nullptr;
    const struct mallinfo2 after = mallinfo2();
    EXPECT_EQ(after.arena, held.arena) << "the heap keeps it for the next frame";
    EXPECT_GE(after.fordblks, kBlock);
#endif
}

} // namespace

} // namespace PlatformMemory_test
