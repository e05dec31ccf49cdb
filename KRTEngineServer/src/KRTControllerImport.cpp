// The import workers' commands: a package imported into the local cache (by its index,
// incrementally or whole), a scene instance built from the cache, an external image, a
// playlist with every scene and video it names, and the scene and video loads a playing
// playlist asks for. Each import worker runs its entries one at a time with its own file
// loader; their work on the cache and the object manager takes turns (m_cacheWorkLock).
#include "KRTController.h"

#include "KRTError.h"
#include "KRTPlatform.h"
#include "UtfConverter.h"
#include "import/KRT_FileLoader.h"
#include "import/KrtObjectManager.h"
#include "import/MemMappedManager.h"
#include "net/KRT_HttpLoader.h"
#include "playback/KRT_IPlaylist.h"
#include "playback/KRT_ISceneInstance.h"
#include "playback/KRT_Playlist.h"
#include "playback/PlaylistObjectUsageData.h"
#include "runtime/KRT_Engine.h"
#include "scene/KRT_Image.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <unordered_map>
#include <vector>

namespace {

// Runs one queued import entry from start to finish. ProcessImporterCommand finds the entry's
// handler in a table; the handler calls a Command_ method, then hands the result to the engine or
// to the playlist that owns the entry. The Command_ methods share DownloadEntry, which follows
// redirects and leaves a local file, and take the opened file from the loader afterwards.
// Downloads run without m_cacheWorkLock; package imports, scene instances and image loads hold it.
// Most steps answer 1 for success and another value for failure, so callers compare with 1 rather
// than test for non-zero.
constexpr int32_t kBadFileExtension = 122;
constexpr uint32_t kCallbackError = 1;

// Compares the four-letter word that PeakMagicWordW reads from the start of a file. Both words
// lead Command_Import to its index branch; a package proper starts with KRTV and is tested there.
bool IsIndex(const std::wstring& word) {
    return word == L"KRTX" || word == L"KRAX";
}

// Gives the entry's download count back however its run ends.
class DownloadGiveBack {
public:
    // The function must not be empty: the destructor calls it unconditionally, and an exception
    // leaving a destructor ends the process.
    explicit DownloadGiveBack(std::function<void()> giveBack) : m_giveBack(std::move(giveBack)) {}
    ~DownloadGiveBack() { m_giveBack(); }
    // Not copyable, because every copy would run the function again when it dies and give the same
    // count back twice.
    DownloadGiveBack(const DownloadGiveBack&) = delete;
    DownloadGiveBack& operator=(const DownloadGiveBack&) = delete;

private:
    std::function<void()> m_giveBack;
};

} // namespace

// ---- the dispatch ----

