#include "math/KRT_HalfPrecision.h"

#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace KRT_HalfPrecision_test {

namespace {

using KRT_HalfPrecision::half_from_float;
using KRT_HalfPrecision::half_to_float;

float FromBits(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

std::vector<uint32_t> ParseWords(const std::string& hex, size_t wordBytes) {
    const std::string bytes = quelm::test::FromHex(hex);
    std::vector<uint32_t> words(bytes.size() / wordBytes, 0);
    for (size_t i = 0; i < words.size(); ++i)
        std::memcpy(&words[i], bytes.data() + i * wordBytes, wordBytes); // little-endian host
    return words;
}

// Python's struct module is the oracle for the half -> float mapping: the float bits of
// every one of the 65,536 half patterns.
const std::vector<uint32_t>& FloatOfEveryHalf() {
    static const std::vector<uint32_t> table = [] {
        const std::string script = R"(
import struct, sys
out = bytearray()
for h in range(65536):
    out += struct.pack('<f', struct.unpack('<e', struct.pack('<H', h))[0])
sys.stdout.write(out.hex())
)";
        return ParseWords(quelm::test::RunPython(script), 4);
    }();
    return table;
}

// Python's own float -> half rounding (nearest, ties to even) for the given floats.
std::vector<uint32_t> PythonHalves(const std::vector<float>& values) {
    const std::string script = R"(
import struct, sys
data = bytes.fromhex(sys.stdin.read())
out = bytearray()
for (x,) in struct.iter_unpack('<f', data):
    out += struct.pack('<e', x)
sys.stdout.write(out.hex())
)";
    return ParseWords(
        quelm::test::RunPython(script, quelm::test::ToHex(values.data(), values.size() * 4)), 2);
}

bool IsHalfNaNOrInfinity(uint32_t h) {
    return (h & 0x7C00u) == 0x7C00u;
}

