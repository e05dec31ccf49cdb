#pragma once
// Division of one float by another into a truncated whole quotient and the remainder, the
// remainder taken in double precision exactly as std::fmod gives it. The channels divide by
// the same window length and step every frame, so a reciprocal kept with the divisor gives a
// quotient estimate without a division; the estimate is then corrected and checked with exact
// products, so a poor reciprocal costs only the slow path, never a different result.
#include <cmath>
#include <cstdint>
#include <limits>

namespace KRT_FloatRemainder {

// Below this every whole quotient, plus one, times a float divisor is exact in double.
inline constexpr double kExactQuotientLimit = 268435456.0; // 2^28

// The reciprocal to keep with a divisor; 0 where no division by it can take the fast path.
inline double Reciprocal(float divisor) {
    if (divisor > 0.0f && divisor < std::numeric_limits<float>::infinity())
        return 1.0 / static_cast<double>(divisor);
    return 0.0;
}

struct Division {
    int64_t whole = 0;
    double remainder = 0.0;
};

// For a non-negative value and a positive finite divisor with a quotient below limit (at
// most kExactQuotientLimit): the whole quotient truncated towards zero and fmod(value,
// divisor), both exact. False when the inputs are outside that range or the estimate from
// reciprocal was off by more than one.
inline bool Divide(float value, float divisor, double reciprocal, Division& out,
                   double limit = kExactQuotientLimit) {
    const double v = static_cast<double>(value);
    const double d = static_cast<double>(divisor);
    const double estimate = v * reciprocal;
    if (!(v >= 0.0) || !(std::fabs(estimate) < limit - 2.0))
        return false;
    int64_t whole = static_cast<int64_t>(estimate);
    // Each multiple of d here is exact, so these comparisons are exact too. A divisor that
    // is not positive and finite never passes them.
    double below = static_cast<double>(whole) * d;
    double above = below + d;
    if (!(below <= v && v < above)) [[unlikely]] {
        if (v < below) {
            --whole;
            above = below;
            below -= d;
        } else {
            ++whole;
            below = above;
            above += d;
        }
        if (!(below <= v && v < above))
            return false;
    }
    out.whole = whole;
    // The true remainder of two floats is a float, so this difference is exact.
    out.remainder = v - below;
    return true;
}

// fmod(value, divisor) taken in double precision.
inline double Remainder(float value, float divisor, double reciprocal) {
    Division division;
    if (Divide(value, divisor, reciprocal, division))
        return division.remainder;
    return std::fmod(static_cast<double>(value), static_cast<double>(divisor));
}

inline double Remainder(float value, float divisor) {
    return Remainder(value, divisor, Reciprocal(divisor));
}

} // namespace KRT_FloatRemainder
