/*
 * Checks the trailer of a package file, keeps the tables that map ids to tokens and hashes, and
 * builds scenes from them through one shared loader. An import selects a library by key and scene
 * and registers its records there; LoadSceneByID later needs that table to exist, and builds the
 * scene into a local library of its own. The open descriptor, the selected library and the global
 * objects are shared state under m_cLock. Methods ending in Locked expect the caller to hold it,
 * and the public ones that take it mostly forward to them.
 */
#include "import/KrtObjectManager.h"

#include "KRTError.h"
#include "KRTPlatform.h"
#include "KRT_FileSize.h"
#include "import/KRT_TrailerCheck.h"
#include "import/MemMappedManager.h"
#include "runtime/KRT_ICallbackPoster.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"

#include <algorithm>
#include <memory>

const std::wstring KrtObjectManager::STR_REQUEST_FULL_KRT_FILE = L"RequestFullKrtFile";
const std::wstring KrtObjectManager::STR_REQUEST_NONE = L"RequestNone";
const std::wstring KrtObjectManager::STR_IDX_CRC_ERROR = L"IdxCrc32Error";

namespace {

// First argument of PostCBMessage when a failure is posted; the failure's own code, such as 107,
// travels in the second.
constexpr uint32_t kCallbackError = 1;

// Points the loader at a scene build's local library for as long as the build runs.
class LocalLibraryScope {
public:
    LocalLibraryScope(KRTObjectLoader& loader, KRT_LocalObjectLibrary& library,
                      KRT_LocalObjectLibrary& idle)
        : m_loader(loader), m_idle(idle) {
        // Whatever gathered in the idle library between builds is dropped before the next build
        // starts.
        m_idle.clear();
        m_loader.SetCurrentLocalObjectLibrary(&library);
    }
    // The loader is given a raw pointer, so the build's library must outlive this scope.
    // LoadSceneByID declares the library first, which makes it the later of the two to be
    // destroyed.
    ~LocalLibraryScope() { m_loader.SetCurrentLocalObjectLibrary(&m_idle); }
    LocalLibraryScope(const LocalLibraryScope&) = delete;
    LocalLibraryScope& operator=(const LocalLibraryScope&) = delete;

private:
    KRTObjectLoader& m_loader;
    KRT_LocalObjectLibrary& m_idle;
};

} // namespace

KrtObjectManager::KrtObjectManager() : m_pLoader(std::make_unique<KRTObjectLoader>()) {
    m_pLoader->SetCurrentGlobalObjectLibrary(&m_globalLibrary);
    m_pLoader->SetCurrentLocalObjectLibrary(&m_idleLocalLibrary);
}

// The loader goes before the libraries are emptied because it was handed raw pointers to them.
KrtObjectManager::~KrtObjectManager() {
    CloseCurrentFileLocked();
    m_cachedHolds.ReleaseAll();
    m_pLoader.reset();
    m_globalLibrary.clear();
    m_idTokenHashLibraries.clear();
}

// The log receives the detail and the poster receives the path. The two differ for code 109, where
// the detail names the required version. Either receiver may be absent without stopping the other.
void KrtObjectManager::ReportFailure(unsigned int code, const wchar_t* module,
                                     const std::wstring& detail, const std::wstring& path) {
    if (KRTError* const log = KRTError::getSingletonPtr())
        log->SubmitError(code, module, detail.c_str());
    if (KRT_ICallbackPoster* poster = KRT_ICallbackPoster::Get())
        poster->PostCBMessage(kCallbackError, static_cast<int32_t>(code), 0, path);
}

// ---- Trailer check ----------------------------------------------------------------------

int KrtObjectManager::CheckCRC32(const std::wstring& path) {
    KRT_LockGuard guard(m_cLock);
    return CheckCRC32Locked(KRT_SourceFile::OpenPath(path));
}

