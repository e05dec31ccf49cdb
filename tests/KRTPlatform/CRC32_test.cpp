/*
 * Checks the running CRC-32 value that CRC32 keeps in m_crc, with and without copying, against
 * zlib's table and Python's zlib. m_crc starts at 0xFFFFFFFF and is never complemented at the end,
 * so each expected value is the usual CRC-32 with all bits flipped. Inputs come from fixed seeds,
 * Python answers for a whole batch at once, and the two large tests then replay that batch through
 * each method HasMethod reports.
 */
#include "CRC32.h"
#include "PythonOracle.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace CRC32_test {

using quelm::test::RunPython;
using quelm::test::ToHex;

namespace {

// Takes the low byte of each 32-bit draw. std::mt19937 gives the same sequence everywhere, so a
// failing length can be reproduced from its seed.
std::vector<unsigned char> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// Keeps only the methods HasMethod accepts, so a loop over the result never asks for one that is
// not on offer here.
std::vector<CRC32::Method> AvailableMethods() {
    std::vector<CRC32::Method> methods;
    for (const CRC32::Method method : {CRC32::Method::Tables, CRC32::Method::CarrylessMultiply,
                                       CRC32::Method::WideCarrylessMultiply})
        if (CRC32::HasMethod(method))
            methods.push_back(method);
    return methods;
}

// Random inputs of the given lengths and the running values Python's zlib gives for them.
struct ZlibCases {
    // inputs[i] and values[i] belong together, in the order of the lengths given.
    std::vector<std::vector<unsigned char>> inputs;
    std::vector<uint32_t> values;
};

// Sends one line of hex per input through a single Python run and reads one decimal number back
// per line. Input i uses seed firstSeed + i. Length 0 becomes a blank line, for which Python
// prints 0 ^ 0xFFFFFFFF = 4294967295, the value a new CRC32 starts with.
ZlibCases MakeZlibCases(const std::vector<size_t>& lengths, uint32_t firstSeed) {
    ZlibCases cases;
    std::string input;
    for (size_t i = 0; i < lengths.size(); ++i) {
        cases.inputs.push_back(RandomBytes(lengths[i], firstSeed + static_cast<uint32_t>(i)));
        input += ToHex(cases.inputs.back().data(), cases.inputs.back().size()) + "\n";
    }
    std::istringstream expected(RunPython("import sys, zlib\n"
                                          "for line in sys.stdin:\n"
                                          "    data = bytes.fromhex(line.strip())\n"
                                          "    print(zlib.crc32(data) ^ 0xFFFFFFFF)\n",
                                          input));
    for (size_t i = 0; i < lengths.size(); ++i) {
        // If Python printed too few lines the value stays 0, and the comparison with the computed
        // value fails instead of reading an uninitialised number.
        uint32_t value = 0;
        expected >> value;
        cases.values.push_back(value);
    }
    return cases;
}

TEST(CRC32, TableIsTheStandardOne) {
    const z_crc_t* standard = get_crc_table();
    for (size_t i = 0; i < 256; ++i)
        ASSERT_EQ(CRC32::W32_TABLE[i], standard[i]) << i;
    EXPECT_EQ(CRC32::CRC32_NEGL, 0xFFFFFFFFu);
    EXPECT_EQ(CRC32().m_crc, 0xFFFFFFFFu);
}

TEST(CRC32, CheckValueIsTheComplementOfTheStandardOne) {
    CRC32 crc;
    crc.Update(reinterpret_cast<const unsigned char*>("123456789"), 9);
    EXPECT_EQ(crc.m_crc, 0x340BC6D9u);
    // A null pointer with length 0 must be accepted and leave the value as it was.
    crc.Update(nullptr, 0);
    EXPECT_EQ(crc.m_crc, 0x340BC6D9u);
}

// Lengths around the 8-byte words, the 3 x 4096-byte lanes and the 64-byte folds, fed
// whole, in random pieces and from an odd address, by either method, against Python's zlib.
TEST(CRC32, MatchesZlibForAnyLengthAndSplit) {
    const std::vector<size_t> lengths = {0,    1,     7,     8,     9,     63,    64,    255,
                                         256,  257,   271,   272,   319,   320,   321,   1000,
                                         4095, 12287, 12288, 12289, 24583, 40000, 100003};
    const std::vector<CRC32::Method> methods = AvailableMethods();
    std::mt19937 random(7);
    const ZlibCases cases = MakeZlibCases(lengths, 1);
    for (size_t i = 0; i < lengths.size(); ++i) {
        const uint32_t value = cases.values[i];
        const std::vector<unsigned char>& data = cases.inputs[i];
        // The extra byte lets the data start one past the vector's aligned storage, and keeps the
        // start address valid for length 0 too.
        std::vector<unsigned char> shifted(data.size() + 1);
        std::copy(data.begin(), data.end(), shifted.begin() + 1);
        for (const CRC32::Method method : methods) {
            const int m = static_cast<int>(method);
            CRC32 one;
            one.Update(data.data(), data.size(), method);
            EXPECT_EQ(one.m_crc, value) << "length " << lengths[i] << " method " << m;

            CRC32 odd;
            odd.Update(shifted.data() + 1, data.size(), method);
            EXPECT_EQ(odd.m_crc, value) << "length " << lengths[i] << " method " << m;

            CRC32 split;
            size_t at = 0;
            while (at < data.size()) {
                // A piece may be empty, since the remainder can be 0, so empty updates in
                // mid-stream are covered as well. At 8999 bytes or fewer no piece spans 3 x 4096 =
                // 12288 bytes, so only the whole feeds above reach that length in one call.
                const size_t n = std::min<size_t>(data.size() - at, random() % 9000);
                split.Update(data.data() + at, n, method);
                at += n;
            }
            EXPECT_EQ(split.m_crc, value) << "length " << lengths[i] << " method " << m;
        }
    }
}

// Hashing while copying: the same value as zlib, the copy exact and nothing written outside
// it, whatever the destination's alignment, around the lengths where the copy starts to
// stream (16 KiB) and the 256-byte folds, whole or in random pieces, by each method.
TEST(CRC32, UpdateAndCopyHashesAndCopiesExactly) {
    const std::vector<size_t> lengths = {0,     1,     255, 16383, 16384, 16385, 16384 + 63 + 256,
                                         16700, 100003};
    // Distances from a 64-byte boundary: on it, on 16-byte steps (16, 48), and off them by one (1,
    // 15, 33, 63).
    const std::vector<size_t> offsets = {0, 1, 15, 16, 33, 48, 63};
    const std::vector<CRC32::Method> methods = AvailableMethods();
    std::mt19937 random(11);
    const ZlibCases cases = MakeZlibCases(lengths, 100);
    constexpr unsigned char kGuard = 0xA5;
    for (size_t i = 0; i < lengths.size(); ++i) {
        const uint32_t value = cases.values[i];
        const std::vector<unsigned char>& data = cases.inputs[i];
        for (const CRC32::Method method : methods)
            for (const size_t offset : offsets)
                for (const bool pieces : {false, true}) {
                    // 64-byte aligned storage, the copy placed offset bytes in, guards around.
                    std::vector<unsigned char> storage(data.size() + 256, kGuard);
                    // Bytes to skip to reach the next 64-byte boundary. An address that is 16 past
                    // a boundary gives 64 - 16 = 48; one already on it gives 64, which the outer
                    // mask turns into 0. base and offset are at most 63 each, so of the 256 spare
                    // bytes at least 130 remain behind the copy.
                    const size_t base =
                        (64 - (reinterpret_cast<uintptr_t>(storage.data()) & 63)) & 63;
                    unsigned char* to = storage.data() + base + offset;
                    CRC32 crc;
                    // For length 0 the body never runs, and the checks below expect the starting
                    // value and untouched guards.
                    for (size_t at = 0; at < data.size();) {
                        // The 1 + keeps each piece non-empty. Pieces reach 20000 bytes, so they
                        // fall on both sides of the 16384-byte streaming limit within one message,
                        // and later pieces start at arbitrary alignments.
                        const size_t n =
                            pieces ? std::min<size_t>(data.size() - at, 1 + random() % 20000)
                                   : data.size();
                        crc.UpdateAndCopy(to + at, data.data() + at, n, method);
                        at += n;
                    }
                    const std::string where = "length " + std::to_string(data.size()) + " method " +
                                              std::to_string(static_cast<int>(method)) +
                                              " offset " + std::to_string(offset) +
                                              (pieces ? " in pieces" : "");
                    EXPECT_EQ(crc.m_crc, value) << where;
                    EXPECT_TRUE(std::equal(data.begin(), data.end(), to)) << where;
                    // Everything before the copy must still hold the guard byte. With base and
                    // offset both 0 this range is empty and passes.
                    EXPECT_TRUE(std::all_of(storage.data(), to, [](unsigned char b) {
                        return b == kGuard;
                    })) << where;
                    EXPECT_TRUE(std::all_of(to + data.size(), storage.data() + storage.size(),
                                            [](unsigned char b) { return b == kGuard; }))
                        << where;
                }
    }
}

} // namespace

} // namespace CRC32_test
