/*
 * Checks the platform clock and sleep against outside references: the millisecond snapshot against
 * a time read by Python, the sleep against the steady clock.
 */
#include "KRTPlatform.h"
#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace PlatformTime_test {

namespace {

using namespace KRTPlatform;

TEST(PlatformTime, SnapshotIsWallClockMillisecondsInThirtyTwoBits) {
    // The two snapshots bracket the Python run, so the oracle's reading has to fall between them.
    const uint32_t before = GetTimeSnapshot();
    const std::string python =
        quelm::test::RunPython("import time\nprint((time.time_ns() // 1000000) % 2**32)\n");
    const uint32_t after = GetTimeSnapshot();
    const uint32_t oracle = static_cast<uint32_t>(std::stoul(python));
    // Unsigned differences stay right across the 32-bit wrap.
    EXPECT_LE(static_cast<uint32_t>(oracle - before), static_cast<uint32_t>(after - before));
}

TEST(PlatformTime, SleepCountsMicroseconds) {
    const auto start = std::chrono::steady_clock::now();
    KrtSleep(1000);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(1000));
}

} // namespace

} // namespace PlatformTime_test
