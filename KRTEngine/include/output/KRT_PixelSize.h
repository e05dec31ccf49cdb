#pragma once
// Window and viewport sizes are kept in 16 bits. Values from the page or the host
// saturate instead of wrapping, and a size is never 0, so that a reader may divide by it.
#include <algorithm>
#include <cstdint>

namespace krt_pixel {

inline uint16_t SaturateSize(uint64_t size) {
    return static_cast<uint16_t>(std::clamp<uint64_t>(size, 1, UINT16_MAX));
}

} // namespace krt_pixel
