#pragma once
// Float positions and sizes in whole pixels, truncated toward zero. Values come from scene
// files and pages, so out of range saturates and not-a-number is 0: a plain conversion of
// either is undefined.
#include <cmath>
#include <limits>

inline int TruncatedPixels(float value) {
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<float>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= static_cast<float>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}