namespace {

using ImportDispatch = void (*)(KRTController&, KRT_Engine&, KRT_CommandEntry&, KRT_FileLoader&);

// The table is built on the first call, and the language makes that initialisation safe when
// several workers arrive together. It is const afterwards, so lookups need no lock. The lambdas
// capture nothing, which is what lets them convert to plain function pointers; anything a handler
// needs must come through its four parameters.
const std::unordered_map<int32_t, ImportDispatch>& ImportCommands() {
    static const std::unordered_map<int32_t, ImportDispatch> table = {
        {KRT_COMMAND_IMPORT,
         [](KRTController& c, KRT_Engine& engine, KRT_CommandEntry& e, KRT_FileLoader& loader) {
             if (c.Command_Import(e, &loader) == 1)
                 return;
             KrtLog(101, L"Import", L"%s SID %u", e.m_strText.c_str(), e.m_ulSceneID);
             KrtLog(100, L"Engine Info", L"\n%s\n", engine.GetInfo().c_str());
         }},
        {KRT_COMMAND_LOAD,
         [](KRTController& c, KRT_Engine& engine, KRT_CommandEntry& e, KRT_FileLoader&) {
             std::shared_ptr<KRT_ISceneInstance> instance;
             if (c.Command_LoadSceneInstance(e, instance, engine.GetPlayableObjectContainer()) ==
                     1 &&
                 engine.AddPlayableObject(instance, false) != 0) {
                 KrtLog(100, L"Load", L"Loaded SID %u IID %u", e.m_ulSceneID, e.m_ulInstanceID);
             } else {
                 KrtLog(102, L"Load", L"Failed SID %u IID %u", e.m_ulSceneID, e.m_ulInstanceID);
             }
         }},
        {KRT_COMMAND_LOADIMAGE,
         [](KRTController& c, KRT_Engine& engine, KRT_CommandEntry& e, KRT_FileLoader& loader) {
             std::shared_ptr<KRT_Image> image;
             if (c.Command_LoadImage(e, image, &loader) == 1)
                 engine.AddExternalImage(e.m_strText2, image);
         }},
        {KRT_COMMAND_PLAYLIST_LOAD,
         [](KRTController& c, KRT_Engine& engine, KRT_CommandEntry& e, KRT_FileLoader& loader) {
             std::shared_ptr<KRT_IPlaylist> playlist;
             if (c.Command_LoadPlaylist(e, playlist, &loader) == 1) {
                 if (engine.AddPlayableObject(playlist, true) == 1)
                     KrtLog(100, L"LoadPL", L"File:%s PID:%u", e.m_strText.c_str(),
                            e.m_ulInstanceID);
             } else {
                 KrtLog(102, L"LoadPL", L"File:%s PID:%u", e.m_strText.c_str(), e.m_ulInstanceID);
             }
         }},
        {KRT_COMMAND_PLAYLIST_LOADSCENE,
         [](KRTController& c, KRT_Engine& engine, KRT_CommandEntry& e, KRT_FileLoader& loader) {
             std::shared_ptr<KRT_ISceneInstance> instance;
             // The load comes first and the owner is looked up afterwards, because a download can
             // take long and the playlist may have gone meanwhile. An owner of 0, or one that is
             // not found, means there is nobody to tell and the result is dropped.
             const int result = c.Command_LoadScene(e, instance, &loader);
             const auto object = e.m_ulOwnerID ? engine.GetPlayableObject(e.m_ulOwnerID) : nullptr;
             const auto playlist = object ? object->AsPlaylist() : nullptr;
             if (!playlist)
                 return;
             if (result == 1) {
                 playlist->ReportFinishLoadScene(instance);
             } else if (auto* own = dynamic_cast<KRT_Playlist*>(playlist.get())) {
                 // Asked for once: the playlist plays on without it rather than waiting.
                 own->ReportFailLoadScene(e.m_ulInstanceID);
             }
         }},
        {KRT_COMMAND_PLAYLIST_LOADVIDEO,
         [](KRTController& c, KRT_Engine& engine, KRT_CommandEntry& e, KRT_FileLoader& loader) {
             std::wstring localPath;
             const int result = c.Command_LoadVdo(e, localPath, &loader);
             const auto object = e.m_ulOwnerID ? engine.GetPlayableObject(e.m_ulOwnerID) : nullptr;
             const auto playlist = object ? object->AsPlaylist() : nullptr;
             if (!playlist)
                 return;
             // The video is reported under the URL the entry asked for, not under the address
             // reached after redirects. LoadPlaylistItems reports its videos in the same way.
             if (result == 1)
                 playlist->ReportFinishLoadVideo(e.m_strText, localPath);
             else if (auto* own = dynamic_cast<KRT_Playlist*>(playlist.get()))
                 own->ReportFailLoadVideo(e.m_strText);
         }},
    };
    return table;
}

} // namespace

void KRTController::ProcessImporterCommand(KRT_CommandEntry& entry, KRT_FileLoader& loader) {
    // (The grant hook has recorded the entry's pipe as its worker's current import pipe.)
    // Import, image and playlist entries raised the download count when they were queued;
    // it goes back down once the entry has run, whatever its result.
    DownloadGiveBack giveBack([this, &entry] { GiveBackDownload(entry); });
    const auto& table = ImportCommands();
    const auto found = table.find(entry.m_eCommand);
    // A command without a handler, or a controller without an engine, does nothing here, yet the
    // count is still handed to GiveBackDownload on the way out.
    if (found != table.end() && m_pEngine)
        found->second(*this, *m_pEngine, entry, loader);
}

// With a null argument the controller's own loader is dereferenced, so GetFileLoader must then
// have one to give.
KRT_FileLoader& KRTController::LoaderOrDefault(KRT_FileLoader* loader) {
    return loader ? *loader : *GetFileLoader();
}

