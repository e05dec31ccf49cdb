// Index files as a peer may serve them, imported by the controller's import worker from
// Python's http.server on 127.0.0.1: an index lists no more entries than a package can hold
// records, which is known from its header before any entry is read, and reading a large one
// takes a few bytes of memory an entry. The index files are written here with Python's
// struct and zlib, past what the package writer is meant for.
#include "HeapPeak.h"
#include "ImportCommandSupport.h"

#include "import/KrtObjectManager.h"

#include <gtest/gtest.h>

#include <string>

namespace KRTControllerIndexBounds_net_test {

namespace {

using namespace quelm::test::import_commands;

constexpr uint32_t kScene = 310;

class KRTControllerIndexBounds : public ImportCommandTest {
protected:
    // Serves name: a hashes-only ("KRAX") index of count distinct entries (the hashes 1 to
    // count, none cached), with its CRC-32 trailer.
    void ServeHashesOnlyIndex(const std::string& name, uint32_t count) {
        const std::string path = (m_root.path() / name).string();
        quelm::test::RunPython("import array, struct, sys, zlib\n"
                               "count = int(sys.stdin.read())\n"
                               "hashes = array.array('I', range(1, count + 1))\n"
                               "if sys.byteorder != 'little':\n"
                               "    hashes.byteswap()\n"
                               "body = b'KRAX' + struct.pack('<IIII', 0, 0, 0, count) + hashes.tobytes()\n"
                               "with open(r'" + path + "', 'wb') as f:\n"
                               "    f.write(body + struct.pack('<I', zlib.crc32(body)))\n",
                               std::to_string(count));
    }

    // Imports url on the import worker and waits until its entry has run.
    void Import(const std::wstring& url) {
        const int counted = m_downloads.Decreases();
        ASSERT_EQ(m_controller->ExecuteImportCommand(kPipe, m_station, kWindow, url, kScene), 1);
        ASSERT_TRUE(WaitForCountedEntries(counted + 1));
    }
};

// An index whose every entry is in the file, one more than the records of the largest
// package, is refused from its header: the import fails as a bad index (104, then 101 with
// its address), and the file is not read further.
TEST_F(KRTControllerIndexBounds, AnIndexListingMoreRecordsThanAPackageHoldsIsRefused) {
    const uint32_t count = KrtObjectManager::MAXIMUM_INDEX_ENTRIES + 1;
    ServeHashesOnlyIndex("many.idx", count);
    Import(Url("/files/many.idx"));
    const std::string log = ConsoleLog();
    EXPECT_NE(log.find(std::to_string(count) + " entries, more than a package holds (" +
                       std::to_string(KrtObjectManager::MAXIMUM_INDEX_ENTRIES) + ")"),
              std::string::npos)
        << log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
    EXPECT_NE(log.find("[Import      ] : CRC32 Error ["), std::string::npos);
    EXPECT_NE(log.find("many.idx SID " + std::to_string(kScene)), std::string::npos);
}

// Reading an index of two million entries, none cached and none repeated (it asks for the whole
// package), takes about four bytes an entry: less than the index's own eight bytes an entry.
TEST_F(KRTControllerIndexBounds, ReadingALargeIndexTakesAFewBytesAnEntry) {
    if (!quelm::test::HeapPeak::Available())
        GTEST_SKIP() << "the heap is counted only in the sanitizer build";
    constexpr uint32_t kEntries = 2000000;
    ServeHashesOnlyIndex("large.idx", kEntries);
    int64_t peak = 0;
    {
        const quelm::test::HeapPeak heap;
        Import(Url("/files/large.idx"));
        peak = heap.Bytes();
    }
    // The request it made: the whole package, at the address the index came from.
    EXPECT_NE(ConsoleLog().find("large.idx"), std::string::npos);
    EXPECT_LE(peak, int64_t{8} * kEntries) << peak / kEntries << " bytes an entry";
}

} // namespace

} // namespace KRTControllerIndexBounds_net_test
