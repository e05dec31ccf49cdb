/*
 * Supplies Python source that maps a time outside the range from a to b back into it, and C++
 * helpers that carry floats as hexadecimal bit patterns. FloatBits and FloatFromBits use the same
 * digits as bits and unbits in the script, so values can pass between the two languages without
 * decimal rounding. The script rounds at chosen steps, so regrouping its arithmetic can change the
 * last bits of a result.
 */
#include "ChannelTimeModel.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace quelm::test {

// A count of 0 sets no limit on repeats. With a = 0, b = 10 and x = 12, plain repeating gives 2,
// while swinging is in its odd, backward pass and gives 20 - 12 = 8.
const std::string kChannelTimeModelPython = R"PY(
import math, struct, sys

def f32(v):
    if math.isnan(v) or math.isinf(v):
        return v
    try:
        return struct.unpack('<f', struct.pack('<f', v))[0]
    except OverflowError:
        return math.copysign(math.inf, v)

def bits(v):
    return '%08x' % struct.unpack('<I', struct.pack('<f', v))[0]

def unbits(text):
    return struct.unpack('<f', struct.pack('<I', int(text, 16)))[0]

def _swing(a, b, d, e):
    p = math.fmod(e, f32(2.0 * d))
    q = math.trunc(f32(e / d))
    if q % 2 == 0:
        return f32(a + p)
    return f32(f32(2.0 * b) - p - a)

def calc_time(x, a, b, pre_n, pre_swing, post_n, post_swing):
    d = f32(b - a)
    if a <= x <= b:
        return x
    if not d > 0 or math.isnan(x):
        return a
    if x > b:
        n = post_n
        if not post_swing:
            if n > 0 and f32(x - b) > f32(f32(n - 1) * d):
                return b
            r = f32(a + math.fmod(f32(x - a), d))
        else:
            e = f32(x - a)
            if n > 0 and e > f32(f32(n) * f32(2.0 * d)):
                return a
            r = _swing(a, b, d, e)
    else:
        n = pre_n
        if not pre_swing:
            if n == 1:
                return a
            if n > 1 and f32(a - f32(f32(n - 1) * d)) > x:
                return a
            r = f32(f32(a + d) - math.fmod(f32(a - x), d))
        else:
            if n > 0 and f32(b - x) > f32(f32(n) * f32(2.0 * d)):
                return b
            r = _swing(a, b, d, f32(a - x))
    return a if math.isnan(r) else r

def outer_end(a, b, post_n, post_swing):
    if post_n == 0:
        return f32(1e18)
    d = f32(b - a)
    if post_swing:
        d = f32(2.0 * d)
    return f32(a + f32(f32(post_n) * d))
)PY";

std::string FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Eight digits and the terminator; the zero padding keeps the width fixed, so 1.0f gives
    // "3f800000".
    char text[9];
    std::snprintf(text, sizeof text, "%08x", bits);
    return text;
}

float FloatFromBits(const std::string& hex) {
    // Text that does not start with a hexadecimal number makes stoul throw.
    const uint32_t bits = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace quelm::test
