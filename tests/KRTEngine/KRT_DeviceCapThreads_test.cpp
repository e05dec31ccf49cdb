// The device fills its capabilities on the render thread while an import thread scales
// pictures by the largest texture side: the side is read whole, as one of the values
// written, and the run is clean under ThreadSanitizer.
#include "KRTConfig.h"
#include "import/KRT_ImageDecoding.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace KRT_DeviceCapThreads_test {

namespace {

TEST(KRT_DeviceCapThreads, TheLargestTextureSideIsReadWhileTheDeviceWritesIt) {
    KRTConfig config;
    ASSERT_NE(config.m_pDeviceCapData, nullptr);
    std::atomic<bool> done{false};
    std::thread device([&] {
        for (int i = 0; i < 20000; ++i)
            config.m_pDeviceCapData->m_iTextureSize = i % 2 == 0 ? 2048 : 8192;
        done = true;
    });
    std::set<uint32_t> seen;
    while (!done)
        seen.insert(KRT_ImageDecoding::GetMaximumTextureSize());
    device.join();
    seen.insert(KRT_ImageDecoding::GetMaximumTextureSize());
    for (const uint32_t side : seen)
        EXPECT_TRUE(side == 4096 || side == 2048 || side == 8192) << side;
    EXPECT_EQ(KRT_ImageDecoding::GetMaximumTextureSize(), 8192u);
}

} // namespace

} // namespace KRT_DeviceCapThreads_test
