#pragma once
// The local cache: every object record of every imported package, kept in one file
// ("quelm_cache.qmc" in the cache folder) that is mapped into memory and found by content
// hash. Records are reserved best-fit from a table of free blocks, the least recently used
// are evicted when space runs short, and the records can be slid together.
//
// One lock guards the whole store: imports, scene builds and the worker threads share it, and
// remapping, compaction and purges move data under any reader otherwise. No caller receives a
// pointer into the mapping; payloads are copied in and out under the lock.
//
// INTERFACE SKETCH: the public operations below are fixed; the private part, the file header
// and record header layouts, MemMappedControl and MemMappedSpaceTable are to be completed.
#include "KRTSingleton.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One record copied out of the store.
struct KrtPackageReturn {
    uint16_t kind = 0;
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> data; // size bytes
};

class MemMappedManager : public KRT_Singleton<MemMappedManager> {
public:
    static constexpr uint32_t MAXIMUM_CACHE_SIZE = 419430400; // 400 MiB
    static constexpr uint32_t HEADER_TAG = 0x100c0000;

    // Reservation results.
    static constexpr int KRT_MEMMAP_FALSE = 0;
    static constexpr int KRT_MEMMAP_TRUE = 1;
    static constexpr int ERR_NOT_ENOUGH_FREE_SPACE = -97;
    static constexpr int ERR_UNABLE_TO_FIND_FREE_SPACE = -98;
    static constexpr int ERR_HASH_EXISTS = -100;

    MemMappedManager();
    ~MemMappedManager();

    // Creates the cache folder and its "archives/" folder, maps the file and rebuilds the
    // tables from it (a new, foreign or damaged file starts empty). False when the file cannot
    // be created or mapped; the store then refuses every record.
    bool OpenMemMappedFile(const std::wstring& path, uint32_t size, bool = false, bool = false);
    bool IsOpen() const;

    int AddContent(const void* data, uint32_t hash, uint32_t size, uint16_t kind, bool replace);
    bool GetKrtContent(KrtPackageReturn& out, uint32_t hash);
    bool GetContent(void* destination, uint32_t hash, uint32_t size);
    bool EditContent(const void* source, uint32_t hash, uint32_t size);
    bool CheckContainHash(uint32_t hash, uint16_t& kind);
    bool GetContentLastAccess(uint32_t& time, uint32_t hash);
    bool GetContentNumAccess(uint32_t& count, uint32_t hash);
    uint32_t DelPackage(uint32_t hash);

    void DeleteOldPackages();
    void CompactPackages();
    void Optimize();
    void PurgeMemMappedFile();
    bool ResizeMemMapped(uint32_t size);
    bool DoubleMemMappedSize();

    uint32_t GetTotalMapSize() const;
    uint32_t GetFreeTotal() const;
    // The cache folder's "archives/" folder, ending in '/'.
    const std::wstring& GetArchiveFolder() const;

    void SetClearCacheAtNextOpen(bool) {}
    void _DeleteAllArchiveFiles() {}
};
