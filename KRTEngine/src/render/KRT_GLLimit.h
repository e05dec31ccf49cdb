#pragma once
// Values brought into the ranges OpenGL accepts for them, a NaN to the range's safe end.
#include <algorithm>
#include <cmath>

namespace GLLimit {

// Spot exponent and shininess: 0..128.
inline float ZeroTo128(float value) {
    if (std::isnan(value))
        return 0.0f;
    return std::clamp(value, 0.0f, 128.0f);
}

inline float Alpha(float alpha) {
    if (std::isnan(alpha))
        return 0.0f;
    return std::clamp(alpha, 0.0f, 1.0f);
}

} // namespace GLLimit
