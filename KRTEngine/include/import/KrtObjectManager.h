#pragma once
// The one entry to scene import: checks the CRC-32 trailer of index and package files,
// answers which records of an index must still be downloaded, imports a package record by
// record into the cache store and builds scenes from the cache through the record loader.
// It owns the libraries that let scenes share objects: the global library (content hash ->
// shared object, kept while a scene holds it) and, per key (a station id), the id/token/hash
// tables of the scenes.
//
// One lock serialises everything that selects or changes those tables or the store's
// content: an index read, an import, a scene build and the library operations below. An
// import therefore never changes the table a scene build is reading, nor moves records
// under it.
#include "KRTSingleton.h"
#include "KRT_Lock.h"
#include "import/KRTObjectLoader.h"
#include "import/KRT_CachedRecordHolds.h"
#include "import/KRT_IdTokenHashInfoLibrary.h"
#include "import/KRT_SourceFile.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KRT_Base;
class KRT_Clip;
class KRT_Image;
class KRT_Scene;
class MemMappedManager;

class KrtObjectManager : public KRT_Singleton<KrtObjectManager> {
public:
    // Request texts of an index read.
    static const std::wstring STR_REQUEST_FULL_KRT_FILE; // "RequestFullKrtFile"
    static const std::wstring STR_REQUEST_NONE;          // "RequestNone"
    static const std::wstring STR_IDX_CRC_ERROR;         // "IdxCrc32Error"

    // Results of ImportKRTFile.
    static constexpr int IMPORT_DONE = 1;
    static constexpr int IMPORT_TOO_LARGE = -96;     // at least 0.8 x the largest cache
    static constexpr int IMPORT_NO_ROOM = -97;       // store optimised (and grown): try once more
    static constexpr int IMPORT_NEWER_PLAYER = -98;  // code 109 reported
    static constexpr int IMPORT_NOT_PACKAGE = -99;   // code 108 reported; also damaged records
    static constexpr int IMPORT_TRAILER_FAILED = -100; // code 104, 106 or 107 reported
    static constexpr int IMPORT_STORE_FAILED = -101; // the store refused a record (log 103)

    // Import status of the last check or import.
    static constexpr int STATUS_CHECKED = 0;
    static constexpr int STATUS_CRC_MISMATCH = 1;
    static constexpr int STATUS_TOO_SMALL = 2;
    static constexpr int STATUS_CANNOT_OPEN = 3;
    static constexpr int STATUS_IMPORTED = 4;

    // The newest package version this player reads (1.5.8.0).
    static constexpr uint32_t PLAYER_VERSION = 0x15080000;
    // Packages of at least this size never fit: 0.8 x the largest cache.
    static constexpr uint64_t MAXIMUM_PACKAGE_SIZE = 335544320;
    // The most entries an index may list: the records of the largest package below
    // MAXIMUM_PACKAGE_SIZE, each of the smallest size (14 bytes, no payload) after the 24-byte
    // header and before the 4-byte trailer. A larger count is refused before any entry is
    // read; reading one takes about four bytes a distinct entry.
    static constexpr uint32_t MAXIMUM_INDEX_ENTRIES =
        static_cast<uint32_t>((MAXIMUM_PACKAGE_SIZE - 1 - 24 - 4) / 14);
    // The tables of scenes imported and not built yet: packages may be imported under ever
    // new stations and scene ids without a load. Past either number the tables made longest
    // ago are dropped (a load of such a scene fails until it is imported again); the table
    // being filled stays.
    static constexpr size_t MAXIMUM_SCENE_TABLES = 1024;
    static constexpr size_t MAXIMUM_TABLE_OBJECTS = size_t{4} << 20;
    // Default bound of one record's payload: the bytes of a compressed package are not known
    // before they are decoded. A plain package cannot carry more. (Archived files have
    // their own bound, KRT_ArchiveFile::SetMaximumArchiveSize.)
    static constexpr uint32_t DEFAULT_MAXIMUM_RECORD_SIZE = 335544320;

    KrtObjectManager();
    ~KrtObjectManager();