TEST(KRTHalfPrecision, EveryFiniteHalfConvertsBackExactly) {
    const auto& floats = FloatOfEveryHalf();
    ASSERT_EQ(floats.size(), 65536u);
    int mismatches = 0;
    for (uint32_t h = 0; h < 65536; ++h) {
        if (IsHalfNaNOrInfinity(h))
            continue;
        const uint16_t got = half_from_float(FromBits(floats[h]));
        if (got != h && ++mismatches <= 10)
            ADD_FAILURE() << std::hex << "half 0x" << h << " came back as 0x" << got;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(KRTHalfPrecision, InfinitiesAndEveryKindOfNaNKeepTheirSign) {
    EXPECT_EQ(half_from_float(std::numeric_limits<float>::infinity()), 0x7C00);
    EXPECT_EQ(half_from_float(-std::numeric_limits<float>::infinity()), 0xFC00);
    // Quiet and signalling payloads, including ones whose top ten mantissa bits are zero.
    const uint32_t nans[] = {0x7FC00000u, 0x7FFFFFFFu, 0x7F800001u, 0x7FA00000u,
                             0x7FBFFFFFu, 0x7F801FFFu, 0x7F802000u};
    for (uint32_t bits : nans) {
        EXPECT_EQ(half_from_float(FromBits(bits)), 0x7E00) << std::hex << bits;
        EXPECT_EQ(half_from_float(FromBits(bits | 0x80000000u)), 0xFE00) << std::hex << bits;
    }
}

TEST(KRTHalfPrecision, MidpointsRoundAwayFromZero) {
    const auto& floats = FloatOfEveryHalf();
    std::vector<float> nearMidpoints;
    std::vector<uint32_t> halves;
    int mismatches = 0;
    // Consecutive normal halves of one sign; the midpoint needs 12 significant bits, so it
    // is exact as a float.
    for (uint32_t sign : {0x0000u, 0x8000u}) {
        for (uint32_t h = 0x0400; h < 0x7BFF; ++h) {
            const float lo = FromBits(floats[sign | h]);
            const float hi = FromBits(floats[sign | (h + 1)]);
            const float mid = (lo + hi) / 2;
            // Python's struct rounds ties to even, so at the tie itself the expected value
            // comes from the rule: away from zero, the larger magnitude.
            const uint16_t got = half_from_float(mid);
            if (got != (sign | (h + 1)) && ++mismatches <= 10)
                ADD_FAILURE() << std::hex << "tie between 0x" << (sign | h)
                              << " and the next gave 0x" << got;
            nearMidpoints.push_back(std::nextafter(mid, lo));
            nearMidpoints.push_back(std::nextafter(mid, hi));
            halves.push_back(sign | h);
            halves.push_back(sign | (h + 1));
        }
    }
    EXPECT_EQ(mismatches, 0);

    // Off the tie both rules agree: Python decides.
    const std::vector<uint32_t> expected = PythonHalves(nearMidpoints);
    ASSERT_EQ(expected.size(), nearMidpoints.size());
    for (size_t i = 0; i < nearMidpoints.size(); ++i) {
        ASSERT_EQ(expected[i], halves[i]) << "oracle disagrees with the half table at " << i;
        const uint16_t got = half_from_float(nearMidpoints[i]);
        if (got != expected[i] && ++mismatches <= 10)
            ADD_FAILURE() << std::hex << "value " << nearMidpoints[i] << " gave 0x" << got
                          << ", expected 0x" << expected[i];
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(KRTHalfPrecision, TableOfExamples) {
    struct Case {
        float value;
        uint16_t expected;
    } const cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {1.0f + 0x1p-11f, 0x3C01}, // a tie: Python would give 0x3C00
        {6.1e-5f, 0x03FF},
        {1e-10f, 0x0000},
        {-0.0f, 0x8000},
        {0.0f, 0x0000},
        {0x1p-24f, 0x0001},        // smallest subnormal
        {0x0.Cp-24f, 0x0000},      // below it: zero
        {0x1.8p-24f, 0x0001},      // subnormal results are shifted, not rounded
        {0x1.fffffep-15f, 0x0400}, // rounds up into the smallest normal
        {std::numeric_limits<float>::denorm_min(), 0x0000},
        {-std::numeric_limits<float>::denorm_min(), 0x8000},
    };
    for (const auto& k : cases)
        EXPECT_EQ(half_from_float(k.value), k.expected) << k.value;
}

TEST(KRTHalfPrecision, FiniteOverflowSaturatesToInfinity) {
    const float belowRoundingEdge = std::nextafter(65520.0f, 0.0f);
    struct Case {
        float value;
        uint16_t expected;
    } const cases[] = {
        {belowRoundingEdge, 0x7BFF},
        {65520.0f, 0x7C00},
        {65536.0f, 0x7C00},
        {1e5f, 0x7C00},
        {131008.0f, 0x7C00}, // rounds to a 31 exponent whose mantissa would read as NaN
        {std::numeric_limits<float>::max(), 0x7C00},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(half_from_float(k.value), k.expected) << k.value;
        EXPECT_EQ(half_from_float(-k.value), k.expected | 0x8000) << -k.value;
    }
}

TEST(KRTHalfPrecision, SelectFollowsTheSignBit) {
    using KRT_HalfPrecision::_uint32_sels;
    EXPECT_EQ(_uint32_sels(0x80000000u, 1, 2), 1u);
    EXPECT_EQ(_uint32_sels(0xFFFFFFFFu, 1, 2), 1u);
    EXPECT_EQ(_uint32_sels(0x7FFFFFFFu, 1, 2), 2u);
    EXPECT_EQ(_uint32_sels(0u, 0xDEADBEEFu, 0x12345678u), 0x12345678u);
}

// Python's struct widens every half that is not a NaN exactly; NaN payloads are not kept by
// it, so those patterns are checked against the rule: sign, all-ones exponent, the half's
// mantissa shifted left by 13.
TEST(KRTHalfPrecision, EveryHalfWidensLikePythonAndNaNsKeepTheirPayload) {
    const auto& floats = FloatOfEveryHalf();
    ASSERT_EQ(floats.size(), 65536u);
    int mismatches = 0;
    for (uint32_t h = 0; h < 65536; ++h) {
        const uint32_t got = std::bit_cast<uint32_t>(half_to_float(static_cast<uint16_t>(h)));
        const bool isNaN = (h & 0x7C00u) == 0x7C00u && (h & 0x03FFu) != 0;
        const uint32_t expected =
            isNaN ? ((h & 0x8000u) << 16) | 0x7F800000u | ((h & 0x03FFu) << 13) : floats[h];
        if (got != expected && ++mismatches <= 10)
            ADD_FAILURE() << std::hex << "half 0x" << h << " gave 0x" << got << ", expected 0x"
                          << expected;
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(KRTHalfPrecision, WideningExamples) {
    EXPECT_EQ(half_to_float(0x3C00), 1.0f);
    EXPECT_EQ(half_to_float(0xC000), -2.0f);
    EXPECT_EQ(half_to_float(0x7BFF), 65504.0f);
    EXPECT_EQ(half_to_float(0x0001), 0x1p-24f);
    EXPECT_EQ(half_to_float(0x03FF), 0x3FFp-24f);
    EXPECT_EQ(half_to_float(0x7C00), std::numeric_limits<float>::infinity());
    EXPECT_EQ(half_to_float(0xFC00), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(half_to_float(0x7E00)));
    EXPECT_EQ(std::bit_cast<uint32_t>(half_to_float(0x8000)), 0x80000000u);
    EXPECT_EQ(std::bit_cast<uint32_t>(half_to_float(0x7C01)), 0x7F802000u); // signalling stays
}

} // namespace

} // namespace KRT_HalfPrecision_test
