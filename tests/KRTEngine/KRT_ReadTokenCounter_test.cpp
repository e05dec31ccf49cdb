// Counting package records while a package arrives in blocks: a package of the package
// writer (tools/krtpack), its records counted by Python's struct, delivered in blocks of
// every size from one byte to the whole file.
#include "import/KRT_ReadTokenCounter.h"

#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <string>

namespace KRT_ReadTokenCounter_test {

namespace {

struct Package {
    std::string bytes;
    int records = 0;
};

// every_kind_scene with a large archive (payloads far beyond any block), and records
// without payload in the middle and at the end, just before the trailer.
Package WriterPackage() {
    const std::string output = quelm::test::RunPython(
        "import struct, sys\n"
        "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
        "from kpack import samples\n"
        "from kpack.package import build_package\n"
        "d = samples.every_kind_scene()\n"
        "d['records'].insert(3, {'kind': 'COLOR_F', 'id': 9001, 'payload': ''})\n"
        "d['records'].append({'kind': 'ARCHIVE', 'id': 9002, 'name': 'big.bin',\n"
        "                     'data': bytes(i % 253 for i in range(300000))})\n"
        "d['records'].append({'kind': 'COLOR_F', 'id': 9003, 'payload': ''})\n"
        "data = build_package(d, False)\n"
        "at, count = 24, 0\n"
        "while at < len(data) - 4:\n"
        "    (size,) = struct.unpack_from('<I', data, at + 10)\n"
        "    at += 14 + size\n"
        "    count += 1\n"
        "assert at == len(data) - 4\n"
        "sys.stdout.write('%d %s' % (count, data.hex()))\n");
    const size_t blank = output.find(' ');
    return {quelm::test::FromHex(output.substr(blank + 1)), std::stoi(output.substr(0, blank))};
}

int CountInBlocks(KRT_ReadTokenCounter& counter, const std::string& bytes, size_t block) {
    int total = 0;
    for (size_t at = 0; at < bytes.size(); at += block) {
        const size_t n = std::min(block, bytes.size() - at);
        total += counter.Count(reinterpret_cast<const unsigned char*>(bytes.data()) + at, n, at == 0);
    }
    return total;
}

TEST(ReadTokenCounterTest, CountsEachRecordOnceWhateverTheBlocks) {
    const Package package = WriterPackage();
    ASSERT_GT(package.records, 10);
    ASSERT_GT(package.bytes.size(), 300000u);
    KRT_ReadTokenCounter counter;
    for (size_t block : {size_t{1}, size_t{7}, size_t{10}, size_t{13}, size_t{14}, size_t{15},
                         size_t{20}, size_t{24}, size_t{25}, size_t{100}, size_t{20480},
                         size_t{20481}, size_t{102400}, size_t{299999}, package.bytes.size()})
        EXPECT_EQ(CountInBlocks(counter, package.bytes, block), package.records) << "blocks of " << block;
}

TEST(ReadTokenCounterTest, FirstBlockStartsAgain) {
    const Package package = WriterPackage();
    KRT_ReadTokenCounter counter;
    // Half a package, then a whole one: the second counts from its own start.
    const std::string half = package.bytes.substr(0, package.bytes.size() / 2 + 5);
    CountInBlocks(counter, half, 1000);
    EXPECT_EQ(CountInBlocks(counter, package.bytes, 1000), package.records);
}

TEST(ReadTokenCounterTest, HeaderAndShortBlocksCountNothing) {
    KRT_ReadTokenCounter counter;
    const unsigned char zeros[64] = {};
    EXPECT_EQ(counter.Count(zeros, 24, true), 0);
    EXPECT_EQ(counter.Count(nullptr, 0, false), 0);
    EXPECT_EQ(counter.Count(zeros, 14, false), 0); // a whole header, but nothing after it yet
    EXPECT_EQ(counter.Count(zeros, 1, false), 1);  // now it counts: payload size 0
    // Headers claiming 4 GiB payloads swallow every later byte without counting it.
    unsigned char huge[15] = {};
    huge[10] = huge[11] = huge[12] = huge[13] = 0xFF;
    EXPECT_EQ(counter.Count(huge, sizeof huge, false), 1);
    EXPECT_EQ(counter.Count(zeros, sizeof zeros, false), 0);
}

} // namespace

} // namespace KRT_ReadTokenCounter_test