    // The open descriptor rewound to the start when the trailer matches; 0 otherwise (the
    // failure is logged and posted to the page).
    int CheckCRC32(const std::wstring& path);

    // The readers below read an index or a package only through the open file they are
    // given (its path is only shown): what the loader judged or wrote is what is read. The
    // forms taking a path open it once, for callers that name their own files.
    // The request text for the records of the index that are not cached; count receives
    // the number of records the package will hold. The records found cached are held in the
    // store against eviction until the scene (key, sceneId) is built or its table deleted,
    // its import fails other than for room (or ends, for scene id 0), or a new index of it
    // is read.
    std::wstring LoadIdxFile(const KRT_SourceFile& source, uint32_t key, uint32_t sceneId,
                             uint32_t& count);
    std::wstring LoadIdxFile(const std::wstring& path, uint32_t key, uint32_t sceneId,
                             uint32_t& count);
    // 1 when imported, else one of the negative results above.
    int ImportKRTFile(const KRT_SourceFile& source, uint32_t key, uint32_t sceneId);
    int ImportKRTFile(const std::wstring& path, uint32_t key, uint32_t sceneId);
    // The scene built from the cache, or empty. The clip list is not used.
    std::shared_ptr<KRT_Scene>
    LoadSceneByID(uint32_t key, uint32_t sceneId,
                  std::vector<std::shared_ptr<KRT_Clip>>* clips = nullptr);

    // The library under key, created when absent. Its tables are changed only under this
    // manager's lock; use DeleteSceneTable below to drop a scene's table.
    KRT_IdTokenHashInfoLibrary* GetIdTokenHashInfoLib(uint32_t key);
    void SetCurrentIdTokenHashLibrary(uint32_t key, uint32_t sceneId);
    void InsertIdTokenHashToMap(uint32_t id, uint16_t token, uint32_t hash);
    void InsertExternalIdTokenHashToMap(uint32_t id, uint32_t sceneId, uint16_t token,
                                        uint32_t hash);
    // DeleteSceneTable of the library under key, under the lock; nothing when the library
    // or the scene does not exist.
    void DeleteSceneTable(uint32_t key, uint32_t sceneId);

    static std::unique_ptr<KRT_LocalObjectLibrary> CreateNewLocalObjectLibrary();
    static std::shared_ptr<KRT_Base> GetKrtObjectFromLocalObjectLibrary(
        const KRT_LocalObjectLibrary& library, uint32_t id);
    // Inserts when id is absent; an existing entry stays.
    static void InsertIdAndObjectToLocalObjectLib(KRT_LocalObjectLibrary& library, uint32_t id,
                                                  const std::shared_ptr<KRT_Base>& object);
    void InsertHashAndKrtObjectToGlobalObjectLib(uint32_t hash,
                                                 const std::shared_ptr<KRT_Base>& object);

    std::shared_ptr<KRT_Image> LoadExternalImage(const std::wstring& path);
    std::shared_ptr<KRT_Image> LoadExternalImage(const KRT_SourceFile& file);
    // Empties the whole cache store.
    void ClearMemoryMapFile();
    // Closes the file being checked or imported, if any.
    void CloseCurrentFile();

    int GetImportStatus() const { return m_iImportStatus; }
    uint32_t GetLatestLoaded_fileVersion() const { return m_uiFileVersion; }
    uint32_t GetLatestLoaded_requiredPlayerVersion() const { return m_uiRequiredPlayerVersion; }
    // No package field carries it: always 0.
    uint32_t GetLatestLoaded_exporterVersion() const { return m_uiExporterVersion; }

    // 0 restores the default. Safe from any thread.
    void SetMaximumRecordSize(uint32_t bytes) {
        m_uiMaximumRecordSize = bytes != 0 ? bytes : DEFAULT_MAXIMUM_RECORD_SIZE;
    }
    uint32_t GetMaximumRecordSize() const { return m_uiMaximumRecordSize; }