// ---- downloads ----

int KRTController::LoadForEntry(const KRT_CommandEntry& entry, KRT_FileLoader& loader,
                                const std::wstring& address, std::wstring& localPath,
                                const std::wstring& request) {
    // A loader serves one entry after another, so the callback, station and window are set anew
    // before each load. Otherwise progress would be reported for the entry before.
    loader.SetCBFunction(
        [this](uint32_t station, int window, int done, int total, const wchar_t* text) {
            LoaderCB(station, window, done, total, text);
        });
    loader.SetCurrentStation(entry.m_ulStationID);
    loader.SetCurrentRenderWindowHandle(entry.m_iWindow);
    // On a redirect the loader leaves the new address in localPath. Clearing it first keeps an old
    // address or path from passing for the result of this load, which DownloadEntry checks by
    // testing for empty.
    localPath.clear();
    return loader.LoadFile(address, localPath, request);
}

// Answers 1 with the file's path in localPath, IMPORT_DOWNLOAD_FAILED when the load does not
// finish, or IMPORT_NO_FILE when it finishes without a path. The address comes back as the one
// that finally answered: if A redirects to B and B delivers, address is B, and Command_Import asks
// B again for the package behind an index.
int KRTController::DownloadEntry(const KRT_CommandEntry& entry, KRT_FileLoader& loader,
                                 std::wstring& address, std::wstring& localPath) {
    address = entry.m_strText;
    int result = LoadForEntry(entry, loader, address, localPath, std::wstring());
    // The HTTP loader refuses the redirect after its tenth in a row; the count here only
    // keeps the loop finite whatever a loader answers.
    for (int hops = 0; result == KRT_FileLoader::RESULT_REDIRECTED; ++hops) {
        if (hops >= KRT_HttpLoader::kMaxRedirects)
            return IMPORT_DOWNLOAD_FAILED;
        // The copy has to come before the next load, since LoadForEntry clears localPath.
        address = localPath;
        result = LoadForEntry(entry, loader, address, localPath, std::wstring());
    }
    if (result != KRT_FileLoader::RESULT_DONE)
        return IMPORT_DOWNLOAD_FAILED;
    return localPath.empty() ? IMPORT_NO_FILE : 1;
}

// Reads four bytes at offset 0 and widens each one to a character, so the bytes 4B 52 54 56 become
// KRTV. The word is left untouched when there is no file or the read fails.
bool KRTController::PeakMagicWordW(const KRT_SourceFile& file, std::wstring& word) {
    unsigned char bytes[4];
    if (!file || !KRTPlatform::ReadFileAt(file.file.Get(), bytes, sizeof bytes, 0))
        return false;
    word.assign(bytes, bytes + sizeof bytes);
    return true;
}

// ---- import ----

