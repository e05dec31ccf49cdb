#pragma once
// The command controller: one per process, made by the engine server with its first window.
// It is the command scheduler (queues, pipe sequencer and the Execute operations, installed
// for the engine's playlists), owns the import, local import and general workers (the
// network worker starts with the first login) and a file loader for each import worker,
// reads the log settings, and observes the command channel and the director-service client.
//
// The import workers fetch what comes over the network, a few side by side
// (KRTConfig::m_uiParallelDownloads), so that a download however slow holds up only its own
// pipe and worker, not another view's download; the local import worker loads scenes from
// the cache and imports local files (KRT_CommandCodes::QueueOf), so that no download holds
// up a view's local work. What they do to the cache and the object manager runs one at a
// time; only their downloads overlap. The network transport (KRT_ASIONetwork) must outlive
// it: its file loaders download through it.
//
// Destruction stops the workers first: an entry that is running completes (a download in
// progress is aborted), entries still queued are deleted without running. It must not run on
// one of the workers.
#include "ICmdObserver.h"
#include "KRTCommandScheduler.h"
#include "KRTCommandWorker.h"
#include "KRTImportWorkers.h"
#include "KRTSingleton.h"
#include "KRTStationSession.h"
#include "runtime/KRT_DownloadingStatus.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KRT_Engine;
class KRT_FileLoader;
class KRT_Image;
class KRT_IPlaylist;
class KRT_PlayableObject_Container;
struct KRT_SourceFile;
class KRT_ISceneInstance;
class KRT_IPlayableObject;

