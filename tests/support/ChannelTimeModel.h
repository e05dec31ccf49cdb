#pragma once
// An independent model of the channel time mapping in Python, for oracle tests: float32
// arithmetic emulated by struct round trips, remainders with math.fmod in double.
#include <string>

namespace quelm::test {

// Defines f32(v), calc_time(x, a, b, pre_n, pre_swing, post_n, post_swing) and
// outer_end(a, b, post_n, post_swing), plus bits(v) / unbits(text) for float32 bit
// patterns as 8 hexadecimal digits.
extern const std::string kChannelTimeModelPython;

// The bit pattern of a float as 8 hexadecimal digits, and back.
std::string FloatBits(float value);
float FloatFromBits(const std::string& hex);

} // namespace quelm::test