    // For checks.
    const KRT_GlobalObjectLibrary& GetGlobalObjectLibrary() const { return m_globalLibrary; }
    KRTObjectLoader& GetObjectLoader() { return *m_pLoader; }

private:
    // The records of the package being imported, plain or decoded from the block stream.
    class PackageStream;
    // A payload buffer reused from record to record.
    class PayloadBuffer;

    // Lets go of the shared objects that only the global library still holds: what no
    // scene shows any more (its scenes went, or the build that made it failed). Packages
    // bring ever new content, so keeping everything ever built would grow without end;
    // only the lock's holder can take a new reference, so a count of one stays one.
    void ForgetUnsharedObjectsLocked();
    // The operations above without the lock, for use while it is held.
    int CheckCRC32Locked(const KRT_SourceFile& source);
    KRT_IdTokenHashInfoLibrary* LibraryLocked(uint32_t key);
    // Makes the scene's table current, made empty when it is new (then the tables made
    // longest ago may be dropped: MAXIMUM_SCENE_TABLES, MAXIMUM_TABLE_OBJECTS).
    void SelectLibraryLocked(uint32_t key, uint32_t sceneId);
    void KeepTablesWithinBoundLocked(uint32_t key, uint32_t sceneId);
    void DeleteSceneTableLocked(uint32_t key, uint32_t sceneId);
    void InsertExternalLocked(uint32_t id, uint32_t sceneId, uint16_t token, uint32_t hash);
    void CloseCurrentFileLocked();
    int ImportLocked(const KRT_SourceFile& source, uint32_t key, uint32_t sceneId);
    // A plain package in one read of the file (KRT_SinglePassImport); false with nothing
    // changed when it is not an ordinary one.
    bool ImportInOneReadLocked(const KRT_SourceFile& source, uint32_t key, uint32_t sceneId);
    int ImportRecordsLocked(PackageStream& stream, const std::wstring& path, uint32_t sceneId);
    int ImportArchiveLocked(PackageStream& stream, const std::wstring& path, uint32_t hash,
                            uint32_t size);
    // Reads one record's payload and stores it; 1 or the import's result.
    int ImportPayloadLocked(PackageStream& stream, PayloadBuffer& payload,
                            const std::wstring& path, uint32_t hash, uint32_t size,
                            uint16_t kind);
    // Stores one record; 1 or the import's result.
    int StoreRecordLocked(const uint8_t* data, uint32_t hash, uint32_t size, uint16_t kind);
    // The import's result for the store's answer to a new record.
    static int StoreResultLocked(MemMappedManager* store, int result);

    // Writes the failure to the log and posts it to the page as an error record.
    static void ReportFailure(unsigned int code, const wchar_t* module,
                              const std::wstring& detail, const std::wstring& path);

    KRT_Lock m_cLock;
    KRT_GlobalObjectLibrary m_globalLibrary;
    std::unique_ptr<KRTObjectLoader> m_pLoader;
    std::map<uint32_t, std::unique_ptr<KRT_IdTokenHashInfoLibrary>> m_idTokenHashLibraries;
    KRT_IdTokenHashInfoLibrary* m_pCurrentLibrary = nullptr;
    // The loader's local library between scene builds: nothing is shared through it.
    KRT_LocalObjectLibrary m_idleLocalLibrary;

    // What the index reads found cached, per (key, scene id).
    KRT_CachedRecordHolds m_cachedHolds;
    // The (key, scene id) of every table but the default ones, oldest first.
    std::list<std::pair<uint32_t, uint32_t>> m_tableOrder;

    int m_iCurrentFile = -1; // -1: none
    // Read by callers without the lock.
    std::atomic<int> m_iImportStatus{STATUS_CHECKED};
    std::atomic<uint32_t> m_uiFileVersion{0};
    std::atomic<uint32_t> m_uiSecondVersion{0};
    std::atomic<uint32_t> m_uiRequiredPlayerVersion{0};
    uint32_t m_uiExporterVersion = 0;
    std::atomic<uint32_t> m_uiMaximumRecordSize{DEFAULT_MAXIMUM_RECORD_SIZE};
};