int KRTController::Command_Import(const KRT_CommandEntry& entry, KRT_FileLoader* given) {
    // A file starting with KRTV goes straight to ImportPackage. An index first decides what to
    // fetch: nothing, the whole package, or a list of records; what is fetched must then start
    // with KRTV itself. The answer is 1 also when the index shows that nothing is needed.
    KRT_FileLoader& loader = LoaderOrDefault(given);
    std::wstring address;
    std::wstring localPath;
    const int downloaded = DownloadEntry(entry, loader, address, localPath);
    if (downloaded != 1)
        return downloaded;

    // The engine's callback receives the address the file came from, not its local path.
    const auto badFile = [this, &address] {
        if (m_pEngine)
            m_pEngine->PostCBMessage(kCallbackError, kBadFileExtension, 0, address);
        return IMPORT_NOT_A_PACKAGE;
    };
    // Every read goes through the file the loader judged or wrote, never to the name again.
    KRT_SourceFile source = loader.TakeLoadedFile();
    std::wstring word;
    if (!PeakMagicWordW(source, word))
        return badFile();
    KrtObjectManager* const manager = KrtObjectManager::getSingletonPtr();
    if (!manager)
        return 0;

    if (IsIndex(word)) {
        std::wstring request;
        uint32_t count = 0;
        if (m_bIncrementalUpdate.load()) {
            // Held only while the index is read, so the second download does not keep other
            // workers off the cache. It must be free again before ImportPackage, which locks the
            // same non-recursive mutex.
            std::lock_guard<std::mutex> cache(m_cacheWorkLock);
            request =
                manager->LoadIdxFile(source, entry.m_ulStationID, entry.m_ulSceneID, count);
        } else {
            KrtLog(100, L"Import", L"IDX Disabled, Request full file");
            // With incremental updates off the index content is not read at all, and count stays 0
            // for the whole-file request below.
            request = KrtObjectManager::STR_REQUEST_FULL_KRT_FILE;
        }
        if (request == KrtObjectManager::STR_IDX_CRC_ERROR) {
            if (KRTError* const error = KRTError::getSingletonPtr())
                error->SubmitError(104, L"Import", localPath.c_str());
            return 0;
        }
        if (request == KrtObjectManager::STR_REQUEST_NONE) {
            KrtLog(100, L"Import", L"No need to request KRT file");
            // Success without an import: callers go on to build a scene instance from what the
            // cache already holds.
            return 1;
        }
        // The package comes from the address the index finally came from, whole or as the
        // records the request lists.
        loader.SetTotalReadToken(count);
        const bool whole = request == KrtObjectManager::STR_REQUEST_FULL_KRT_FILE;
        // An empty request text asks for the whole file. Redirects are not followed in this second
        // load: any answer but RESULT_DONE ends the import with 0.
        if (LoadForEntry(entry, loader, address, localPath, whole ? std::wstring() : request) !=
            KRT_FileLoader::RESULT_DONE)
            return 0;
        source = loader.TakeLoadedFile();
        // The read's result is not tested here. If it fails, the word stays empty and the KRTV
        // test below refuses the file.
        word.clear();
        PeakMagicWordW(source, word);
    }
    // Catches both a first file that is neither index nor package and an index that led to
    // something other than a package, such as a second index.
    if (word != L"KRTV")
        return badFile();
    return ImportPackage(entry, source);
}

// The caller must have checked that the object manager exists, as Command_Import does, and must
// not hold m_cacheWorkLock. A full store, a failing package and an exception from the importer all
// come back as 0; only the log tells them apart.
int KRTController::ImportPackage(const KRT_CommandEntry& entry, const KRT_SourceFile& package) {
    const std::wstring& localPath = package.shownPath;
    KrtObjectManager& manager = *KrtObjectManager::getSingletonPtr();
    // The import status read below is the manager's last one: no other import in between.
    std::lock_guard<std::mutex> cache(m_cacheWorkLock);
    int result = 0;
    try {
        result = manager.ImportKRTFile(package, entry.m_ulStationID, entry.m_ulSceneID);
        // Short of room: the store has been made larger, so once more.
        if (result == KrtObjectManager::IMPORT_NO_ROOM)
            result = manager.ImportKRTFile(package, entry.m_ulStationID, entry.m_ulSceneID);
        if (result == KrtObjectManager::IMPORT_NO_ROOM) {
            // The cache is sound, only full: what every station has cached stays.
            KrtLog(103, L"Import", L"%s", localPath.c_str());
            return 0;
        }
    } catch (const std::exception&) {
        // The exception left the import halfway, so the manager's current file is closed before
        // the store is judged and perhaps emptied.
        manager.CloseCurrentFile();
        KrtLog(101, L"Import", L"%s [importer corrupted]", localPath.c_str());
        // A failing package leaves the cache as it was; only a store that no longer holds
        // together is emptied.
        MemMappedManager* const store = MemMappedManager::getSingletonPtr();
        if (store && !store->IsSound())
            manager.ClearMemoryMapFile();
        return 0;
    }
    // IMPORT_DONE alone is not enough; the status must also say imported. It is read while the
    // lock is still held, so it belongs to this package.
    if (result == KrtObjectManager::IMPORT_DONE &&
        manager.GetImportStatus() == KrtObjectManager::STATUS_IMPORTED) {
        KrtLog(100, L"Import", L"%s", localPath.c_str());
        return 1;
    }
    KrtLog(101, L"Import", L"%s", localPath.c_str());
    return 0;
}

// ---- scene loads ----

