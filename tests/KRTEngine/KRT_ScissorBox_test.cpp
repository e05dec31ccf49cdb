// Scissor boxes from floats that scene data control. The sanitizer build checks this program
// for float-to-int conversions out of range as well.
#include "render/KRT_ScissorBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace KRT_ScissorBox_test {

namespace {

// Runs a table of float rectangles through KRT_ScissorBox::FromFloats and compares the four
// resulting ints exactly. The rows fix the rules: fractions are cut toward zero (-3.5 gives -3,
// not -4), positions are held between -16384 and 16384, sides between 0 and 32768, and NaN becomes
// 0. The row name is added to each check so that a failure tells which input caused it.
TEST(KRT_ScissorBox, EveryFloatGivesABoxOfSoundInts) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float max = std::numeric_limits<float>::max();
    // Positions stop at this bound and sides at twice it, so the farthest edge is 16384 + 32768 =
    // 49152, which is the 3 * limit tested below and less than 65536.
    const int limit = 16384;
    const struct {
        const char* name;
        float left, bottom, width, height;
        KRT_ScissorBox box;
    } cases[] = {
        {"plain", 10.9f, -3.5f, 20.2f, 7.0f, {10, -3, 20, 7}},
        {"NaN everywhere", nan, -nan, nan, -nan, {0, 0, 0, 0}},
        {"infinities", -inf, inf, inf, -inf, {-limit, limit, 2 * limit, 0}},
        {"largest floats", max, -max, max, max, {limit, -limit, 2 * limit, 2 * limit}},
        {"past int", 3e9f, -3e9f, 3e9f, 5e9f, {limit, -limit, 2 * limit, 2 * limit}},
        {"negative sides", 0, 0, -1.0f, -1e20f, {0, 0, 0, 0}},
        {"at the limit", 16384.0f, -16384.0f, 32768.0f, 0.5f, {limit, -limit, 2 * limit, 0}},
        {"just inside", 16383.5f, -16383.5f, 32767.5f, 1.5f, {16383, -16383, 32767, 1}},
    };
    for (const auto& c : cases) {
        const KRT_ScissorBox box = KRT_ScissorBox::FromFloats(c.left, c.bottom, c.width, c.height);
        EXPECT_EQ(box.x, c.box.x) << c.name;
        EXPECT_EQ(box.y, c.box.y) << c.name;
        EXPECT_EQ(box.width, c.box.width) << c.name;
        EXPECT_EQ(box.height, c.box.height) << c.name;
        // Every edge stays within 16 bits.
        EXPECT_LE(box.x + box.width, 3 * limit) << c.name;
        EXPECT_LE(box.y + box.height, 3 * limit) << c.name;
    }
}

} // namespace

} // namespace KRT_ScissorBox_test
