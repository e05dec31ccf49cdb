#include "math/KRT_HalfPrecision.h"

#include <algorithm>
#include <bit>

namespace KRT_HalfPrecision {

namespace {
// All ones when the condition holds, so that its sign bit drives _uint32_sels.
uint32_t MaskIf(bool condition) {
    return 0u - static_cast<uint32_t>(condition);
}
} // namespace

uint32_t _uint32_sels(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t mask = static_cast<uint32_t>(static_cast<int32_t>(a) >> 31);
    return (b & mask) | (c & ~mask);
}

uint16_t half_from_float(float value) {
    const uint32_t f = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (f >> 16) & 0x8000u;
    const uint32_t e = f & 0x7F800000u;
    const uint32_t m = f & 0x007FFFFFu;
    const bool allOnes = e == 0x7F800000u;

    // Adding the last kept bit whenever the first dropped bit is set rounds ties away from
    // zero. A carry out of the mantissa raises the exponent and leaves the mantissa 0.
    const uint32_t rounded = m + ((f & 0x1000u) << 1);
    const uint32_t carry = rounded >> 23;
    const uint32_t mantissa = rounded & 0x007FFFFFu;
    const uint32_t exponent = (e >> 23) + carry; // biased, 0..256

    const uint32_t normal = (((exponent - 112u) << 23) | mantissa) >> 13;
    // Below the normal range the implicit bit is shifted in; shifts of 25 or more give 0
    // anyway, and clamping keeps them defined.
    const uint32_t shift = std::min(126u - std::min(exponent, 112u), 31u);
    const uint32_t subnormal = (mantissa | 0x00800000u) >> shift;

    const bool isNaN = allOnes && m != 0;
    // Finite values that round past 65504 (biased exponent 142) saturate to infinity.
    const bool isInfinite = (allOnes && m == 0) || (!allOnes && exponent > 142u);

    const uint32_t finite = _uint32_sels(MaskIf(exponent > 112u), normal, subnormal);
    const uint32_t special = _uint32_sels(MaskIf(isNaN), 0x7E00u, 0x7C00u);
    const uint32_t result = _uint32_sels(MaskIf(isNaN || isInfinite), special, finite);
    return static_cast<uint16_t>(sign | result);
}

float half_to_float(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x03FFu;

    uint32_t bits;
    if (exponent == 0x1Fu) {
        // Infinity or NaN: built from bits, so a signalling payload is never quietened.
        bits = 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = 0;
    } else {
        // m x 2^-24 with the highest set bit of m at position p is 1.f x 2^(p - 24): the
        // bits below p become the float's mantissa.
        const uint32_t p = 31u - static_cast<uint32_t>(std::countl_zero(mantissa));
        bits = ((p + 103u) << 23) | ((mantissa << (23u - p)) & 0x007FFFFFu);
    }
    return std::bit_cast<float>(sign | bits);
}

} // namespace KRT_HalfPrecision
