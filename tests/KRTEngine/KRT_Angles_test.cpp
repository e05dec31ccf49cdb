#include "math/KRT_Angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace KRT_Angles_test {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

TEST(KRTAngles, DegreesToRadiansRoundsTheDoubleProduct) {
    EXPECT_EQ(KRT_Angles::DegreesToRadians(180.0f), kPi);
    EXPECT_EQ(KRT_Angles::DegreesToRadians(30.0f), static_cast<float>(30.0 * 0.017453292519943295));
}

TEST(KRTAngles, AngleFromSinCosEdgeCases) {
    struct Case {
        float s, c, expected;
    } const cases[] = {
        // A near-zero sine is 0 or pi by the side of c; c = 0 counts as the positive side.
        {1e-9f, -1.0f, kPi},
        {1e-9f, 1.0f, 0.0f},
        {-1e-9f, 0.0f, 0.0f},
        // Out-of-range sines are clamped: +-pi/2, or 3pi/2 on the negative side.
        {1.5f, 0.0f, std::asin(1.0f)},
        {-1.5f, 0.0f, -std::asin(1.0f)},
        {-1.5f, -1.0f, static_cast<float>(std::numbers::pi + std::numbers::pi / 2)},
        // Float asin on the positive side, pi - asin in double on the negative side.
        {0.5f, 1.0f, std::asin(0.5f)},
        {0.5f, -1.0f, static_cast<float>(std::numbers::pi - std::asin(0.5))},
    };
    for (const auto& k : cases)
        EXPECT_EQ(angle_from_sincos(k.s, k.c), k.expected) << "s=" << k.s << " c=" << k.c;
}

TEST(KRTAngles, AngleFromSinCosRecoversAnglesAroundTheCircle) {
    // Oracle: atan2 of the same pair, moved into (-pi/2, 3pi/2].
    for (int degrees = -89; degrees < 270; degrees += 7) {
        const double angle = degrees * std::numbers::pi / 180.0;
        const float s = static_cast<float>(std::sin(angle));
        const float c = static_cast<float>(std::cos(angle));
        double expected = std::atan2(static_cast<double>(s), static_cast<double>(c));
        if (expected <= -std::numbers::pi / 2)
            expected += 2 * std::numbers::pi;
        // asin magnifies the sine's rounding near +-1: at 89 degrees to about 4e-6 rad.
        EXPECT_NEAR(angle_from_sincos(s, c), expected, 1e-5) << degrees;
    }
}

TEST(KRTAngles, ComputeRotationFromVectorCases) {
    struct Case {
        float x, y, z, a, b;
    } const cases[] = {
        {0, 0, 1, 0, 0},
        {1, 0, 1, 0, 45},
        {0, 1, 1, -45, 0},
        {0, 0, -1, 0, 180},
        // z = 0: a from |x|, b = -atan2(x, 0).
        {0, 1, 0, -90, 0},
        {1, 1, 0, -45, 90},
        {-1, 1, 0, -45, -90},
        // Only x left: a quarter turn, with x = 0 on the positive side.
        {1, 0, 0, 0, 90},
        {-1, 0, 0, 0, -90},
        {0, 0, 0, 0, 90},
    };
    for (const auto& k : cases) {
        float a = 123, b = 456;
        ComputeRotationFromVector(k.x, k.y, k.z, a, b);
        EXPECT_NEAR(a, k.a, 1e-4) << k.x << "," << k.y << "," << k.z;
        EXPECT_NEAR(b, k.b, 1e-4) << k.x << "," << k.y << "," << k.z;
    }
}

} // namespace

} // namespace KRT_Angles_test
