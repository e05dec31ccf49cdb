#pragma once
// Clip positions in the whole numbers the clip and the media engine keep.
#include <climits>
#include <cmath>

namespace KRT_ClipPosition {

// A float truncated towards zero; times from files may be anything, so not-a-number gives
// 0 and values beyond the int range saturate.
inline int Truncate(float value) {
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<float>(INT_MIN))
        return INT_MIN;
    // The float nearest to INT_MAX is 2^31, one beyond it.
    if (value >= static_cast<float>(INT_MAX))
        return INT_MAX;
    return static_cast<int>(value);
}

} // namespace KRT_ClipPosition
