/*
 * Checks a running CRC-32 against fixed values and against Python's zlib. The hash starts at all
 * ones and hands out its register without the final inversion, so each zlib result is XORed with
 * 0xFFFFFFFF before it is compared. The oracle tests hash their inputs first, collect the same
 * inputs as lines of text, run Python once for the whole batch and then compare the answers in
 * order. The bit-reversal helper is checked apart, by examples and by rebuilding the lookup table.
 */
#include "PythonOracle.h"
#include "math/Hash.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace Hash_test {

using quelm::test::RunPython;
using quelm::test::ToHex;

namespace {

TEST(Hash, FreshAndResetHashIsAllOnes) {
    Hash hash;
    EXPECT_EQ(hash.GetFinalHashValue(), 0xFFFFFFFFu);
    EXPECT_EQ(hash.GetFinalHashString(), L"4294967295");
    // Moves the value off its start, so that the check after Reset would fail if Reset did
    // nothing.
    hash.Calculate("abc", 3);
    hash.Reset();
    EXPECT_EQ(hash.GetFinalHashValue(), 0xFFFFFFFFu);
    // Empty input leaves the running value as it is, and a null pointer is accepted when the
    // length is 0.
    EXPECT_EQ(hash.Calculate(nullptr, 0), 0xFFFFFFFFu);
    EXPECT_EQ(hash.AddText(L""), 0xFFFFFFFFu);
}

TEST(Hash, KnownValuesAreTheComplementOfStandardCrc32) {
    Hash check;
    // The standard check value for these nine digits is 0xCBF43926; its complement is 0x340BC6D9.
    EXPECT_EQ(check.Calculate("123456789", 9), 0x340BC6D9u);
    Hash abc;
    EXPECT_EQ(abc.Calculate("abc", 3), 0xCADBBE3Du);
    EXPECT_EQ(abc.GetFinalHashValue(), 0xCADBBE3Du);
    EXPECT_EQ(abc.GetFinalHashString(), L"3403398717");
}

TEST(Hash, RandomBytesMatchPythonZlib) {
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(11);
    std::string input;
    std::vector<uint32_t> ours;
    for (size_t length : {1u, 2u, 5u, 16u, 333u, 5000u}) {
        std::string data(length, '\0');
        for (auto& c : data)
            c = static_cast<char>(random());
        input += ToHex(data.data(), data.size()) + "\n";
        Hash hash;
        // Feeding the data in two calls shows that the value carries over: 5 bytes go in as 2 and
        // 3, and a single byte as 0 and 1.
        hash.Calculate(data.data(), static_cast<unsigned int>(length / 2));
        ours.push_back(hash.Calculate(data.data() + length / 2,
                                      static_cast<unsigned int>(length - length / 2)));
    }
    std::istringstream expected(
        RunPython("import sys, zlib\n"
                  "for line in sys.stdin:\n"
                  "    print(zlib.crc32(bytes.fromhex(line)) ^ 0xFFFFFFFF)\n",
                  input));
    for (uint32_t value : ours) {
        // If Python printed too few lines, the oracle stays 0 and the comparison fails unless the
        // hash is itself 0.
        uint32_t oracle = 0;
        expected >> oracle;
        EXPECT_EQ(value, oracle);
    }
}

// Id formations: numbers as 4 little-endian bytes, text as 4 little-endian bytes per
// character, continuing one running value.
TEST(Hash, NumbersAndTextFeedLittleEndianWords) {
    struct Case {
        std::wstring text;
        std::vector<uint32_t> numbers;
    };
    std::wstring longText;
    for (int i = 0; i < 150; ++i)
        longText += static_cast<wchar_t>(L'A' + i % 26);
    const std::vector<Case> cases = {
        {L"", {0}},
        {L"", {0xFFFFFFFFu, 1, 0x12345678u}},
        {L"Station 1", {}},
        {L"Loc\u00e9\u4e2d\U0001F600", {42}},
        {longText, {7, 0x80000000u}},
    };
    std::string input;
    std::vector<uint32_t> ours;
    for (const Case& c : cases) {
        Hash hash;
        hash.AddText(c.text);
        // Each case takes two lines, a count and then its values. The script skips the count,
        // which keeps the line of an empty list from being blank.
        input += std::to_string(c.text.size());
        for (wchar_t ch : c.text)
            input.append(1, ' ').append(std::to_string(static_cast<uint32_t>(ch)));
        input.append(1, '\n').append(std::to_string(c.numbers.size()));
        for (uint32_t n : c.numbers) {
            hash.AddUInt32(n);
            input.append(1, ' ').append(std::to_string(n));
        }
        input += "\n";
        ours.push_back(hash.GetFinalHashValue());
    }
    std::istringstream expected(
        RunPython("import sys, struct, zlib\n"
                  "lines = sys.stdin.read().split('\\n')\n"
                  "for i in range(0, len(lines) - 1, 2):\n"
                  "    chars = [int(v) for v in lines[i].split()[1:]]\n"
                  "    numbers = [int(v) for v in lines[i + 1].split()[1:]]\n"
                  "    data = struct.pack('<%dI' % len(chars), *chars)\n"
                  "    data += struct.pack('<%dI' % len(numbers), *numbers)\n"
                  "    print(zlib.crc32(data) ^ 0xFFFFFFFF)\n",
                  input));
    for (size_t i = 0; i < ours.size(); ++i) {
        uint32_t oracle = 0;
        expected >> oracle;
        EXPECT_EQ(ours[i], oracle) << "case " << i;
    }
}

TEST(Hash, ReflectReversesTheLowBits) {
    struct Case {
        unsigned int value;
        char bits;
        unsigned int reflected;
    };
    for (const Case& c : std::vector<Case>{{0x1, 1, 0x1},
                                           {0x1, 8, 0x80},
                                           {0x3, 4, 0xC},
                                           {0xFFFFFFFFu, 4, 0xF},
                                           {0xABCD, 0, 0},
                                           {0x12345678u, 32, 0x1E6A2C48u},
                                           {0x80000001u, 32, 0x80000001u},
                                           {0x1F0, 8, 0x0F}})
        EXPECT_EQ(Hash::Reflect(c.value, c.bits), c.reflected)
            << std::hex << c.value << " " << int(c.bits);

    // The aid it is for: the MSB-first table of 0x04C11DB7, reflected, is the standard one.
    for (unsigned int n = 0; n < 256; ++n) {
        // For n = 1 the register starts at 0x80000000, the eight steps leave 0x690CE0EE, and
        // reflecting that gives 0x77073096, the standard table's entry 1.
        unsigned int crc = Hash::Reflect(n, 8) << 24;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        ASSERT_EQ(Hash::Reflect(crc, 32), CRC32::W32_TABLE[n]) << n;
    }
}

TEST(HashDeathTest, ReflectBeyondThirtyTwoBitsStops) {
    // 32 is the widest count accepted, as the cases above show; 33 must end the process with the
    // condition's text on stderr.
    EXPECT_DEATH(Hash::Reflect(1, 33), "bits <= 32");
}

} // namespace

} // namespace Hash_test
