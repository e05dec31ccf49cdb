/*
 * Writes a two-block stream made by Python to a temporary file and reads it back in portions that
 * ignore the block border. The reads continue one another, so each expected count follows from the
 * calls before it.
 */
#include "KRTPlatform.h"
#include "KRTZipData.h"
#include "PythonOracle.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace PlatformZip_test {

namespace {

using namespace KRTPlatform;

// A raw block of 15 bytes followed by a zlib block of 1000 bytes, made by Python.
const char* const STREAM_SCRIPT = R"(
import struct, sys, zlib
raw = bytes(range(15))
packed = bytes((i * 7) % 5 for i in range(1000))
deflated = zlib.compress(packed, 1)
out = struct.pack('<II', len(raw) + 8, len(raw)) + raw
out += struct.pack('<II', len(deflated) + 8, len(packed)) + deflated
sys.stdout.write(out.hex())
)";

TEST(PlatformZip, ReadZipFileDeliversDecodedPortions) {
    quelm::test::TempDir dir;
    const auto path = dir.path() / "stream.bin";
    std::ofstream(path, std::ios::binary)
        << quelm::test::FromHex(quelm::test::RunPython(STREAM_SCRIPT));

    KRTZipData zip;
    const int fd = OpenFile(path.wstring().c_str(), FILE_READ);
    ASSERT_GT(fd, 2);
    unsigned char portion[10] = {};
    ASSERT_EQ(ReadZipFile(fd, portion, 10), 10u);
    EXPECT_EQ(portion[9], 9);
    EXPECT_EQ(GetUnzipBufferLeft(), 5u);

    // Crosses the border: bytes 10 to 14 are left of the raw block, then the zlib block gives its
    // first five, 0, 2, 4, 1 and 3, which leaves 995 of 1000.
    ASSERT_EQ(ReadZipFile(fd, portion, 10), 10u);
    EXPECT_EQ(portion[4], 14);
    EXPECT_EQ(portion[5], 0);
    EXPECT_EQ(portion[6], 7 % 5);
    EXPECT_EQ(GetUnzipBufferLeft(), 995u);

    unsigned char rest[995];
    ASSERT_EQ(ReadZipFile(fd, rest, sizeof rest), sizeof rest);
    EXPECT_EQ(rest[994], (999 * 7) % 5);
    EXPECT_EQ(GetUnzipBufferLeft(), 0u);
    // The stream ends at a block boundary.
    EXPECT_EQ(ReadZipFile(fd, portion, 1), 0u);
    EXPECT_TRUE(CloseFile(fd));
}

} // namespace

} // namespace PlatformZip_test
