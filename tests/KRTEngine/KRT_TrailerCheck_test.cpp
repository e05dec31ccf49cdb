#include "import/KRT_TrailerCheck.h"

#include "PythonOracle.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace KRT_TrailerCheck_test {

using quelm::test::FromHex;
using quelm::test::RunPython;

namespace {

// A file of size - 4 bytes and the trailer Python's zlib gives them.
std::string PackageBytes(size_t size) {
    return FromHex(
        RunPython("import struct, sys, zlib\n"
                  "body = bytes((i * 131 + (i >> 9)) & 255 for i in range(" +
                  std::to_string(size - 4) +
                  "))\n"
                  "sys.stdout.write((body + struct.pack('<I', zlib.crc32(body))).hex())\n"));
}

class KRT_TrailerCheckTest : public ::testing::Test {
protected:
    // The file opened for reading; closed with the fixture.
    int Open(const std::string& bytes) {
        Close();
        const std::filesystem::path path = m_folder.path() / "file.krt";
        std::ofstream(path, std::ios::binary) << bytes;
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        return m_fd;
    }
    void Close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    ~KRT_TrailerCheckTest() override { Close(); }

    quelm::test::TempDir m_folder;
    int m_fd = -1;
};

// Slices of 1000 bytes over up to 4 threads: a changed byte anywhere, on either side of a
// slice boundary or in the trailer, is found.
TEST_F(KRT_TrailerCheckTest, SlicesOnSeveralThreadsJoinToTheWholeFilesChecksum) {
    const KRT_TrailerCheck check(1000, 4);
    const std::string good = PackageBytes(10004);
    EXPECT_EQ(check.ThreadCount(good.size()),
              std::min(4u, std::max(std::thread::hardware_concurrency(), 1u)));
    ASSERT_GE(Open(good), 0);
    EXPECT_TRUE(check.Matches(m_fd, good.size()));
    // The file position is where it was.
    EXPECT_EQ(::lseek(m_fd, 0, SEEK_CUR), 0);

    for (const size_t at : {size_t{0}, size_t{999}, size_t{1000}, size_t{5555}, size_t{9999},
                            size_t{10000}, size_t{10003}}) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x10);
        ASSERT_GE(Open(bad), 0);
        EXPECT_FALSE(check.Matches(m_fd, bad.size())) << at;
    }
}

TEST_F(KRT_TrailerCheckTest, SizesAroundTheSlicesAndTheReadingPieces) {
    for (const size_t size : {size_t{4}, size_t{5}, size_t{1004}, size_t{1005}, size_t{262148},
                              size_t{262149}, size_t{600000}}) {
        const std::string good = PackageBytes(size);
        ASSERT_GE(Open(good), 0);
        EXPECT_TRUE(KRT_TrailerCheck(1000, 3).Matches(m_fd, size)) << size;
        EXPECT_TRUE(KRT_TrailerCheck().Matches(m_fd, size)) << size;
    }
}

// A file that yields fewer bytes than the size it is checked at does not match, nor does one
// of fewer than 4 bytes.
TEST_F(KRT_TrailerCheckTest, AFileShorterThanItsSizeDoesNotMatch) {
    const std::string good = PackageBytes(5004);
    ASSERT_GE(Open(good.substr(0, 2500)), 0);
    EXPECT_FALSE(KRT_TrailerCheck(1000, 4).Matches(m_fd, good.size()));
    ASSERT_GE(Open(good), 0);
    EXPECT_FALSE(KRT_TrailerCheck(1000, 4).Matches(m_fd, good.size() + 1));
    EXPECT_FALSE(KRT_TrailerCheck().Matches(m_fd, 3));
    EXPECT_FALSE(KRT_TrailerCheck().Matches(-1, good.size()));
}

} // namespace

} // namespace KRT_TrailerCheck_test
