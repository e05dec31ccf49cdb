#pragma once
// The local cache: every object record of every imported package, kept in one file
// ("quelm_cache.qmc" in the cache folder) that is mapped into memory and found by content
// hash. Records are reserved best-fit from a table of free blocks, the least recently used
// are evicted when space runs short, and the records can be slid together.
//
// One lock guards the whole store: imports, scene builds and the worker threads share it, and
// remapping, compaction and purges move data under any reader otherwise. No caller keeps a
// pointer into the mapping; payloads are copied in and out under the lock.
//
// The file is validated when it is opened: a foreign or damaged file is emptied. When the
// file cannot be created, given real blocks or mapped, the store stays closed and refuses
// every operation.
#include "KRTSingleton.h"
#include "KRT_Lock.h"
#include "import/MemMappedControl.h"
#include "import/MemMappedSpaceTable.h"
#include "import/PackageHeader.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
    // Why the store refuses every record: the cache file and the system's reason it could
    // not be opened (or "no cache folder" when none was given); empty while it is open.
    std::wstring GetFailure() const;
    // Why the records live in a private file of this process rather than in the shared
    // cache file (another process holds it); "" when they do not.
    std::wstring GetPrivateNotice() const;

    int AddContent(const void* data, uint32_t hash, uint32_t size, uint16_t kind, bool replace);
    // A new record whose payload fill writes straight into its place, under the lock, so
    // that a payload read from a file is copied once. The pointer is valid only during the
    // call. When fill answers false the record is dropped and KRT_MEMMAP_FALSE answered; a
    // hash already stored answers ERR_HASH_EXISTS and calls nothing.
    int AddContentFilled(uint32_t hash, uint32_t size, uint16_t kind,
                         const std::function<bool(uint8_t* payload)>& fill);
    // Records written first and shown later. fill runs under the lock and stages records
    // through the area: each takes its space and has its payload written, but no reader finds
    // it. When fill answers true the staged records are entered in the order staged;
    // otherwise their space is given back and the store is as it was.
    class StagingArea;
    bool AddContentsStaged(const std::function<bool(StagingArea& area)>& fill);
    bool GetKrtContent(KrtPackageReturn& out, uint32_t hash);
    bool GetContent(void* destination, uint32_t hash, uint32_t size);
    bool EditContent(const void* source, uint32_t hash, uint32_t size);
    bool CheckContainHash(uint32_t hash, uint16_t& kind);
    bool GetContentLastAccess(uint32_t& time, uint32_t hash);
    bool GetContentNumAccess(uint32_t& count, uint32_t hash);
    uint32_t DelPackage(uint32_t hash);

    // Eviction deletes the least recently used records until half the mapping is free; it
    // passes over the records held below.
    void DeleteOldPackages();
    void CompactPackages();
    void Optimize();
    void PurgeMemMappedFile();
    bool ResizeMemMapped(uint32_t size);
    bool DoubleMemMappedSize();

    // Holds on records that eviction must keep, by content hash (counted: each KeepContent
    // is undone by one ReleaseContent). An incremental import holds the records its index
    // found cached while the package of the rest is on its way. Explicit deletion and purges
    // are not held back.
    void KeepContent(uint32_t hash);
    void ReleaseContent(uint32_t hash);
    bool IsContentKept(uint32_t hash) const;

    uint32_t GetTotalMapSize() const;
    uint32_t GetFreeTotal() const;
    // The cache folder's "archives/" folder, ending in '/'.
    const std::wstring& GetArchiveFolder() const;

    void SetClearCacheAtNextOpen(bool) {}
    void _DeleteAllArchiveFiles() {}

    // Whether the record chain in the mapping still agrees with the tables: every head
    // valid, found where the hash table puts it, and as many as the tables hold. A closed
    // store counts as sound (there is nothing in it to repair).
    bool IsSound() const;
    // Every record head with its offset, in chain order from the first record.
    std::vector<PackageHeaderWOffset> GetAllPackageDetail() const;
    // The clean-up countdown of the file header; both write the header.
    void SetCleanupCoundownCt(uint32_t count);
    void DecCleanupCoundownCt();
    static bool ValidHeader(const PackageHeader& header) { return header.tag == PackageHeader::TAG; }

    // Seconds since 1970 for the last-access stamps; the time of day by default.
    void SetTimeSource(std::function<uint32_t()> now);

    // The smallest mapping: the file header and one record head.
    static constexpr uint32_t MINIMUM_CACHE_SIZE = sizeof(MemMappedFileHeader) + sizeof(PackageHeader);

private:
    static constexpr uint32_t FILE_HEADER_SIZE = sizeof(MemMappedFileHeader);
    static constexpr uint32_t RECORD_HEADER_SIZE = sizeof(PackageHeader);

    // The steps below expect the lock to be held and the store to be open.
    int _ReserveSpaceForContent(uint32_t& payloadOffset, uint32_t hash, uint32_t size,
                                uint16_t kind, bool replace);
    int _FindSpace(uint32_t& offset, uint32_t size) const;
    uint32_t _DelPackage(uint32_t offset);
    // Enters a record whose space is marked used already: chain, tables and record head.
    void _LinkRecord(uint32_t offset, uint32_t hash, uint32_t size, uint16_t kind);
    void _Update1stPackageOffset();
    // Rebuilds the tables from the file; false when the file's records are not sound.
    bool _InitialContainer();
    void _PurgeMemMappedFile();
    void _DeleteOldPackages();
    void _CompactPackages();
    bool _ResizeMemMapped(uint32_t size);
    void _MakeArchiveFolder();

    PackageHeader ReadHeader(uint32_t offset) const;
    void WriteHeader(uint32_t offset, const PackageHeader& header);
    void WriteNextOffset(uint32_t offset, uint32_t next);
    void WriteFileHeader();
    // Where the record of hash lies and its head; false when the hash is not stored.
    bool FindRecord(uint32_t hash, uint32_t& offset, PackageHeader& header) const;
    uint32_t Now() const;
    uint32_t InitialMapSize() const;
    void LogCache(const wchar_t* text) const;

    mutable KRT_Lock m_lock;
    MemMappedControl m_control;
    MemMappedSpaceTable m_spaceTable;
    std::unordered_map<uint32_t, uint32_t> m_hashMap; // content hash -> record offset
    std::set<uint32_t> m_offsets;
    std::unordered_map<uint32_t, uint32_t> m_kept; // content hash -> holds
    MemMappedFileHeader m_fileHeader;
    std::wstring m_path;
    uint32_t m_uiRequestedSize = 0;
    std::wstring m_archiveFolder;
    bool m_bOpen = false;
    std::function<uint32_t()> m_now;
};

class MemMappedManager::StagingArea {
public:
    // The place of a new record's payload, valid until fill returns; null when the hash is
    // stored or staged already, the size is 0, or no free block holds the record.
    uint8_t* Stage(uint32_t hash, uint32_t size, uint16_t kind);

private:
    friend class MemMappedManager;
    struct Staged {
        uint32_t offset;
        uint32_t hash;
        uint32_t size;
        uint16_t kind;
    };
    explicit StagingArea(MemMappedManager& store) : m_store(store) {}
    ~StagingArea() { Discard(); }
    StagingArea(const StagingArea&) = delete;
    StagingArea& operator=(const StagingArea&) = delete;
    void Publish();
    void Discard();

    MemMappedManager& m_store;
    std::vector<Staged> m_staged;
    std::unordered_set<uint32_t> m_hashes;
};
