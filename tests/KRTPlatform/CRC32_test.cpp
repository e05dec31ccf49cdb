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

// Lengths around the 8-byte words, the 3 x 4096-byte lanes and the 64-byte folds, fed
// whole, in random pieces and from an odd address, by either method, against Python's zlib.
TEST(CRC32, MatchesZlibForAnyLengthAndSplit) {
    const std::vector<size_t> lengths = {0,    1,     7,     8,     9,     63,    64,    255,
                                         256,  257,   271,   272,   319,   320,   321,   1000,
                                         4095, 12287, 12288, 12289, 24583, 40000, 100003};
    std::vector<CRC32::Method> methods;
    for (const CRC32::Method method : {CRC32::Method::Tables, CRC32::Method::CarrylessMultiply,
                                       CRC32::Method::WideCarrylessMultiply})
        if (CRC32::HasMethod(method))
            methods.push_back(method);
    std::mt19937 random(7);
    std::string input;
    std::vector<std::vector<unsigned char>> inputs;
    for (size_t i = 0; i < lengths.size(); ++i) {
        inputs.push_back(RandomBytes(lengths[i], static_cast<uint32_t>(i + 1)));
        input += ToHex(inputs.back().data(), inputs.back().size()) + "\n";
    }
    std::istringstream expected(RunPython("import sys, zlib\n"
                                          "for line in sys.stdin:\n"
                                          "    data = bytes.fromhex(line.strip())\n"
                                          "    print(zlib.crc32(data) ^ 0xFFFFFFFF)\n",
                                          input));
    for (size_t i = 0; i < lengths.size(); ++i) {
        uint32_t value = 0;
        expected >> value;
        const std::vector<unsigned char>& data = inputs[i];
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
                const size_t n = std::min<size_t>(data.size() - at, random() % 9000);
                split.Update(data.data() + at, n, method);
                at += n;
            }
            EXPECT_EQ(split.m_crc, value) << "length " << lengths[i] << " method " << m;
        }
    }
}

} // namespace

} // namespace CRC32_test