// Returns the open descriptor, or 0 on failure, with m_iImportStatus set on each exit. The manager
// keeps ownership of the descriptor: callers read from it but leave closing to
// CloseCurrentFileLocked.
int KrtObjectManager::CheckCRC32Locked(const KRT_SourceFile& source) {
    const std::wstring& path = source.shownPath;
    // One file at a time: a descriptor left by an earlier check is not leaked.
    CloseCurrentFileLocked();
    const int fd = source.Duplicate();
    if (fd <= 0) {
        ReportFailure(107, L"CheckCRC32", path, path);
        m_iImportStatus = STATUS_CANNOT_OPEN;
        return 0;
    }
    const int64_t size = KRT_FileSize::Of(fd);
    // A negative size ends here too, so the cast to unsigned below sees at least 4.
    if (size <= 3) {
        KRTPlatform::CloseFile(fd);
        ReportFailure(106, L"CheckCRC32", path, path);
        m_iImportStatus = STATUS_TOO_SMALL;
        return 0;
    }
    // The check moves through the file, and ImportLocked reads the header from the current
    // position, hence the seek back to the start. A failed seek is reported as a mismatch, code
    // 104.
    if (!KRT_TrailerCheck().Matches(fd, static_cast<uint64_t>(size)) ||
        !KRTPlatform::SeekFile(fd, KRTPlatform::FILE_BEGIN, 0)) {
        KRTPlatform::CloseFile(fd);
        ReportFailure(104, L"CheckCRC32", path, path);
        m_iImportStatus = STATUS_CRC_MISMATCH;
        return 0;
    }
    m_iImportStatus = STATUS_CHECKED;
    m_iCurrentFile = fd;
    return fd;
}

void KrtObjectManager::CloseCurrentFile() {
    KRT_LockGuard guard(m_cLock);
    CloseCurrentFileLocked();
}

// Safe to repeat: -1 marks that no file is open, so a second call does nothing.
void KrtObjectManager::CloseCurrentFileLocked() {
    if (m_iCurrentFile < 0)
        return;
    KRTPlatform::CloseFile(m_iCurrentFile);
    m_iCurrentFile = -1;
}

// ---- Id/token/hash libraries ------------------------------------------------------------

KRT_IdTokenHashInfoLibrary* KrtObjectManager::GetIdTokenHashInfoLib(uint32_t key) {
    KRT_LockGuard guard(m_cLock);
    return LibraryLocked(key);
}

// Creates the library on first use, so the result is not null. The map holds it through a
// unique_ptr, and deleting a scene table leaves the library itself in place, so m_pCurrentLibrary
// stays valid.
KRT_IdTokenHashInfoLibrary* KrtObjectManager::LibraryLocked(uint32_t key) {
    std::unique_ptr<KRT_IdTokenHashInfoLibrary>& library = m_idTokenHashLibraries[key];
    if (!library)
        library = std::make_unique<KRT_IdTokenHashInfoLibrary>();
    return library.get();
}

void KrtObjectManager::SetCurrentIdTokenHashLibrary(uint32_t key, uint32_t sceneId) {
    KRT_LockGuard guard(m_cLock);
    SelectLibraryLocked(key, sceneId);
}

void KrtObjectManager::SelectLibraryLocked(uint32_t key, uint32_t sceneId) {
    KRT_IdTokenHashInfoLibrary* library = LibraryLocked(key);
    // Asked before SetSceneId, so that the answer describes the library as it was before this
    // selection. The default scene id is never entered in m_tableOrder and therefore does not
    // count towards the bounds.
    const bool made = sceneId != KRT_IdTokenHashInfoLibrary::UINT_DEFAULT_SCNID &&
                      !library->HasScene(sceneId);
    m_pLoader->SetCurrentIdTokenHashInfoLibrary(library);
    library->SetSceneId(sceneId);
    m_pCurrentLibrary = library;
    if (made) {
        m_tableOrder.emplace_back(key, sceneId);
        KeepTablesWithinBoundLocked(key, sceneId);
    }
}

