/*
 * Pins down the ids computed from names and numbers, first by fixed values and then by the same
 * hash worked out with zlib in Python. The Python side feeds each number and each character as
 * four little-endian bytes, so the C++ side must feed its hash in the same layout and order. A
 * last test builds a name whose hash is 0 to reach the special case for station names.
 */
#include "output/KRT_IdGenerator.h"

#include "PythonOracle.h"
#include "math/Hash.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace KRT_IdGenerator_test {

using quelm::test::RunPython;

namespace {

using namespace KRT_IdGenerator;

// The running hash is the complement of zlib's CRC-32; "raw(state, data)" continues it from
// any register value.
const char* const kRawHash = "import sys, zlib\n"
                             "def raw(data, state=0xFFFFFFFF):\n"
                             "    return zlib.crc32(data, state ^ 0xFFFFFFFF) ^ 0xFFFFFFFF\n"
                             "def u32(v):\n"
                             "    return (v & 0xFFFFFFFF).to_bytes(4, 'little')\n"
                             "def text(s):\n"
                             "    return b''.join(u32(ord(c)) for c in s)\n";

// An empty name leaves the start value 0xFFFFFFFF untouched. An object id with an empty name or a
// single "_" equals the internal id of the same two numbers, so "_" counts as no name.
TEST(KRT_IdGenerator, KnownValues) {
    EXPECT_EQ(GenerateStationIDbyStationName(L"abc"), 0x8C80E6DCu);
    EXPECT_EQ(GenerateStationIDbyStationName(L""), 0xFFFFFFFFu);
    EXPECT_EQ(GenerateInternalId(1, 2), 0xFC7EE883u);
    EXPECT_EQ(GeneratePlayableObjectID(1, 2, L""), 0xFC7EE883u);
    EXPECT_EQ(GeneratePlayableObjectID(1, 2, L"_"), 0xFC7EE883u);
    EXPECT_EQ(GeneratePlayableObjectID(1, 2, L"abc"), 0x1A47A51Bu);
    EXPECT_EQ(GenerateLocationID(L"abc", 5), 0x29BE0D41u);
}

TEST(KRT_IdGenerator, MatchesZlib) {
    // Mixes characters from one to five hex digits. Each must be a single wchar_t to match
    // Python's ord, which takes a 32-bit wchar_t.
    const std::wstring name = L"Station \u00e9\u4e2d\U0001F600";
    // The doubled backslashes leave the escapes for Python to decode, which keeps the script
    // itself plain ASCII. The "__" line shows that only a lone underscore is skipped.
    const std::string script = std::string(kRawHash) +
                               "name = 'Station \\u00e9\\u4e2d\\U0001F600'\n"
                               "print(raw(text(name)))\n"
                               "print(raw(u32(7) + u32(0xFFFFFFFE) + text(name)))\n"
                               "print(raw(u32(7) + u32(0xFFFFFFFE) + text('__')))\n"
                               "print(raw(text(name) + u32(-3)))\n"
                               "print(raw(u32(-1) + u32(0x80000000)))\n";
    std::istringstream expected(RunPython(script));
    uint32_t station = 0, object = 0, underscores = 0, location = 0, internal = 0;
    // Reads in the order of the script's print lines; the two must be changed together.
    expected >> station >> object >> underscores >> location >> internal;
    // Fails if Python printed fewer numbers than expected, so no comparison runs against a
    // leftover 0.
    ASSERT_TRUE(expected);
    EXPECT_EQ(GenerateStationIDbyStationName(name), station);
    EXPECT_EQ(GeneratePlayableObjectID(7, 0xFFFFFFFEu, name), object);
    EXPECT_EQ(GeneratePlayableObjectID(7, 0xFFFFFFFEu, L"__"), underscores);
    EXPECT_EQ(GenerateLocationID(name, -3), location);
    EXPECT_EQ(GenerateInternalId(-1, 0x80000000u), internal);
}

TEST(KRT_IdGenerator, StationNameHashingToZeroIsFedAgain) {
    // A last character equal to the register before it clears the register, so the name
    // "A" + that character hashes to 0 and must be fed a second time.
    const std::string script = std::string(kRawHash) + "state = raw(text('A'))\n"
                                                       "name = text('A') + u32(state)\n"
                                                       "assert raw(name) == 0\n"
                                                       "print(state, raw(name, 0))\n";
    std::istringstream expected(RunPython(script));
    uint32_t state = 0, second = 0;
    expected >> state >> second;
    ASSERT_TRUE(expected);
    // The cast keeps the full register value only where wchar_t has 32 bits.
    const std::wstring name = std::wstring(L"A") + static_cast<wchar_t>(state);
    Hash once;
    // Confirms that the name really hashes to 0 in one pass; otherwise the test would never reach
    // the second feeding.
    ASSERT_EQ(once.AddText(name), 0u);
    // A second pass that is not 0 gives a usable id, so the expected value is that of exactly two
    // passes.
    EXPECT_NE(second, 0u);
    EXPECT_EQ(GenerateStationIDbyStationName(name), second);
}

} // namespace

} // namespace KRT_IdGenerator_test
