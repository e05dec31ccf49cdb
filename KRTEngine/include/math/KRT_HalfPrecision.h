#pragma once

#include <cstdint>

// Conversion of floats to IEEE 754 binary16 bit patterns for vertex export.
namespace KRT_HalfPrecision {
// b when the sign bit of a is set, else c, without a branch.
uint32_t _uint32_sels(uint32_t a, uint32_t b, uint32_t c);

// Ties round away from zero. Finite magnitudes that round above 65504 give infinity,
// any NaN gives 0x7E00; the sign is always kept in bit 15.
uint16_t half_from_float(float value);
} // namespace KRT_HalfPrecision
