/*
 * Checks a compressed block stream in both directions, with Python's zlib as an independent reader
 * and writer. A block is an 8-byte header, holding its total size and its original size as
 * little-endian 32-bit numbers, then a payload that is raw when its length equals the original
 * size and zlib data otherwise. Writing stages bytes inside the object, cuts blocks of at most
 * 204800 original bytes and needs a flush for the rest. Reading decodes whole blocks and keeps
 * what the caller has not yet taken, until later reads use it or Clear drops it.
 */
#include "CRC32.h"
#include "KRTZipData.h"
#include "PythonOracle.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace KRTZipData_test {

using quelm::test::FromHex;
using quelm::test::RunPython;
using quelm::test::TempDir;

namespace {

// Python helpers that write blocks independently of our writer.
const char* const PY_BLOCKS =
    "import sys, struct, zlib, random\n"
    "def raw(data):\n"
    "    return struct.pack('<II', len(data) + 8, len(data)) + data\n"
    "def zipped(data):\n"
    "    payload = zlib.compress(data, 1)\n"
    "    return struct.pack('<II', len(payload) + 8, len(data)) + payload\n"
    "def text(rnd, n):\n"
    "    words = [b'scene', b'node', b'camera', b'light', b'\\x00\\x01']\n"
    "    out = bytearray()\n"
    "    while len(out) < n:\n"
    "        out += rnd.choice(words) + bytes([rnd.randrange(256)])\n"
    "    return bytes(out[:n])\n";

// Decodes a block stream preceded by its length and followed by the expected data; prints
// each block's original size and kind, whether the data matched and the file's CRC-32.
const char* const PY_DECODE = "import sys, struct, zlib\n"
                              "raw = sys.stdin.buffer.read()\n"
                              "nl = raw.index(b'\\n')\n"
                              "size = int(raw[:nl])\n"
                              "stream = raw[nl + 1:nl + 1 + size]\n"
                              "expected = raw[nl + 1 + size:]\n"
                              "out, at = bytearray(), 0\n"
                              "while at < len(stream):\n"
                              "    block, original = struct.unpack_from('<II', stream, at)\n"
                              "    payload = stream[at + 8:at + block]\n"
                              "    assert len(payload) == block - 8\n"
                              "    kind = 'raw' if len(payload) == original else 'zip'\n"
                              "    piece = payload if kind == 'raw' else zlib.decompress(payload)\n"
                              "    assert len(piece) == original\n"
                              "    out += piece\n"
                              "    print(original, kind)\n"
                              "    at += block\n"
                              "print('equal' if bytes(out) == expected else 'different')\n"
                              "print(zlib.crc32(stream))\n";

// One KRTZipData serves a whole test, so decoded leftovers carry over from one file to the next
// unless the test calls Clear. Descriptors are collected as they are opened and closed together at
// the end.
class KRTZipDataTest : public ::testing::Test {
protected:
    ~KRTZipDataTest() override {
        for (int fd : m_fds)
            ::close(fd);
    }

    std::string PathOf(const std::string& name) const { return (m_dir.path() / name).string(); }

    int OpenWith(const std::string& name, const std::string& bytes) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is opened for reading. An existing file of that name is replaced, so
        // loops can reuse a name.
        std::ofstream(PathOf(name), std::ios::binary) << bytes;
        return Open(name);
    }

    int Open(const std::string& name) {
        const int fd = ::open(PathOf(name).c_str(), O_RDONLY);
        // The ASSERT macros need a function returning void, so a failed open is only recorded here
        // and -1 still reaches the caller.
        EXPECT_GE(fd, 0);
        m_fds.push_back(fd);
        return fd;
    }