int KRTController::Command_LoadSceneInstance(const KRT_CommandEntry& entry,
                                             std::shared_ptr<KRT_ISceneInstance>& instance,
                                             KRT_PlayableObject_Container& container) {
    // Taken before waiting for the lock, so the stamp tells when the load began and not when the
    // cache came free.
    const uint32_t stamp = KRTPlatform::GetTimeSnapshot();
    // The mutex is not recursive, so a caller must have let it go. Command_LoadScene and
    // LoadPlaylistItems call this only after Command_Import has returned and released it.
    std::lock_guard<std::mutex> cache(m_cacheWorkLock);
    instance = m_pEngine ? m_pEngine->LoadSceneInstance(entry.m_ulStationID, entry.m_ulSceneID,
                                                        entry.m_ulInstanceID, stamp, container)
                         : nullptr;
    if (!instance)
        return 0;
    instance->SetStationId(entry.m_ulStationID);
    return 1;
}

// May return null, for want of an engine, of an object with that ID or of a playlist behind the
// object, so callers must test it.
std::shared_ptr<KRT_IPlaylist> KRTController::OwnerPlaylist(uint32_t owner) {
    const auto object = m_pEngine ? m_pEngine->GetPlayableObject(owner) : nullptr;
    return object ? object->AsPlaylist() : nullptr;
}

// Imports the scene's package first, then builds the instance from the cache. Owner 0 puts it in
// the engine's own container, any other owner in that playlist's container. A failed import
// returns its own code, and instance is then left as the caller passed it.
int KRTController::Command_LoadScene(const KRT_CommandEntry& entry,
                                     std::shared_ptr<KRT_ISceneInstance>& instance,
                                     KRT_FileLoader* loader) {
    const int imported = Command_Import(entry, loader);
    if (imported != 1)
        return imported;
    if (!m_pEngine)
        return 0;
    if (entry.m_ulOwnerID == 0)
        return Command_LoadSceneInstance(entry, instance, m_pEngine->GetPlayableObjectContainer());
    // Looked up only after the import, which may have taken long. The shared pointer keeps the
    // playlist, and with it the container passed on below, alive until the instance is loaded.
    const std::shared_ptr<KRT_IPlaylist> playlist = OwnerPlaylist(entry.m_ulOwnerID);
    if (!playlist)
        return 0;
    return Command_LoadSceneInstance(entry, instance, playlist->GetPlayableObjectContainer());
}

// ---- images, videos and playlists ----

int KRTController::Command_LoadImage(const KRT_CommandEntry& entry,
                                     std::shared_ptr<KRT_Image>& image, KRT_FileLoader* loader) {
    KRT_FileLoader& fileLoader = LoaderOrDefault(loader);
    std::wstring address;
    std::wstring localPath;
    const int downloaded = DownloadEntry(entry, fileLoader, address, localPath);
    if (downloaded != 1)
        return downloaded;
    const KRT_SourceFile file = fileLoader.TakeLoadedFile();
    {
        // The lock covers only the engine's work on the image; the download above has already
        // ended.
        std::lock_guard<std::mutex> cache(m_cacheWorkLock);
        image = m_pEngine ? m_pEngine->LoadExternalImage(file) : nullptr;
    }
    if (!image) {
        KrtLog(102, L"Image", L"%s", localPath.c_str());
        return 0;
    }
    // An image exists only if the engine made it, so m_pEngine needs no test here. The ID comes
    // from m_strText2, the same text under which the dispatch adds the image to the engine.
    image->SetID(m_pEngine->GenerateLocationID(entry.m_strText2, 0));
    return 1;
}

// Needs no cache lock, because a video is not imported: the caller just gets the path of the local
// file. The final address is of no use here and is dropped.
int KRTController::Command_LoadVdo(const KRT_CommandEntry& entry, std::wstring& localPath,
                                   KRT_FileLoader* loader) {
    std::wstring address;
    return DownloadEntry(entry, LoaderOrDefault(loader), address, localPath);
}