class KRTController : public ICmdObserver,
                      public KRTCommandScheduler,
                      public KRT_Singleton<KRTController> {
public:
    using Processor = KRTCommandWorker::Processor;
    using ImportProcessor = KRTImportWorkers::Processor;

    // What the workers run; an empty one takes the controller's own. Tests hand in their
    // own to watch the workers. The import processor serves every import worker, each
    // with its own file loader.
    struct Processors {
        ImportProcessor import;
        Processor general;
        Processor network;
    };

    // Download-indicator states of LoaderCB.
    static constexpr int KRT_DOWNLOADING_FINISHED = ::KRT_DOWNLOADING_FINISHED;
    static constexpr int KRT_DOWNLOADING_PROGRESS = ::KRT_DOWNLOADING_PROGRESS;

    static constexpr uint32_t PLAYER_VERSION = 0x15080000;
    static constexpr const wchar_t* CMD_LOG_NAME = L"quelm_cmd.log";
    static constexpr const wchar_t* CONSOLE_LOG_NAME = L"quelm_console.log";
    static constexpr const wchar_t* IMPORT_LOG_NAME = L"quelm_import.log";

    // A second controller is an assertion failure. clock and downloads as for the
    // scheduler; the engine is the one that exists (none: the commands that need it do
    // nothing).
    explicit KRTController(KRTClock& clock = KRTClock::System(),
                           KRTDownloadCounter* downloads = nullptr, Processors processors = {},
                           Bounds bounds = {});
    ~KRTController() override;
    KRTController(const KRTController&) = delete;
    KRTController& operator=(const KRTController&) = delete;

    // ---- the command language (its text and JSON parsers come with their own code) ----
    // A text command (KRTControllerText.cpp): "|"-separated fields, the first a command word;
    // a text beginning with "{" goes to the JSON path and answers its result, any other 1.
    // fromNetwork: the text came from station over its command channel, and reaches only
    // that station's own stations, windows, pipes and instances.
    virtual int ExecuteCommand(const std::wstring& text, bool fromNetwork, unsigned long station);
    // The fields of text split at separator ("$" with its "$$" and "::" escapes); empty
    // fields in front dropped, with "|" the first one lowered, one empty field appended.
    static std::vector<std::wstring> SplitCommandString(const std::wstring& text,
                                                        wchar_t separator);
    // Queues the entry of the command word in fields[0], or runs a control word at once;
    // a word it does not know is ignored.
    void ParseCommand(const std::vector<std::wstring>& fields, bool fromNetwork,
                      unsigned long station);
    // The JSON path of ExecuteCommand (KRTControllerJson.cpp): 0 when the text is no JSON
    // object, else 1 once each command record went through ParseJsonCommand.
    int ExecuteJsonText(const std::wstring& text, bool fromNetwork, unsigned long station);
    // One command record as one queued entry: a refused record queues nothing and draws no
    // tick; an import, image or playlist load raises the station's download count (window 0,
    // every window of the station) before it is queued.
    void ParseJsonCommand(const nlohmann::json& object, bool fromNetwork, unsigned long station);

    // ---- commands from a station (over its command channel) ----
    // A station's pipe numbers are its own: the engine-wide pipe of a pipe it names, so that
    // one station cannot clear or hold another's pipes.
    static uint32_t NetworkPipe(uint32_t station, uint32_t pipe);
    // Whether a window with that parent handle shows the station: what a station sends
    // reaches only its own windows.
    bool StationHasWindow(uint32_t station, int32_t window);
    // Whether a station may aim a command at the playable object with that id: true unless
    // the engine holds such an object loaded for another station.
    bool StationMayUseInstance(uint32_t station, uint32_t instance);

    // ---- ICmdObserver ----
    void OnCommandArrived(const std::wstring& station, const std::wstring& command) override;
    void OnRegister(const std::wstring& station, const std::wstring& channel,
                    const std::wstring& variables, bool ok) override;
    void OnConnected(const std::wstring& station, const std::wstring& sessionId) override;
    void OnDisconnected(const std::wstring& station) override;
    bool IsConnected(const std::wstring& station) override;

    // ---- workers ----
    // Starts the network worker once; later calls (later logins) use the same worker.
    void StartNetworkWorker();
    bool IsNetworkWorkerStarted() const;

    // ---- station sessions (KRTControllerNetwork.cpp) ----
    // The engine server's login hands each new station's director-service client over; the
    // controller owns it from then on. False (and the client deleted) when the station has
    // a session already.
    bool AddCmdClient(uint32_t station, std::unique_ptr<KRT_IServerInterface> server);
    KRTStationSession::Record GetServerSession(uint32_t station);
    // Stops the station's client, waits for its running network entry and deletes it. It may
    // wait through a director-service call: not from the host's main thread.
    virtual void RemoveCmdClient(uint32_t station);
    // RemoveCmdClient in two steps: the session out of the controller at once (a new login
    // of the station makes a new one), its client stopped and deleted later, anywhere.
    KRTStationSession::Record TakeCmdClient(uint32_t station);
    static void DisposeCmdClient(uint32_t station, const KRTStationSession::Record& record);
    void IncreaseStationRef(uint32_t station);
    // 2 when the station's last reference went, else -7 (no session, or nothing to drop).
    virtual int DecreateStationRef(uint32_t station);
    void ClearStationRef(uint32_t station);
    int SessionCount() const { return m_sessions.Count(); }

    // Starts the network worker (once), then queues the Login entry: 1.
    int ExecuteLoginCommand(uint32_t pipe, uint32_t station, const std::wstring& profile,
                            const std::wstring& deviceCapabilities);
    // Queues, on the network worker, the station's login again after its command channel
    // was lost (the entry is a Login entry with its flag set): 1, or 0 for a station
    // without a session.
    int ExecuteReconnectCommand(uint32_t station);
    // Runs an entry of the network queue with the station's client; the network worker's
    // processor.
    void ProcessNetworkCommand(KRT_CommandEntry& entry);
    // What the logs show of a session id: its last four characters when it is longer than
    // eight, every other character a '*'.
    static std::wstring MaskSessionId(const std::wstring& sessionId);

    // ---- windows ----
    bool IsInteractiveWindow(int window);
    // -4 when no ready window has that handle; else 1 and the parent handle.
    int GetParentWindow(int window, int& parent);

    // ---- accessors ----
    bool IsRunning() const { return m_bRunning.load(); }
    bool IsIncrementalUpdateEnable() const { return m_bIncrementalUpdate.load(); }
    void SetIncrementalUpdateMode(bool on) { m_bIncrementalUpdate.store(on); }
    // The pipe of the entry an import worker (fetching over the network) started last.
    uint32_t GetCurrentImportPipe() const { return m_pImportWorkers->LastStartedPipe(); }
    // Each such worker's pipe of the entry it started last (0 for none yet).
    std::vector<uint32_t> GetCurrentImportPipes() const {
        return m_pImportWorkers->StartedPipes();
    }
    // How many downloads may run at once now: the setting's count, and one more for each
    // time slow downloads held every worker past the patience, less those grown workers that
    // have since been idle for the patience and ended.
    size_t GetImportWorkerCount() const { return m_pImportWorkers->Count(); }
    int GetCommandsArrived() const { return m_iCommandsArrived.load(); }
    bool IsConsoleLog() const { return m_bConsoleLog; }
    bool IsCmdLog() const { return m_bCmdLog; }
    // The first import worker's loader (the one the import commands use when given none).
    KRT_FileLoader* GetFileLoader() { return &m_pImportWorkers->Loader(0); }
    void SetUsername(const std::wstring& name);
    void SetPassword(const std::wstring& password);

    void OpenDebugConsole() {}
    void CloseDebugConsole() {}
    bool IsDebugConsoleRunning() const { return false; }

    // ---- downloads ----
    // The indicator state of a file-loader report: finished when done >= total >= 0 and not
    // both 0 (the file loader keeps that for the end of a download), else progress.
    static int DownloadStatus(int done, int total);
    void LoaderCB(uint32_t station, int window, int done, int total, const wchar_t* text);

    // ---- the general dispatch ----
    void ProcessGeneralCommand(KRT_CommandEntry& entry);
    int Command_SetVariable(uint32_t station, uint32_t channel, const std::wstring& payload);
    int Command_SetVariable2(uint32_t station, uint32_t channel,
                             const std::vector<KeyValPair>& pairs);
    // code: KRT_COMMAND_START to KRT_COMMAND_SETREVERSE on the playable object with that id.
    int Command_Playable(KRT_COMMAND code, uint32_t instance, float time, bool reverse);
    // The step's result; -4 when the instance is no playlist.
    int Command_Playlist_Next(uint32_t instance, uint32_t track);
    int Command_Playlist_Previous(uint32_t instance, uint32_t track);
    // Codes 15 and 16 as the dispatch runs them: on the entry's instance id, or, for kind 3
    // (a JSON record names no instance), on what its station, channel and layer show when the
    // step runs; the entry's scene field is the track.
    int Command_Playlist_Step(const KRT_CommandEntry& entry);
    int Command_SetControlDataById(uint32_t instance, const std::wstring& payload);
    int Command_SetControlData(uint32_t station, uint32_t channel, unsigned layer,
                               const std::wstring& payload);
    int Command_SetControlData2(uint32_t station, uint32_t channel, unsigned layer,
                                const std::vector<KeyValPair>& pairs);
    // The engine's take-in: 1 done, 0 nothing changed; instance 0 empties the layer.
    int Command_TakeIn(uint32_t station, uint32_t channel, unsigned layer, uint32_t instance);
    int Command_Unload(uint32_t instance);
    // The engine's indicator setters: 1, or -4 when the object (or the window) is not found.
    int Command_SetDownloadingScene(uint32_t station, uint32_t instance,
                                    const std::wstring& progress, const std::wstring& inOut,
                                    const std::wstring& number);
    int Command_SetDownloadingSceneById(int32_t window, uint32_t instance,
                                        const std::wstring& progress, const std::wstring& inOut,
                                        const std::wstring& number, bool isDefault);
    int Command_SetStreamingScene(uint32_t station, uint32_t instance,
                                  const std::wstring& progress, const std::wstring& inOut);
    int Command_SetStreamingSceneById(int32_t window, uint32_t instance,
                                      const std::wstring& progress, const std::wstring& inOut,
                                      bool isDefault);
    // A director command (codes 9 to 14 and 19 to 22) on the scene instance on a layer or
    // under an id, with director, time, flag, tag and data read from the entry: the scene
    // instance's own result, -4 when there is no scene instance, 0 for any other code.
    int Command_Director(uint32_t station, uint32_t channel, unsigned layer,
                         const KRT_CommandEntry& entry);
    int Command_Director_ById(uint32_t instance, const KRT_CommandEntry& entry);
    int Command_Srvcmd(uint32_t station, uint32_t channel, const std::wstring& text);
    int Command_Publish(uint32_t station, uint32_t channel, uint32_t layer,
                        const std::wstring& file, const std::wstring& data);

    // ---- the import commands (KRTControllerImport.cpp) ----
    // Results of the import commands besides 1 (done) and 0 (failed).
    static constexpr int IMPORT_NOT_A_PACKAGE = -2;  // neither an index nor a package
    static constexpr int IMPORT_NO_FILE = -4;        // the download gave no local file
    static constexpr int IMPORT_DOWNLOAD_FAILED = -1001;

    // Runs an entry of an import queue with the file loader of the worker that took it; the
    // import workers' processor.
    void ProcessImporterCommand(KRT_CommandEntry& entry, KRT_FileLoader& loader);
    // The commands below fetch with loader, each loader serving one thread at a time (null:
    // the first import worker's).
    // Downloads the entry's address and imports the index or package it gives.
    int Command_Import(const KRT_CommandEntry& entry, KRT_FileLoader* loader = nullptr);
    // Imports, then loads the scene for the entry's owner (a playlist) or the engine.
    int Command_LoadScene(const KRT_CommandEntry& entry,
                          std::shared_ptr<KRT_ISceneInstance>& instance,
                          KRT_FileLoader* loader = nullptr);
    int Command_LoadSceneInstance(const KRT_CommandEntry& entry,
                                  std::shared_ptr<KRT_ISceneInstance>& instance,
                                  KRT_PlayableObject_Container& container);
    int Command_LoadImage(const KRT_CommandEntry& entry, std::shared_ptr<KRT_Image>& image,
                          KRT_FileLoader* loader = nullptr);
    int Command_LoadPlaylist(const KRT_CommandEntry& entry,
                             std::shared_ptr<KRT_IPlaylist>& playlist,
                             KRT_FileLoader* loader = nullptr);
    int Command_LoadVdo(const KRT_CommandEntry& entry, std::wstring& localPath,
                        KRT_FileLoader* loader = nullptr);
    // The first four bytes of a file, read through its open descriptor, one character each;
    // false when it has fewer.
    static bool PeakMagicWordW(const KRT_SourceFile& file, std::wstring& word);

private:
    KRT_FileLoader& LoaderOrDefault(KRT_FileLoader* loader);
    // The entry's address downloaded with loader, following redirects; address receives the
    // address finally loaded. 1, or -4 or -1001.
    int DownloadEntry(const KRT_CommandEntry& entry, KRT_FileLoader& loader, std::wstring& address,
                      std::wstring& localPath);
    // One download of address for the entry's station and window: the loader's result.
    int LoadForEntry(const KRT_CommandEntry& entry, KRT_FileLoader& loader,
                     const std::wstring& address, std::wstring& localPath,
                     const std::wstring& request);
    int ImportPackage(const KRT_CommandEntry& entry, const KRT_SourceFile& package);
    // The playlist under owner id, or empty.
    std::shared_ptr<KRT_IPlaylist> OwnerPlaylist(uint32_t owner);
    void LoadPlaylistItems(const KRT_CommandEntry& entry, KRT_IPlaylist& playlist,
                           KRT_FileLoader& loader);

    int DirectorCommand(const std::shared_ptr<KRT_ISceneInstance>& instance,
                        const KRT_CommandEntry& entry);
    int SetControlPairs(const std::shared_ptr<KRT_IPlayableObject>& object,
                        const std::vector<KeyValPair>& pairs);
    int PlaylistStep(const std::shared_ptr<KRT_IPlayableObject>& object,
                     const std::function<int(KRT_IPlaylist&)>& step);
    void ReadLogConfig();
    void AppendCmdLog(uint32_t station, const std::wstring& command);
    // Clear hook: aborts the download of the import entries of that pipe.
    void OnPipeCleared(uint32_t pipe);
    // Every file loader of the import workers.
    std::vector<KRT_FileLoader*> FileLoaders();

    KRTClock& m_clock;
    KRT_Engine* const m_pEngine;
    Processors m_processors;

    // Single words shared by the workers, the reader thread and the clears.
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bIncrementalUpdate{true};
    std::atomic<int> m_iCommandsArrived{0};
    bool m_bConsoleLog = false;
    bool m_bCmdLog = false;

    // Serialises the import workers' work on the cache, the object manager and image
    // decoding; never held across a download.
    std::mutex m_cacheWorkLock;

    std::unique_ptr<KRTImportWorkers> m_pImportWorkers;      // over the network
    std::unique_ptr<KRTImportWorkers> m_pLocalImportWorkers; // local files and the cache
    std::unique_ptr<KRTCommandWorker> m_pGeneralWorker;
    mutable std::mutex m_networkWorkerLock;
    std::unique_ptr<KRTCommandWorker> m_pNetworkWorker;
    KRTStationSession m_sessions;
};