    int Create(const std::string& name) {
        const int fd = ::open(PathOf(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        m_fds.push_back(fd);
        return fd;
    }

    std::string Contents(const std::string& name) const {
        // Opening at the end makes tellg return the file's size, which sizes the buffer for a
        // single read.
        std::ifstream in(PathOf(name), std::ios::binary | std::ios::ate);
        std::string bytes(static_cast<size_t>(in.tellg()), '\0');
        in.seekg(0).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    KRTZipData m_zip;
    TempDir m_dir;
    std::vector<int> m_fds;
};

TEST_F(KRTZipDataTest, StreamsWrittenByPythonReadInAnyPortions) {
    // The script prints the stream and the plain data as two lines of hex, so binary bytes pass
    // through text output unharmed. The parts mix zipped and raw blocks, from 204800 bytes down to
    // a single one.
    const std::string lines =
        RunPython(std::string(PY_BLOCKS) +
                  "rnd = random.Random(1)\n"
                  "parts = [(text(rnd, 204800), zipped), (rnd.randbytes(1000), raw),\n"
                  "         (rnd.randbytes(15), raw), (text(rnd, 150000), zipped),\n"
                  "         (text(rnd, 300), zipped), (b'z', raw)]\n"
                  "print(b''.join(f(d) for d, f in parts).hex())\n"
                  "print(b''.join(d for d, f in parts).hex())\n");
    std::istringstream in(lines);
    std::string streamHex, dataHex;
    in >> streamHex >> dataHex;
    const std::string data = FromHex(dataHex);
    ASSERT_EQ(data.size(), 204800u + 1000 + 15 + 150000 + 300 + 1);

    // With portions of 65536, three reads take 196608 bytes of the first block. The fourth takes
    // its last 8192, the raw blocks of 1000 and 15, and 56329 bytes of the next zipped block. The
    // last portion size asks for all six blocks in one call.
    for (size_t portion : {size_t{1}, size_t{4}, size_t{65536}, data.size()}) {
        SCOPED_TRACE(portion);
        m_zip.Clear();
        const int fd = OpenWith("py.krz", FromHex(streamHex));
        std::string got(data.size(), '\0');
        for (size_t at = 0; at < data.size(); at += portion) {
            // The final portion is shortened to what remains: 356116 bytes are five portions of
            // 65536 and one of 28436.
            const auto n = static_cast<unsigned int>(std::min(portion, data.size() - at));
            ASSERT_TRUE(m_zip.GetUnzipData(fd, got.data() + at, n)) << "at " << at;
        }
        EXPECT_EQ(got, data);
        EXPECT_EQ(m_zip.GetLeft(), 0u);
        // The stream ends exactly at a block boundary.
        char one = 0;
        EXPECT_FALSE(m_zip.GetUnzipData(fd, &one, 1));
    }
}

// One read of a whole 64 MiB stream: the decoded buffer must grow in proportion, not by
// one copy of everything so far per block (that took minutes).
TEST_F(KRTZipDataTest, LargeStreamReadInOneCall) {
    // This is 67108864 bytes. Six block sizes repeat, 666874 bytes a round, so 100 rounds and
    // three more blocks fill it, the last one cut to 114264 bytes.
    constexpr unsigned int kSize = 64u << 20;
    // Blocks of mixed sizes, zipped text and raw noise, each text block led by its number;
    // the script reads the stream's path, the plain copy's path and the size.
    RunPython(std::string(PY_BLOCKS) +
                  "stream_path, plain_path, total = sys.stdin.read().split('\\n')\n"
                  "rnd = random.Random(11)\n"
                  "lines = b''.join(b'node%d pos %d;' % (i % 251, i * 37 % 1009)\n"
                  "                 for i in range(20000))\n"
                  "noise = rnd.randbytes(1 << 20)\n"
                  "sizes = [204800, 102400, 150001, 4096, 777, 204800]\n"
                  "total, at, k = int(total), 0, 0\n"
                  "with open(stream_path, 'wb') as stream, open(plain_path, 'wb') as plain:\n"
                  "    while at < total:\n"
                  "        n = min(sizes[k % len(sizes)], total - at)\n"
                  "        if k % 3 == 2:\n"
                  "            start = k * 4099 % (len(noise) - n)\n"
                  "            piece, make = noise[start:start + n], raw\n"
                  "        else:\n"
                  "            start = k * 131 % (len(lines) - n)\n"
                  "            piece = (struct.pack('<I', k) + lines[start:start + n])[:n]\n"
                  "            make = zipped\n"
                  "        stream.write(make(piece))\n"
                  "        plain.write(piece)\n"
                  "        at, k = at + n, k + 1\n",
              PathOf("large.krz") + "\n" + PathOf("large.bin") + "\n" + std::to_string(kSize));
    const std::string expected = Contents("large.bin");
    // Makes sure the script wrote the full amount before the comparison below relies on it.
    ASSERT_EQ(expected.size(), kSize);

    const int fd = Open("large.krz");
    std::string got(kSize, '\0');
    ASSERT_TRUE(m_zip.GetUnzipData(fd, got.data(), kSize));
    EXPECT_TRUE(got == expected); // not EXPECT_EQ: no 64 MiB failure message
    EXPECT_EQ(m_zip.GetLeft(), 0u);
    char one = 0;
    EXPECT_FALSE(m_zip.GetUnzipData(fd, &one, 1));
}

TEST_F(KRTZipDataTest, StreamWrittenByUsIsDecodedByPython) {
    // A fixed seed gives the same noise on each run, so the block sizes and kinds expected below
    // stay the same.
    std::mt19937 random(9);
    std::string data;
    for (int i = 0; data.size() < 651000; ++i)
        data += "record " + std::to_string(i % 97) + " value " + std::to_string(i * 7 % 13) + ";";
    data.resize(651000);
    for (int i = 0; i < 250000; ++i)
        data.push_back(static_cast<char>(random()));
    data.append(300, '\0');
    // Appends of 1000, 150000, 500000, 250000 bytes, then 300 with a flush.
    const std::vector<size_t> pieces = {1000, 150000, 500000, 250000, 300};

    const int fd = Create("ours.krz");
    CRC32 crc;
    unsigned int total = 0;
    size_t at = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const bool last = i + 1 == pieces.size();
        // Both total and crc run on from call to call, so at the end they describe the whole file.
        // Only the last append asks for a flush.
        ASSERT_TRUE(m_zip.ZipData(fd, reinterpret_cast<const unsigned char*>(data.data()) + at,
                                  static_cast<unsigned int>(pieces[i]), &total, &crc, last));
        at += pieces[i];
    }
    ASSERT_EQ(at, data.size());
    EXPECT_EQ(m_zip.Flush(fd, &crc), 0u); // the flush above left nothing staged

    const std::string file = Contents("ours.krz");
    EXPECT_EQ(total, file.size());
    // PY_DECODE expects the stream's length on a line of its own, then the stream, then the plain
    // data to compare with.
    std::string input = std::to_string(file.size()) + "\n" + file + data;
    const std::string report = RunPython(PY_DECODE, input);
    // The first two appends make the block of 151000. The 500000 bytes give two full blocks and
    // leave 90400, which the first 114400 bytes of noise fill up to 204800. The other 135600 are
    // pure noise and stay raw, and the 300 zeros come out with the flush. The CRC covers headers
    // and payloads as written; m_crc lacks the final inversion that zlib's crc32 applies, hence
    // the XOR.
    EXPECT_EQ(report,
              "151000 zip\n204800 zip\n204800 zip\n204800 zip\n135600 raw\n300 zip\nequal\n" +
                  std::to_string(crc.m_crc ^ 0xFFFFFFFFu) + "\n");
}

// A single append longer than two blocks must be cut and also emptied by its own flush: 500000 is
// twice 204800 plus 90400.
TEST_F(KRTZipDataTest, FlushWithALongAppendWritesEverything) {
    std::string data;
    for (int i = 0; data.size() < 500000; ++i)
        data += std::to_string(i % 1000) + ",";
    data.resize(500000);
    const int fd = Create("flushed.krz");
    unsigned int total = 0;
    ASSERT_TRUE(m_zip.ZipData(fd, reinterpret_cast<const unsigned char*>(data.data()),
                              static_cast<unsigned int>(data.size()), &total, nullptr, true));
    EXPECT_EQ(m_zip.Flush(fd, nullptr), 0u);
    const std::string file = Contents("flushed.krz");
    EXPECT_EQ(total, file.size());
    const std::string report =
        RunPython(PY_DECODE, std::to_string(file.size()) + "\n" + file + data);
    // Keeps the report up to and including "equal" and its newline, 6 characters, and drops the
    // CRC line, since no CRC was passed in.
    EXPECT_EQ(report.substr(0, report.rfind("equal\n") + 6),
              "204800 zip\n204800 zip\n90400 zip\nequal\n");
}

TEST_F(KRTZipDataTest, SmallBlocksStayRawAndZerosCompress) {
    struct Case {
        size_t zeros;
        bool compressed;
    };
    // Zeros shrink very well, so what decides here is the size alone: 256 bytes stay raw and 257
    // are compressed.
    for (const Case& c : {Case{1, false}, Case{256, false}, Case{257, true}, Case{1000, true}}) {
        SCOPED_TRACE(c.zeros);
        const std::string name = "zeros" + std::to_string(c.zeros);
        const int fd = Create(name);
        const std::vector<unsigned char> zeros(c.zeros, 0);
        unsigned int total = 0;
        ASSERT_TRUE(m_zip.ZipData(fd, zeros.data(), static_cast<unsigned int>(zeros.size()), &total,
                                  nullptr, false));
        EXPECT_EQ(total, 0u); // below the block threshold: only staged
        // Flush returns the bytes it put in the file, header included: 256 raw zeros make 264.
        const unsigned int written = m_zip.Flush(fd, nullptr);
        const std::string file = Contents(name);
        EXPECT_EQ(written, file.size());
        const auto* header = reinterpret_cast<const unsigned char*>(file.data());
        EXPECT_EQ(KRTZipData::BlockSize(header), file.size());
        EXPECT_EQ(KRTZipData::OriginalSize(header), c.zeros);
        // Without the 8 header bytes the payload is as long as the original only when the block is
        // raw.
        EXPECT_EQ(file.size() - 8 != c.zeros, c.compressed);
        if (c.compressed) {
            // The header is skipped because zlib's data starts after it, and the empty end leaves
            // just the number in the output.
            EXPECT_EQ(
                RunPython("import sys, zlib\n"
                          "print(len(zlib.decompress(sys.stdin.buffer.read()[8:])), end='')\n",
                          file),
                std::to_string(c.zeros));
        }
    }
}

TEST_F(KRTZipDataTest, FlushingNothingWritesNothing) {
    const int fd = Create("empty");
    CRC32 crc;
    // Starting from 5 shows that the call adds to the total and does not reset it.
    unsigned int total = 5;
    EXPECT_EQ(m_zip.Flush(fd, &crc), 0u);
    EXPECT_TRUE(m_zip.ZipData(fd, nullptr, 0, &total, &crc, true));
    EXPECT_EQ(total, 5u);
    // The CRC must still hold its starting value, as no byte was written.
    EXPECT_EQ(crc.m_crc, CRC32::CRC32_NEGL);
    EXPECT_TRUE(Contents("empty").empty());
}

TEST_F(KRTZipDataTest, AFailedWriteIsReported) {
    const int fd = OpenWith("readonly.krz", ""); // opened for reading only
    const std::vector<unsigned char> data(1000, 'a');
    CRC32 crc;
    unsigned int total = 0;
    // The flush forces the write to happen in this call; without it, 1000 bytes would only be
    // staged. The total and the CRC must not count bytes that never reached the file.
    EXPECT_FALSE(m_zip.ZipData(fd, data.data(), 1000, &total, &crc, true));
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(crc.m_crc, CRC32::CRC32_NEGL);
}

TEST_F(KRTZipDataTest, PortionsCrossBlocksAndCountZeroIsHarmless) {
    std::string stream;
    for (const std::string& block : {std::string("ABCDEFGHIJKLMNO"), std::string("abcdefghij")}) {
        // A size field of 0xFFFFFFFF makes the header take its block size from the original size,
        // which suits a raw payload: 15 bytes give a block of 23.
        const auto made =
            KRTZipData::GetZipBlock(reinterpret_cast<const unsigned char*>(block.data()),
                                    static_cast<unsigned int>(block.size()),
                                    static_cast<unsigned int>(block.size()), 0xFFFFFFFFu);
        stream.append(reinterpret_cast<const char*>(made.get()), block.size() + 8);
    }
    const int fd = OpenWith("two.krz", stream);
    // The eleventh byte is never read into, so it stays zero and ends the string for the
    // comparisons.
    char got[11] = {};
    ASSERT_TRUE(m_zip.GetUnzipData(fd, got, 10));
    EXPECT_STREQ(got, "ABCDEFGHIJ");
    EXPECT_EQ(m_zip.GetLeft(), 5u);
    // This read takes the 5 bytes left from the first block and 5 of the 10 in the second, so 5
    // are left again.
    ASSERT_TRUE(m_zip.GetUnzipData(fd, got, 10));
    EXPECT_STREQ(got, "KLMNOabcde");
    EXPECT_EQ(m_zip.GetLeft(), 5u);
    // A count of zero succeeds even without a destination and leaves the decoded bytes alone.
    EXPECT_TRUE(m_zip.GetUnzipData(fd, nullptr, 0));
    EXPECT_EQ(m_zip.GetLeft(), 5u);
}

TEST_F(KRTZipDataTest, HostileBlocksAreRefusedAndClearRecovers) {
    // Each case is a sound raw block of 20 bytes followed by a bad one. The limits are 204800 for
    // both the payload and the original size, so a size word of 204809, which means 204801 bytes
    // after the header, is one too many. Size words from 1 to 8 leave no room for a payload.
    const std::string table = RunPython(
        std::string(PY_BLOCKS) +
        "def header(size, original):\n"
        "    return struct.pack('<II', size, original)\n"
        "packed = zlib.compress(b'x' * 500, 1)\n"
        "noisy = bytearray(zlib.compress(text(random.Random(2), 5000), 1))\n"
        "noisy[len(noisy) // 2] ^= 0x55\n"
        "noisy[len(noisy) // 2 + 1] ^= 0xAA\n"
        "cases = [('size word 0', header(0, 5) + b'12345'),\n"
        "         ('original size 0', header(13, 0) + b'12345'),\n"
        "         ('header cut short', b'\\x0d\\x00\\x00\\x00\\x05'),\n"
        "         ('original above limit', header(13, 204801) + b'12345'),\n"
        "         ('original 0xFFFFFFFF', header(13, 0xFFFFFFFF) + b'12345'),\n"
        "         ('payload above limit', header(204809, 100) + b'12345'),\n"
        "         ('raw block above limit', header(204809, 204801) + b'r' * 204801),\n"
        "         ('long payload above limit', header(204809, 100) + b'p' * 204801),\n"
        "         ('size word 0xFFFFFFFF', header(0xFFFFFFFF, 100) + b'12345'),\n"
        "         ('payload beyond file end', header(108, 50) + b'y' * 40),\n"
        "         ('inflates to fewer bytes', header(len(packed) + 8, 600) + packed),\n"
        "         ('inflates to more bytes', header(len(packed) + 8, 400) + packed),\n"
        "         ('corrupted zlib data', header(len(noisy) + 8, 5000) + bytes(noisy)),\n"
        "         ('truncated zlib data', header(len(noisy) // 2 + 8, 5000) + "
        "bytes(noisy[:len(noisy) // 2])),\n"
        "         ('not zlib at all', header(38, 60) + b'q' * 30)]\n"
        "cases += [('size word %d' % n, header(n, 5) + b'12345678') for n in range(1, 9)]\n"
        "for name, data in cases:\n"
        "    print(name + '|' + (raw(b'0123456789abcdefghij') + data).hex())\n");

    std::istringstream lines(table);
    std::string line;
    int cases = 0;
    while (std::getline(lines, line)) {
        const size_t bar = line.find('|');
        const std::string name = line.substr(0, bar);
        SCOPED_TRACE(name);
        ++cases;
        m_zip.Clear();
        const int fd = OpenWith("hostile.krz", FromHex(line.substr(bar + 1)));

        char got[32];
        ASSERT_TRUE(m_zip.GetUnzipData(fd, got, 10));
        // The fill shows whether the failing read stores anything in the caller's buffer.
        std::memset(got, '#', sizeof got);
        // Ten bytes are still decoded, so asking for 20 forces the bad block to be read. The call
        // must fail as a whole and not deliver the ten it could.
        EXPECT_FALSE(m_zip.GetUnzipData(fd, got, 20));
        EXPECT_EQ(std::string(got, 20), std::string(20, '#'));
        // The bytes decoded before stay until Clear.
        EXPECT_EQ(m_zip.GetLeft(), 10u);
        // The failed read used nothing up, so the second half of the sound block is still there.
        ASSERT_TRUE(m_zip.GetUnzipData(fd, got, 10));
        EXPECT_EQ(std::string(got, 10), "abcdefghij");
        m_zip.Clear();
        EXPECT_EQ(m_zip.GetLeft(), 0u);
    }
    // Fifteen named cases and eight size words. The count catches a script that printed too few
    // lines, which the loop alone would accept.
    EXPECT_EQ(cases, 23);

    // After Clear a sound stream reads normally again.
    const int fd = OpenWith(
        "sound.krz",
        FromHex(RunPython(std::string(PY_BLOCKS) + "print(zipped(b'hello ' * 100).hex())\n")));
    char hello[12] = {};
    // Taking 11 of the 600 decoded bytes is enough to show that the object works again.
    ASSERT_TRUE(m_zip.GetUnzipData(fd, hello, 11));
    EXPECT_STREQ(hello, "hello hello");
}

TEST(KRTZipDataHeader, IsWorthZippingNeedsMoreThan256BytesAndATenthGained) {
    struct Case {
        unsigned int compressed, original;
        bool worth;
    };
    // The tenth is measured on the compressed size: 1000 plus 100 is not below 1100, but 999 plus
    // its tenth is. In the last case that sum does not fit in 32 bits, and a wrapped result would
    // wrongly look smaller than the original.
    for (const Case& c :
         {Case{10, 256, false}, Case{10, 257, true}, Case{1000, 1100, false}, Case{999, 1100, true},
          Case{0, 300, true}, Case{300, 300, false}, Case{0xFFFFFFFFu, 0xFFFFFFFFu, false}}) {
        unsigned char header[8];
        for (int i = 0; i < 4; ++i) {
            // Writes the lowest byte first, whatever the host's byte order: 1100 is 0x044C and
            // becomes 4C 04 00 00.
            header[i] = static_cast<unsigned char>(c.compressed >> (8 * i));
            header[4 + i] = static_cast<unsigned char>(c.original >> (8 * i));
        }
        EXPECT_EQ(KRTZipData::IsWorthZipping(header), c.worth) << c.compressed << "/" << c.original;
    }
    // A missing header is simply not worth zipping, while the size readers stop the process on
    // one.
    EXPECT_FALSE(KRTZipData::IsWorthZipping(nullptr));
}

TEST(KRTZipDataHeader, ZipBlockHeaderFromSizeFieldOrOriginalSize) {
    const unsigned char payload[] = {1, 2, 3, 4, 5};
    // The fourth argument is the payload size for the header: 5 plus 8 gives a block size of 13,
    // independent of the original size of 1000.
    const auto compressed = KRTZipData::GetZipBlock(payload, 5, 1000, 5);
    EXPECT_EQ(KRTZipData::BlockSize(compressed.get()), 13u);
    EXPECT_EQ(KRTZipData::OriginalSize(compressed.get()), 1000u);
    EXPECT_EQ(std::memcmp(compressed.get() + 8, payload, 5), 0);

    // With 0xFFFFFFFF the original size stands in for it, again 5 plus 8.
    const auto raw = KRTZipData::GetZipBlock(payload, 5, 5, 0xFFFFFFFFu);
    const unsigned char expected[] = {13, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(raw.get(), expected, sizeof expected), 0);
}

TEST(KRTZipDataDeathTest, NullHeaderStops) {
    EXPECT_DEATH(KRTZipData::BlockSize(nullptr), "p");
    EXPECT_DEATH(KRTZipData::OriginalSize(nullptr), "p");
}

} // namespace

} // namespace KRTZipData_test