// Answers 1 once the playlist itself has been read, even if some of its scenes or videos fail;
// those are reported to the playlist one by one. The dispatch adds it to the engine only after
// this returns, so the items have been worked through by then.
int KRTController::Command_LoadPlaylist(const KRT_CommandEntry& entry,
                                        std::shared_ptr<KRT_IPlaylist>& playlist,
                                        KRT_FileLoader* given) {
    KRT_FileLoader& loader = LoaderOrDefault(given);
    std::wstring address;
    std::wstring localPath;
    const int downloaded = DownloadEntry(entry, loader, address, localPath);
    if (downloaded != 1)
        return downloaded;
    const uint32_t stamp = KRTPlatform::GetTimeSnapshot();
    const KRT_SourceFile file = loader.TakeLoadedFile();
    playlist = m_pEngine ? m_pEngine->LoadPlaylist(entry.m_ulStationID, entry.m_iWindow, file,
                                                   entry.m_ulInstanceID, stamp, entry.m_bFlag,
                                                   entry.m_fValue)
                         : nullptr;
    if (!playlist) {
        KrtLog(900, L"Playlist", L"Invalid playlist format in %s", localPath.c_str());
        return 0;
    }
    // A playlist exists only if the engine made it, and LoadPlaylistItems relies on that when it
    // uses m_pEngine without a test. The cache lock is not held here, as each scene takes it for
    // itself.
    LoadPlaylistItems(entry, *playlist, loader);
    return 1;
}

void KRTController::LoadPlaylistItems(const KRT_CommandEntry& entry, KRT_IPlaylist& playlist,
                                      KRT_FileLoader& loader) {
    // The playlist is not in the engine yet: nothing else reads its records meanwhile.
    std::vector<PlaylistObjectUsageData*> records;
    playlist.GetDownloadFileList(&records, 0.0f);
    // Null for any other kind of playlist. The failure reports are called through KRT_Playlist, so
    // another kind hears only of the items that succeed.
    auto* const own = dynamic_cast<KRT_Playlist*>(&playlist);
    for (PlaylistObjectUsageData* record : records) {
        // A clear of the pipe (or the controller going) ends the loading between items.
        if (loader.IsAborted() || !m_bRunning.load())
            break;
        // Set before the download and kept if it fails. Records behind an early break are not
        // marked here.
        record->m_bRequested = true;
        KRT_CommandEntry item;
        item.m_ulStationID = entry.m_ulStationID;
        item.m_iWindow = entry.m_iWindow;
        item.m_strText = record->m_strUrl;
        if (record->m_eType == PL_OBJECT_SCENE) {
            // The order matters: the playable object's ID is made from the location ID. The
            // location ID also serves as the scene ID, so the import and the instance load below
            // name the same scene in the cache.
            record->m_uiLocationId =
                m_pEngine->GenerateLocationID(record->m_strUrl, entry.m_iWindow);
            record->m_uiPlayableObjectId =
                m_pEngine->GeneratePlayableObjectID(0, record->m_uiLocationId, record->m_strKey);
            item.m_ulSceneID = record->m_uiLocationId;
            item.m_ulInstanceID = record->m_uiPlayableObjectId;
            // Command_LoadScene would not do here: it finds the container through the owner's ID
            // in the engine, where this playlist is not yet listed. So the two steps are called
            // directly, with the playlist's own container.
            if (Command_Import(item, &loader) == 1) {
                std::shared_ptr<KRT_ISceneInstance> instance;
                if (Command_LoadSceneInstance(item, instance,
                                              playlist.GetPlayableObjectContainer()) == 1)
                    playlist.ReportFinishLoadScene(instance);
                else if (own)
                    own->ReportFailLoadScene(record->m_uiPlayableObjectId);
            } else {
                KrtLog(900, L"Playlist", L"Scene download failed : %s", record->m_strUrl.c_str());
                if (own)
                    own->ReportFailLoadScene(record->m_uiPlayableObjectId);
            }
        } else if (record->m_eType == PL_OBJECT_VIDEO) {
            std::wstring localPath;
            if (Command_LoadVdo(item, localPath, &loader) == 1) {
                playlist.ReportFinishLoadVideo(record->m_strUrl, localPath);
            } else {
                KrtLog(900, L"Playlist", L"Video download failed : %s", record->m_strUrl.c_str());
                if (own)
                    own->ReportFailLoadVideo(record->m_strUrl);
            }
        }
    }
}