// Drops tables from the oldest on until both bounds hold. If the object bound were 100, tables of
// 50, 30 and 40 objects would total 120; dropping the first leaves 70 and ends the loop. It runs
// when a table is added, so objects registered afterwards weigh in only when the next one is
// added. Every pair in m_tableOrder must have its library, or at() throws.
void KrtObjectManager::KeepTablesWithinBoundLocked(uint32_t key, uint32_t sceneId) {
    size_t objects = 0;
    for (const auto& [tableKey, tableScene] : m_tableOrder)
        objects += m_idTokenHashLibraries.at(tableKey)->GetObjectCount(tableScene);
    while (m_tableOrder.size() > 1 &&
           (m_tableOrder.size() > MAXIMUM_SCENE_TABLES || objects > MAXIMUM_TABLE_OBJECTS)) {
        const auto [oldKey, oldScene] = m_tableOrder.front();
        if (oldKey == key && oldScene == sceneId)
            break; // the new table is the oldest: nothing else is left to drop
        // Subtracted before the deletion, while the table can still be counted.
        objects -= m_idTokenHashLibraries.at(oldKey)->GetObjectCount(oldScene);
        if (KRTError* const log = KRTError::getSingletonPtr())
            log->SubmitLog(100, L"Import",
                           L"Table of scene %u (station %u) dropped: it was imported and not "
                           L"built, and at most %u such tables of %u objects are kept",
                           oldScene, oldKey, static_cast<unsigned>(MAXIMUM_SCENE_TABLES),
                           static_cast<unsigned>(MAXIMUM_TABLE_OBJECTS));
        // Also removes the front entry of m_tableOrder, which is what moves the loop forward.
        DeleteSceneTableLocked(oldKey, oldScene);
    }
}

// Needs a library selected beforehand; without one the entry is silently ignored.
void KrtObjectManager::InsertIdTokenHashToMap(uint32_t id, uint16_t token, uint32_t hash) {
    KRT_LockGuard guard(m_cLock);
    if (m_pCurrentLibrary)
        m_pCurrentLibrary->AddObject(id, token, hash);
}

void KrtObjectManager::InsertExternalIdTokenHashToMap(uint32_t id, uint32_t sceneId,
                                                      uint16_t token, uint32_t hash) {
    KRT_LockGuard guard(m_cLock);
    InsertExternalLocked(id, sceneId, token, hash);
}

// Leaves sceneId set as the selected library's scene after the call.
void KrtObjectManager::InsertExternalLocked(uint32_t id, uint32_t sceneId, uint16_t token,
                                            uint32_t hash) {
    if (!m_pCurrentLibrary)
        return;
    m_pCurrentLibrary->SetSceneId(sceneId);
    m_pCurrentLibrary->AddExternalObject(id, sceneId, token, hash);
}

void KrtObjectManager::DeleteSceneTable(uint32_t key, uint32_t sceneId) {
    KRT_LockGuard guard(m_cLock);
    DeleteSceneTableLocked(key, sceneId);
}

// The holds and the order entry go first, even when no table is found, so neither can outlast the
// table. An unknown pair is harmless, and find avoids creating a library just to delete from it.
void KrtObjectManager::DeleteSceneTableLocked(uint32_t key, uint32_t sceneId) {
    m_cachedHolds.Release(key, sceneId);
    m_tableOrder.remove(std::make_pair(key, sceneId));
    const auto library = m_idTokenHashLibraries.find(key);
    if (library == m_idTokenHashLibraries.end() || !library->second->HasScene(sceneId))
        return;
    library->second->DeleteSceneTable(sceneId);
}

// ---- Object libraries -------------------------------------------------------------------

std::unique_ptr<KRT_LocalObjectLibrary> KrtObjectManager::CreateNewLocalObjectLibrary() {
    return std::make_unique<KRT_LocalObjectLibrary>();
}

