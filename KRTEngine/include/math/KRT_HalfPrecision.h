#pragma once

#include <cstdint>

// Conversion between floats and IEEE 754 binary16 bit patterns: floats to halves for vertex
// export, halves to floats for the half-precision geometry records.
namespace KRT_HalfPrecision {
// b when the sign bit of a is set, else c, without a branch.
uint32_t _uint32_sels(uint32_t a, uint32_t b, uint32_t c);

// Ties round away from zero. Finite magnitudes that round above 65504 give infinity,
// any NaN gives 0x7E00; the sign is always kept in bit 15.
uint16_t half_from_float(float value);

// Exact: every half is a float. Subnormal halves become normal floats, infinities stay
// infinities, and a NaN keeps its sign and its payload (the mantissa shifted left by 13).
float half_to_float(uint16_t half);
} // namespace KRT_HalfPrecision
