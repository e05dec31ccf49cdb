// Arbitrary bytes as the cache file "quelm_cache.qmc": the store opens it (keeping it or
// emptying it), reads every record it kept, adds, deletes, evicts and compacts, and must
// find its own file sound when it opens it again. Any inconsistency aborts.
#include "FuzzScratchFolder.h"
#include "import/MemMappedManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

std::filesystem::path g_folder;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Walks the records in the order the store lists them and aborts unless they lie in ascending
// order without overlap inside the mapped size. Gaps between records are allowed.
std::vector<PackageHeaderWOffset> CheckedRecords(const MemMappedManager& store) {
    const std::vector<PackageHeaderWOffset> records = store.GetAllPackageDetail();
    const uint64_t mapped = store.GetTotalMapSize();
    uint64_t used = 0;
    uint64_t previousEnd = 12;
    for (size_t i = 0; i < records.size(); ++i) {
        const PackageHeaderWOffset& record = records[i];
        // A record takes 28 bytes beyond its header.size: at offset 12 with size 40 it ends at 80,
        // so the next may start at 80 or later.
        const uint64_t end = uint64_t{record.offset} + 28 + record.header.size;
        Check(record.offset >= previousEnd && end <= mapped);
        // The last record has no successor and must name its own offset instead.
        Check(record.header.nextOffset ==
              (i + 1 < records.size() ? records[i + 1].offset : record.offset));
        used += end - record.offset;
        previousEnd = end;
    }
    // Free space counts the gaps between records as well as the tail, but not the first 12 bytes.
    Check(store.GetFreeTotal() == mapped - 12 - used);
    return records;
}

// Compares place, hash, size and kind, not the content bytes.
bool SameRecords(const std::vector<PackageHeaderWOffset>& a,
                 const std::vector<PackageHeaderWOffset>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].offset != b[i].offset || a[i].header.hash != b[i].header.hash ||
            a[i].header.size != b[i].header.size || a[i].header.kind != b[i].header.kind)
            return false;
    return true;
}

void WriteCacheFile(const uint8_t* data, size_t size) {
    const std::string path = (g_folder / "quelm_cache.qmc").string();
    // Without O_TRUNC a shorter input would keep the tail of the previous file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Check(fd >= 0);
    Check(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size));
    ::close(fd);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = fuzz_scratch::Folder();
    ::setenv("QUELM_CACHE_DIR", g_folder.c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteCacheFile(data, size);
    const std::wstring path = (g_folder / "quelm_cache.qmc").wstring();
    std::vector<PackageHeaderWOffset> kept;
    {
        // Destroyed at the end of this block, before the second store opens the same file.
        MemMappedManager store;
        store.SetTimeSource([] { return 1000u; });
        Check(store.OpenMemMappedFile(path, 4096));
        const std::vector<PackageHeaderWOffset> records = CheckedRecords(store);
        for (const PackageHeaderWOffset& record : records) {
            KrtPackageReturn out;
            // The lookup goes by hash alone, so the size must match whichever record listed that
            // hash.
            Check(store.GetKrtContent(out, record.header.hash));
            Check(out.size == record.header.size);
            uint16_t kind = 0;
            store.CheckContainHash(record.header.hash, kind);
        }
        const uint8_t payload[40] = {1, 2, 3};
        // Taken from the input, so the added hash can equal a kept one; bytes 1, 2, 3 give
        // 0x030201.
        const uint32_t hash = size >= 4 ? data[0] | data[1] << 8 | data[2] << 16 : 7;
        // The remainder keeps the length between 0 and 39, inside the payload: a size of 85 gives
        // 5.
        const int added = store.AddContent(payload, hash, size % sizeof payload, 13, true);
        Check(added == 1 || added == -97 || added == -98);
        if (!records.empty())
            store.DelPackage(records.front().header.hash);
        CheckedRecords(store);
        store.DeleteOldPackages();
        CheckedRecords(store);
        store.CompactPackages();
        // Taken after the last change, so it is what the reopened file must show.
        kept = CheckedRecords(store);
    }
    // What the store wrote itself is sound: nothing is emptied on the next opening.
    MemMappedManager store;
    Check(store.OpenMemMappedFile(path, 4096));
    Check(SameRecords(CheckedRecords(store), kept));
    return 0;
}