std::shared_ptr<KRT_Base>
KrtObjectManager::GetKrtObjectFromLocalObjectLibrary(const KRT_LocalObjectLibrary& library,
                                                     uint32_t id) {
    const auto entry = library.find(id);
    return entry != library.end() ? entry->second : nullptr;
}

// emplace keeps the first object stored under an id; a later one with the same id is ignored. The
// global library below does the opposite and replaces the entry.
void KrtObjectManager::InsertIdAndObjectToLocalObjectLib(KRT_LocalObjectLibrary& library,
                                                         uint32_t id,
                                                         const std::shared_ptr<KRT_Base>& object) {
    library.emplace(id, object);
}

void KrtObjectManager::InsertHashAndKrtObjectToGlobalObjectLib(
    uint32_t hash, const std::shared_ptr<KRT_Base>& object) {
    KRT_LockGuard guard(m_cLock);
    m_globalLibrary[hash] = object;
}

// ---- Scene building ---------------------------------------------------------------------

std::shared_ptr<KRT_Scene> KrtObjectManager::LoadSceneByID(uint32_t key, uint32_t sceneId,
                                                           std::vector<std::shared_ptr<KRT_Clip>>*) {
    KRT_LockGuard guard(m_cLock);
    // A successful import keeps the scene's records held for this build. The destructor releases
    // them on every return, including the early ones, and runs before the guard gives up the lock.
    struct ReleaseOnExit {
        KRT_CachedRecordHolds& holds;
        uint32_t key, sceneId;
        ~ReleaseOnExit() { holds.Release(key, sceneId); }
    } releaseOnExit{m_cachedHolds, key, sceneId};
    // A scene that was never imported (or whose table went) has nothing to build from; a
    // table made for it would stay for good.
    const auto library = m_idTokenHashLibraries.find(key);
    if (library == m_idTokenHashLibraries.end() || !library->second->HasScene(sceneId))
        return nullptr;
    std::unique_ptr<KRT_LocalObjectLibrary> local = CreateNewLocalObjectLibrary();
    LocalLibraryScope scope(*m_pLoader, *local, m_idleLocalLibrary);
    SelectLibraryLocked(key, sceneId);

    const std::shared_ptr<KRT_Base> object = m_pLoader->LoadObjectByID(sceneId, KRT_LOADER_SCENE);
    // Runs before the result is checked, so a failed build is cleaned up as well. The object and
    // the local library are still alive here, and what they share with the global library
    // survives.
    ForgetUnsharedObjectsLocked();
    if (!object || object->GetObjectToken() != SCENE)
        return nullptr;
    std::shared_ptr<KRT_Scene> scene = std::static_pointer_cast<KRT_Scene>(object);
    scene->UpdateControlChannelDataTable();
    return scene;
}

// A count of 1 means the global library is the sole owner; an object also held by a scene has at
// least 2 and stays. Null entries count 0 and go too. It is a single pass: an entry already
// visited whose last other owner is erased later waits for the next build.
void KrtObjectManager::ForgetUnsharedObjectsLocked() {
    std::erase_if(m_globalLibrary, [](const auto& entry) { return entry.second.use_count() <= 1; });
}

std::shared_ptr<KRT_Image> KrtObjectManager::LoadExternalImage(const std::wstring& path) {
    return m_pLoader->LoadExternalImage(path);
}

std::shared_ptr<KRT_Image> KrtObjectManager::LoadExternalImage(const KRT_SourceFile& file) {
    return m_pLoader->LoadExternalImage(file);
}

// Holds are released before the store is purged, and also when there is no store.
void KrtObjectManager::ClearMemoryMapFile() {
    KRT_LockGuard guard(m_cLock);
    m_cachedHolds.ReleaseAll();
    if (MemMappedManager* const store = MemMappedManager::getSingletonPtr())
        store->PurgeMemMappedFile();
}
