/*
 * Checks CSHA1 against known digests and Python's hashlib, through the order of calls it expects:
 * Update or HashFile any number of times, Final once, then ReportHash or GetHash. Reset makes a
 * finished object usable again, and an Update after Final without it ends the process. Random
 * messages are cut into pieces to show that the digest depends on the bytes and not on how they
 * were fed.
 */
#include "CSHA1.h"
#include "PythonOracle.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace CSHA1_test {

using quelm::test::RunPython;
using quelm::test::TempDir;
using quelm::test::ToHex;

namespace {

// ReportHash adds to the text already in a char buffer, so the buffer has to hold a terminated
// string before the call.
std::string HexDigest(const std::string& message) {
    CSHA1 sha;
    sha.Update(reinterpret_cast<const unsigned char*>(message.data()), message.size());
    sha.Final();
    char report[CSHA1::REPORT_BUFFER_SIZE] = "";
    sha.ReportHash(report, CSHA1::REPORT_HEX);
    return report;
}

// The text is arbitrary bytes, zeros and newlines included, so it needs hex or a binary stream to
// reach Python intact.
std::string RandomText(size_t n, std::mt19937& random) {
    std::string text(n, '\0');
    for (auto& c : text)
        c = static_cast<char>(random());
    return text;
}

// The second message is 56 bytes long; with the 9 bytes that padding needs at least, it no longer
// fits one 64-byte block. The million letters go in as a single Update.
TEST(CSHA1, StandardVectors) {
    EXPECT_EQ(HexDigest("abc"), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    EXPECT_EQ(HexDigest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983E441C3BD26EBAAE4AA1F95129E5E54670F1");
    EXPECT_EQ(HexDigest(std::string(1000000, 'a')), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
    EXPECT_EQ(HexDigest(""), "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");
}

// Lengths around the padding boundaries, fed in random pieces, against hashlib.
TEST(CSHA1, RandomDataInRandomPiecesMatchesHashlib) {
    std::mt19937 random(3);
    std::string input;
    std::vector<std::string> ours;
    CSHA1 sha;
    // Padding takes at least 9 bytes: 55 + 9 = 64 just fills one block and 56 needs a second, as
    // 119 + 9 = 128 fills two and 120 needs a third.
    for (size_t length : {1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 70001u}) {
        const std::string data = RandomText(length, random);
        input += ToHex(data.data(), data.size()) + "\n";
        sha.Reset();
        size_t at = 0;
        while (at < length) {
            // Pieces run from 0 to 149 bytes, so some are empty, some stay within a block and some
            // cross one or two block ends.
            const size_t n = std::min<size_t>(length - at, random() % 150);
            sha.Update(reinterpret_cast<const unsigned char*>(data.data()) + at, n);
            at += n;
        }
        sha.Final();
        std::string report;
        sha.ReportHash(report);
        ours.push_back(report);
    }
    std::istringstream expected(RunPython("import sys, hashlib\n"
                                          "for line in sys.stdin:\n"
                                          "    data = bytes.fromhex(line.strip())\n"
                                          "    print(hashlib.sha1(data).hexdigest().upper())\n",
                                          input));
    for (const std::string& digest : ours) {
        std::string oracle;
        expected >> oracle;
        EXPECT_EQ(digest, oracle);
    }
}

TEST(CSHA1, ReportTypesAndRawDigest) {
    CSHA1 sha;
    sha.Update(reinterpret_cast<const unsigned char*>("abc"), 3);
    sha.Final();

    // Eight more bytes than a report needs leave room for the seven characters of the prefix.
    char hex[8 + CSHA1::REPORT_BUFFER_SIZE] = "prefix:";
    sha.ReportHash(hex, 0);
    EXPECT_STREQ(hex, "prefix:A9993E364706816ABA3E25717850C26C9CD0D89D");

    // Reading the raw digest after a report must still give the same hash. ToHex writes lower
    // case, hence the different literal.
    unsigned char digest[CSHA1::DIGEST_SIZE];
    sha.GetHash(digest);
    EXPECT_EQ(ToHex(digest, sizeof digest), "a9993e364706816aba3e25717850c26c9cd0d89d");

    // Type 1 writes each byte in decimal with no padding or separator: A9 99 3E becomes 16915362.
    char decimal[CSHA1::REPORT_BUFFER_SIZE] = "";
    sha.ReportHash(decimal, 1);
    EXPECT_EQ(std::string(decimal),
              RunPython("import hashlib\n"
                        "print(''.join(str(b) for b in hashlib.sha1(b'abc').digest()), end='')\n"));

    // An unknown type replaces the earlier text with the message, where the known types append to
    // it.
    char unknown[CSHA1::REPORT_BUFFER_SIZE] = "kept?";
    sha.ReportHash(unknown, 2);
    EXPECT_STREQ(unknown, "Error: Unknown report type!");
    std::string text = "kept?";
    sha.ReportHash(text, 200);
    EXPECT_EQ(text, "Error: Unknown report type!");
}

TEST(CSHA1, ResetAfterFinalStartsAgain) {
    CSHA1 sha;
    sha.Update(reinterpret_cast<const unsigned char*>("xyz"), 3);
    sha.Final();
    sha.Reset();
    sha.Update(reinterpret_cast<const unsigned char*>("abc"), 3);
    sha.Final();
    std::string report;
    sha.ReportHash(report);
    EXPECT_EQ(report, "A9993E364706816ABA3E25717850C26C9CD0D89D");
}

TEST(CSHA1, HashFileFeedsTheWholeFileWithoutFinishing) {
    TempDir dir;
    std::mt19937 random(5);
    const std::string content = RandomText(20001, random); // more than two 8000-byte pieces
    const std::string path = (dir.path() / "data.bin").string();
    // The temporary stream closes at the end of this statement, so the whole content is on disk
    // before HashFile opens it.
    std::ofstream(path, std::ios::binary) << content;

    CSHA1 sha;
    ASSERT_TRUE(sha.HashFile(path.c_str()));
    // Had HashFile called Final, this Update would stop the process.
    sha.Update(reinterpret_cast<const unsigned char*>("tail"), 4); // not finished yet
    sha.Final();
    std::string report;
    sha.ReportHash(report);
    EXPECT_EQ(report, RunPython("import sys, hashlib\n"
                                "data = sys.stdin.buffer.read() + b'tail'\n"
                                "print(hashlib.sha1(data).hexdigest().upper(), end='')\n",
                                content));

    CSHA1 other;
    EXPECT_FALSE(other.HashFile(nullptr));
    EXPECT_FALSE(other.HashFile((dir.path() / "missing").string().c_str()));
    EXPECT_FALSE(other.HashFile(dir.str().c_str())); // a folder opens but cannot be read
}

TEST(CSHA1DeathTest, HashingAfterFinalWithoutResetStops) {
    CSHA1 sha;
    sha.Final();
    // The statement runs in a child process, and its error output must contain m_finalized, so
    // dying for another reason does not pass.
    EXPECT_DEATH(sha.Update(reinterpret_cast<const unsigned char*>("a"), 1), "m_finalized");
}

} // namespace

} // namespace CSHA1_test
