#include "CRC32.h"
#include "PythonOracle.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

using quelm::test::RunPython;
using quelm::test::ToHex;

namespace {

std::vector<unsigned char> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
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
    crc.Update(nullptr, 0);
    EXPECT_EQ(crc.m_crc, 0x340BC6D9u);
}

// Lengths around the 8-byte words and the 3 x 4096-byte lanes, fed whole and in random
// pieces, against Python's zlib.
TEST(CRC32, MatchesZlibForAnyLengthAndSplit) {
    const std::vector<size_t> lengths = {0,     1,     7,     8,     9,     63,    4095,
                                         12287, 12288, 12289, 24583, 40000, 100003};
    std::mt19937 random(7);
    std::string input;
    std::vector<uint32_t> whole, pieces;
    for (size_t i = 0; i < lengths.size(); ++i) {
        const auto data = RandomBytes(lengths[i], static_cast<uint32_t>(i + 1));
        input += ToHex(data.data(), data.size()) + "\n";

        CRC32 one;
        one.Update(data.data(), data.size());
        whole.push_back(one.m_crc);

        CRC32 split;
        size_t at = 0;
        while (at < data.size()) {
            const size_t n = std::min<size_t>(data.size() - at, random() % 9000);
            split.Update(data.data() + at, n);
            at += n;
        }
        pieces.push_back(split.m_crc);
    }
    std::istringstream expected(RunPython("import sys, zlib\n"
                                          "for line in sys.stdin:\n"
                                          "    data = bytes.fromhex(line.strip())\n"
                                          "    print(zlib.crc32(data) ^ 0xFFFFFFFF)\n",
                                          input));
    for (size_t i = 0; i < lengths.size(); ++i) {
        uint32_t value = 0;
        expected >> value;
        EXPECT_EQ(whole[i], value) << "length " << lengths[i];
        EXPECT_EQ(pieces[i], value) << "length " << lengths[i];
    }
}

} // namespace
