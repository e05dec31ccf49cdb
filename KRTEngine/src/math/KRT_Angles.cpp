/*
 * Converts between directions and angles, taking a sine and cosine pair or a vector.
 */
#include "math/KRT_Angles.h"

#include <cmath>
#include <numbers>

namespace KRT_Angles {
float DegreesToRadians(float degrees) {
    // Multiplied in double, so that rounding to float happens once.
    return static_cast<float>(static_cast<double>(degrees) * 0.017453292519943295);
}
} // namespace KRT_Angles

float angle_from_sincos(float s, float c) {
    constexpr float kEpsilon = 1.1920929e-7f; // 2^-23
    // A sine this close to zero is taken as exactly 0 or pi, whichever side c is on.
    if (s > -kEpsilon && s < kEpsilon)
        return c < 0.0f ? std::numbers::pi_v<float> : 0.0f;
    // Rounding can push a sine just past 1, where asin would return NaN.
    if (s > 1.0f)
        s = 1.0f;
    else if (s < -1.0f)
        s = -1.0f;
    if (c >= 0.0f)
        return std::asin(s);
    // For s = 0.5 and a negative c, asin gives 30 degrees and the result is 150 degrees in
    // radians.
    return static_cast<float>(std::numbers::pi - std::asin(static_cast<double>(s)));
}

void ComputeRotationFromVector(float x, float y, float z, float& a, float& b) {
    constexpr float kPi = std::numbers::pi_v<float>;
    if (z != 0.0f) {
        a = std::atan2(y, std::sqrt(x * x + z * z));
        b = -std::atan2(x, z);
    } else if (y != 0.0f) {
        a = std::atan2(y, std::fabs(x));
        b = -std::atan2(x, 0.0f);
    } else {
        // With y and z both 0, x alone picks b: 90 degrees after the sign change below, or -90 for
        // a negative x.
        a = 0.0f;
        b = x < 0.0f ? kPi / 2.0f : -kPi / 2.0f;
    }
    a = -a * 180.0f / kPi;
    b = -b * 180.0f / kPi;
}
