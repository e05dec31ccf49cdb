#pragma once
// The one object through which a host reaches the engine. The host makes exactly one per
// process and calls it from its main thread: it starts the engine, registers the host's
// windows, turns the host's window-local station and pipe ids into engine-wide ids, and
// hands results back in out-parameters.
//
// Results: 0 done (or queued), 1 not ready or refused. Every out-parameter is written before
// the operation returns, with the "not ready" value when there is nothing better to give:
// -1 (all bits) for ids, sizes and positions, 0 for yes/no answers and station ids,
// 4294967296.0 for times and z-indexes, the empty text for texts.
//
// Texts handed out: every text out-parameter receives a new zero-terminated array of 32-bit
// characters made by KrtAllocString, also when it is empty. The caller owns it and frees it
// with KrtFreeString (or delete[]); KrtStringPtr adopts one.
#include "KRTRepeatLog.h"
#include "KRTSessionRemovers.h"
#include "KRTViewportVideoCommitter.h"
#include "KRT_IServerInterface.h"
#include "runtime/StationChannelToRegister.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

class ICmdObserver;
class KRT_Engine;
class KRTController;

using krtHwnd = int32_t;
using krtStaId = uint32_t;

class KRTEngineServer {
public:
    // How long RegisterWindow waits for the ready flag before it gives up, by default.
    static constexpr unsigned READY_WAIT_MS = 5000;

    // The not-ready values of out-parameters.
    static constexpr uint32_t NOT_READY_ID = 0xFFFFFFFFu;
    static constexpr float NOT_READY_TIME = 4294967296.0f;

    // Answers of MacProc besides a handler name.
    static constexpr const wchar_t* NO_CALLBACK = L"NO_CALLBACK";
    static constexpr const wchar_t* SOME_CALLBACK = L"SOME_CALLBACK";

    KRTEngineServer();
    ~KRTEngineServer();
    KRTEngineServer(const KRTEngineServer&) = delete;
    KRTEngineServer& operator=(const KRTEngineServer&) = delete;

    // ---- life cycle ----
    int FinalConstruct();
    // Takes (or makes) the engine singleton, initialises it and sets the ready flag.
    void StartEngine();
    // Joins the short-lived threads, deletes the controller and the network transport, then
    // releases the engine's graphics (its device makes a context current for that) and
    // deletes it.
    void FinalRelease();
    void SetReadyFlag(bool ready) { m_bReady.store(ready); }
    void SetReadyWaitMs(unsigned ms) { m_uiReadyWaitMs = ms; }
    bool IsReady() const { return m_bReady.load(); }

    // ---- windows ----
    // 0 registered; 1 when the ready flag did not come in time (SetReadyWaitMs) or the engine
    // refused the window. The first window brings up the network transport and the
    // controller.
    int RegisterWindow(krtHwnd window, unsigned width, unsigned height, uint8_t flag);
    // 0, also when no engine is held (then nothing is done).
    int UnregisterWindow(krtHwnd window);
    // Records that the window used pipe; false (nothing recorded) for a new pipe of a window
    // that already holds as many as the command server keeps pipes.
    bool AddPipeNumberToWindow(krtHwnd window, uint32_t pipe);
    void ClearPipeNumberInWindow(krtHwnd window);
    // Adds an engine-wide station to the window's station list (a login's record) unless the
    // list holds it already: a commit reports each station's changes once per listing, so a
    // page that logs in again must not have them sent twice.
    void AddStationToWindow(krtHwnd window, krtStaId station);
    // Copies of the registry.
    std::vector<uint32_t> GetPipesOfWindow(krtHwnd window) const;
    std::vector<krtStaId> GetStationsOfWindow(krtHwnd window) const;

    // ---- ids ----
    uint32_t ToEnginePipe(krtHwnd window, uint32_t pipe) const;
    // The engine-wide station of a window-local one; the pair is remembered for the way back,
    // for at most MAX_STATIONS_PER_WINDOW stations of the window (a page may name any
    // number): past them a new pair is not remembered (logged once), and records of that
    // station reach the page under the engine-wide number. A window's pairs go with it.
    static constexpr size_t MAX_STATIONS_PER_WINDOW = 16384;
    krtStaId ToEngineStation(krtHwnd window, krtStaId station);
    // The window-local station an engine-wide one was made from in that window; false when
    // no conversion in that window made it.
    bool ToWindowStation(krtHwnd window, krtStaId engineStation, krtStaId& local) const;

    // ---- the engine ----
    KRT_Engine* GetEngine() const;
    int Run();
    void StopEngine();
    void ReleaseEngine();

    // The engine's log hook: the text is logged verbatim under code 400.
    static void LogFunction(const std::wstring& module, const std::wstring& text);

    // ---- texts ----
    static wchar_t* KrtAllocString(const wchar_t* text);
    static wchar_t* KrtAllocString(const std::wstring& text);
    static void KrtFreeString(wchar_t* text) { delete[] text; }
    struct KrtStringDeleter {
        void operator()(wchar_t* text) const { KrtFreeString(text); }
    };
    using KrtStringPtr = std::unique_ptr<wchar_t[], KrtStringDeleter>;

    // ---- login (KRTEngineServerLogin.cpp) ----
    // Makes the director-service client of a station that logs in: (observer, the server
    // text, a blank-separated list of director-service addresses). Null: the station gets no
    // session and its login entry finds none.
    using ServerInterfaceMaker = std::function<std::unique_ptr<KRT_IServerInterface>(
        ICmdObserver* observer, const std::wstring& servers)>;
    // The maker Login uses; an empty one restores MakeServerInterface.
    void SetServerInterfaceMaker(ServerInterfaceMaker maker);
    static std::unique_ptr<KRT_IServerInterface> MakeServerInterface(ICmdObserver* observer,
                                                                     const std::wstring& servers);

    // Lists the station for the window, makes its session when the controller has none
    // (one reference) and queues its login. out gets the window-local station id. 0.
    int Login(krtHwnd window, uint32_t pipe, const wchar_t* server, krtStaId* out);
    // Drops the station's references and its session: the session leaves the controller at
    // once, and is stopped and deleted on a remover thread (a login attempt in progress may
    // take a while to give up). 0.
    int Logout(krtHwnd window, krtStaId station);
    // The device-capability text: the words of "devicecap.xml" in the cache folder, joined.
    int GetDeviceCap(wchar_t** out);
    static constexpr unsigned DEVICE_CAP_TRIES = 9;
    static std::wstring DeviceCapabilityText();
    // 1 when not ready; else 0 and the empty file name: the off-screen copy is made only with
    // the DirectX renderer, which this build has not.
    int TakeHiresSnapshot(krtHwnd window, uint32_t pipe, uint32_t width, uint32_t height,
                          wchar_t** out);

    // ---- station and channel registration, video commits ----
    // Rebuilds the engine's station and channel registry from every window's viewports and
    // queues, for each station the window logged in to, one Unregister and one Register
    // command of its pairs. Pairs of another window's stations are kept for that window's
    // own commit. 0, or 1 when not ready or the engine refused.
    int CommitViewportChanges(krtHwnd window, uint32_t pipe);
    // 0 started or queued behind the running commit; 1 not ready.
    int CommitViewportVideoChanges(krtHwnd window);

    // ---- mouse ----
    // Runs the engine's handler for the event and answers the page handler to call, or
    // NO_CALLBACK / SOME_CALLBACK.
    std::wstring MacProc(krtHwnd window, const std::wstring& event, int32_t x, int32_t y);
    // (y << 16) | (x & 0xFFFF), in 32 bits.
    static uint32_t PackMousePosition(int32_t x, int32_t y);
    // The answer for what the engine posted during the event.
    static std::wstring ChooseMouseAnswer(bool interactive, const std::wstring& posted);

    // ---- operations (KRTEngineServerViewports.cpp, KRTEngineServerQueries.cpp,
    // KRTEngineServerCommands.cpp) ----
    int CreateViewport(krtHwnd window, uint32_t count);
    int SetViewportLeft(krtHwnd window, uint32_t viewport, int32_t value);
    int SetViewportTop(krtHwnd window, uint32_t viewport, int32_t value);
    int SetViewportWidth(krtHwnd window, uint32_t viewport, uint32_t value);
    int SetViewportHeight(krtHwnd window, uint32_t viewport, uint32_t value);
    int SetViewportPositionAndSize(krtHwnd window, uint32_t viewport, int32_t left, int32_t top,
                                   uint32_t width, uint32_t height);
    int SetViewportZIndex(krtHwnd window, uint32_t viewport, float z);
    int SetViewportCameraID(krtHwnd window, uint32_t viewport, uint32_t layer, uint32_t camera);
    int SetViewportRemoveBackgroundFlag(krtHwnd window, uint32_t viewport, uint32_t flag);
    int SetViewportAutoRemoveOverlayBackgroundFlag(krtHwnd window, uint32_t viewport,
                                                   uint32_t flag);
    int SetViewportActive(krtHwnd window, uint32_t viewport, uint32_t flag);
    int SetViewportBorder(krtHwnd window, uint32_t viewport, uint32_t flag);
    int SetViewportBorderColor(krtHwnd window, uint32_t viewport, float r, float g, float b);
    int SetViewportStationID(krtHwnd window, uint32_t viewport, krtStaId station);
    int SetViewportChannelID(krtHwnd window, uint32_t viewport, uint32_t channel);
    int SetViewportStationAndChannel(krtHwnd window, uint32_t viewport, krtStaId station,
                                     uint32_t channel);
    int ClampViewport(krtHwnd window, uint32_t viewport, uint32_t top, uint32_t bottom,
                      uint32_t left, uint32_t right, uint32_t width, uint32_t height);
    int GetViewportLeft(krtHwnd window, uint32_t viewport, int32_t* out);
    int GetViewportTop(krtHwnd window, uint32_t viewport, int32_t* out);
    int GetViewportWidth(krtHwnd window, uint32_t viewport, int32_t* out);
    int GetViewportHeight(krtHwnd window, uint32_t viewport, int32_t* out);
    int GetViewportZIndex(krtHwnd window, uint32_t viewport, float* out);
    int GetViewportCameraId(krtHwnd window, uint32_t viewport, uint32_t layer, int32_t* out);
    int GetViewportId(krtHwnd window, int32_t x, int32_t y, int32_t* out);
    int TogglePerformanceMeter(krtHwnd window, uint32_t flag);
    int SetWindowColor(krtHwnd window, uint8_t r, uint8_t g, uint8_t b);
    int SetWindowFocus(krtHwnd window, uint32_t flag);
    int ResizeWindow(krtHwnd window, uint32_t width, uint32_t height);
    int TakeSnapshot(krtHwnd window, uint32_t viewport, const wchar_t* file);
    int GetFPS(uint32_t* out);
    int GetInteractivityFace(krtHwnd window, int32_t* out);
    int GetInteractivityU(krtHwnd window, float* out);
    int GetInteractivityV(krtHwnd window, float* out);
    int GetInteractivityObject(krtHwnd window, wchar_t** out);

    int GenerateStationID(const wchar_t* name, uint32_t* out);
    int GenerateInstanceID(krtHwnd window, krtStaId station, uint32_t scene, const wchar_t* extra,
                           uint32_t* out);
    int GetInstanceIDByStationAndChannel(krtHwnd window, krtStaId station, uint32_t channel,
                                         uint32_t layer, uint32_t* out);
    int GetInstanceIDByViewport(krtHwnd window, uint32_t viewport, uint32_t layer, uint32_t* out);
    int GetVariable(krtHwnd window, krtStaId station, uint32_t channel, const wchar_t* name,
                    wchar_t** out);
    int GetControlChannelData(uint32_t instance, const wchar_t* name, wchar_t** out);
    int GetControlChannelNameList(uint32_t instance, wchar_t** out);
    int IsSceneExist(krtHwnd window, krtStaId station, uint32_t scene, uint32_t* out);

    // Callback histories: the oldest record of the group, removed; the empty text when the
    // group is empty.
    int GetLastVariableChanged(wchar_t** out);
    int GetLastTimelineTrigger(wchar_t** out);
    int GetLastVideoStatus(wchar_t** out);
    int GetLastDecoderMetadata(wchar_t** out);
    int GetLastPublish(wchar_t** out);
    int GetLastServerCommand(wchar_t** out);
    int GetLastError(wchar_t** out);
    int GetJScriptNameCallByLua(wchar_t** out);
    int UnlockCallbackEvent(krtHwnd window);
    int UnlockVarChange(krtHwnd window);

    // Queued commands.
    int Import(krtHwnd window, uint32_t pipe, krtStaId station, const wchar_t* file,
               uint32_t* out);
    int Load(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t scene, const wchar_t* extra,
             uint32_t* out);
    int LoadPlaylist(krtHwnd window, uint32_t pipe, krtStaId station, const wchar_t* file,
                     uint32_t flag, float preload, uint32_t* out);
    int LoadExternalImage(krtHwnd window, uint32_t pipe, krtStaId station, const wchar_t* first,
                          const wchar_t* second);
    int SceneTakeIn(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t channel,
                    uint32_t layer, uint32_t instance);
    int SceneTakeOut(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t channel,
                     uint32_t layer);
    int Unload(krtHwnd window, uint32_t pipe, uint32_t instance);
    int Start(krtHwnd window, uint32_t pipe, uint32_t instance);
    int Stop(krtHwnd window, uint32_t pipe, uint32_t instance);
    int Continue(krtHwnd window, uint32_t pipe, uint32_t instance);
    int Reset(krtHwnd window, uint32_t pipe, uint32_t instance);
    int Show(krtHwnd window, uint32_t pipe, uint32_t instance, float time);
    int SetReverse(krtHwnd window, uint32_t pipe, uint32_t instance, uint32_t flag);
    int PlaylistNext(krtHwnd window, uint32_t pipe, uint32_t instance, uint32_t track);
    int PlaylistPrevious(krtHwnd window, uint32_t pipe, uint32_t instance, uint32_t track);
    int StartDirector(krtHwnd window, uint32_t pipe, uint32_t instance, const wchar_t* director);
    int StopDirector(krtHwnd window, uint32_t pipe, uint32_t instance, const wchar_t* director);
    int ContinueDirector(krtHwnd window, uint32_t pipe, uint32_t instance,
                         const wchar_t* director);
    int ResetDirector(krtHwnd window, uint32_t pipe, uint32_t instance, const wchar_t* director);
    int ShowDirector(krtHwnd window, uint32_t pipe, uint32_t instance, const wchar_t* director,
                     float time);
    int ReverseDirector(krtHwnd window, uint32_t pipe, uint32_t instance, const wchar_t* director,
                        uint32_t flag);
    int ShowDirectorTag(krtHwnd window, uint32_t pipe, uint32_t instance, const wchar_t* director,
                        const wchar_t* tag);
    int PlayDirectorToTag(krtHwnd window, uint32_t pipe, uint32_t instance,
                          const wchar_t* director, const wchar_t* tag);
    int PlayDirectorToTime(krtHwnd window, uint32_t pipe, uint32_t instance,
                           const wchar_t* director, float time);
    int SetDirectorTagData(krtHwnd window, uint32_t pipe, uint32_t instance,
                           const wchar_t* director, const wchar_t* tag, const wchar_t* data);
    int SceneStart(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t channel,
                   uint32_t layer);
    int SceneStop(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t channel,
                  uint32_t layer);
    int SceneContinue(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t channel,
                      uint32_t layer);
    int SceneReset(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t channel,
                   uint32_t layer);
    int SceneShow(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t channel,
                  uint32_t layer, float time);
    int SetControlChannelData(krtHwnd window, uint32_t pipe, uint32_t instance,
                              const wchar_t* name, const wchar_t* value);
    int SetVariable(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t channel,
                    const wchar_t* name, const wchar_t* value);
    int WaitBySecond(krtHwnd window, uint32_t pipe, float seconds);
    int ClearCommandPipeline(krtHwnd window, uint32_t pipe);

    // No ready check; 1 only when no controller exists yet.
    int SetDownloadingScene(krtHwnd window, uint32_t pipe, uint32_t instance,
                            const wchar_t* progress, const wchar_t* inOut, const wchar_t* number);
    int SetStreamingScene(krtHwnd window, uint32_t pipe, uint32_t instance,
                          const wchar_t* progress, const wchar_t* inOut);

    // Directors of a scene instance (KRTEngineServerDirectors.cpp): 1 when the instance is no
    // loaded scene instance.
    int GetDirectorStartTime(uint32_t instance, const wchar_t* director, float* out);
    int GetDirectorEndTime(uint32_t instance, const wchar_t* director, float* out);
    int GetDirectorCurrentTime(uint32_t instance, const wchar_t* director, float* out);
    int IsDirectorActive(uint32_t instance, const wchar_t* director, uint32_t* out);
    int IsDirectorAutoStart(uint32_t instance, const wchar_t* director, uint32_t* out);
    int GetAllDirectorName(uint32_t instance, wchar_t** out);

    // The user profile of a station record (KRTEngineServerDirectors.cpp).
    int GetUserProfile(krtHwnd window, krtStaId station, const wchar_t* key, wchar_t** out);
    int SetUserProfile(krtHwnd window, krtStaId station, const wchar_t* key, const wchar_t* value);
    int ClearAllUserProfile(krtHwnd window, krtStaId station);
    int CommitUserProfile(krtHwnd window, uint32_t pipe, krtStaId station);

    // Media (KRTEngineServerMedia.cpp). The engine's media operations come with the media
    // layer; until then these answer as when not ready.
    int SetViewportAudioLevel(krtHwnd window, uint32_t viewport, uint32_t input, int32_t level);
    // input counts from 1; the engine's inputs from 0.
    int SetViewportVideoInput(krtHwnd window, uint32_t viewport, uint32_t input,
                              const wchar_t* source);
    int IsVideoPlaying(const wchar_t* clip, uint32_t* out);
    int PlayVideo(const wchar_t* clip);
    int PauseVideo(const wchar_t* clip);
    int SeekVideo(const wchar_t* clip, int64_t position);
    int GetVideoCurrentPosition(const wchar_t* clip, int64_t* out);
    int GetVideoDuration(const wchar_t* clip, int64_t* out);
    int VideoDecoderCommand(krtHwnd window, uint32_t viewport, uint32_t input,
                            const wchar_t* command, wchar_t** out);

    // Other operations.
    int ConsoleLog(const wchar_t* text);
    int SetConsoleActive(uint32_t flag);
    int SendMessageToKrtCollector(const wchar_t* first, const wchar_t* second);
    int SetWorkingDirectory(const wchar_t* path);
    // Wait for the controller's import queues or its general queue to empty (seconds < 0: however
    // long that takes, up to FLUSH_LIMIT_SECONDS) or the seconds to pass, then for every pipe to be
    // free, at most FLUSH_LIMIT_SECONDS more: 1 all free, 0 when the wait gave up.
    static constexpr double FLUSH_LIMIT_SECONDS = 30.0;
    int FlushImportQueue(float seconds);
    int FlushCommandQueue(float seconds);
    // Whether every command the window queued on its pipe has had its turn (true when there
    // is no controller): what a host waits for before it looks at what the commands did.
    bool IsPipeIdle(krtHwnd window, uint32_t pipe) const;
    int GenericFunction(const wchar_t* first, const wchar_t* second);
    int LoadConfigXML(krtHwnd window, const wchar_t* file);
    // Switch the window's default downloading (streaming) indicator on or off. Switching on
    // imports and loads the bundle's indicator scene for the window on pipe 0 and installs
    // it as the window's default indicator; switching off leaves it loaded. 1 when not ready.
    int SetDisplayDownloading(krtHwnd window, uint32_t flag);
    int SetDisplayStreaming(krtHwnd window, uint32_t flag);
    static constexpr const wchar_t* DOWNLOADING_FILE = L"/Contents/Resources/downloading.krt";
    static constexpr const wchar_t* STREAMING_FILE = L"/Contents/Resources/streaming.krt";
    // Operations that do nothing: 0, and 1 for SetViewportPerformanceMeterActive.
    int SetDisplayLoading(krtHwnd window, uint32_t flag);
    int DetachWindow(krtHwnd window);
    int AttachWindow(krtHwnd window);
    int SendTrayCommand(uint32_t code, const wchar_t* text);
    int ReleaseSceneGraphicResource(const wchar_t* data);
    int CleanDownloadedFiles();
    int StartApplication();
    int CloseApplication();
    int SetViewportPerformanceMeterActive(krtHwnd window, uint32_t viewport, uint32_t flag);

private:
    // The engine when the ready flag is set, else null.
    KRT_Engine* ReadyEngine() const { return m_bReady.load() ? m_pEngine : nullptr; }
    // The controller's clear of each pipe recorded for the window.
    void ClearCommandInWindow(krtHwnd window);
    // The records a commit of window should report: those kept for it by other windows'
    // commits, then its own from records; records of another window's stations are kept
    // for that window.
    std::vector<StationChannelToRegister> SortCommitRecords(
        krtHwnd window, const std::vector<StationChannelToRegister>& records);
    // Room for every pair that can enter or leave the registry in one commit.
    unsigned CommitCapacity();
    // The queued-command shape: ready check, pipe recorded and made engine-wide, then call
    // with the controller and the engine-wide pipe; 1 also when call answers the controller's
    // QUEUE_FULL.
    template <typename Call>
    int Queue(krtHwnd window, uint32_t pipe, Call&& call);
    int QueueDirector(krtHwnd window, uint32_t pipe, uint32_t instance, int code,
                      const wchar_t* director, float time);
    int QueueScene(krtHwnd window, uint32_t pipe, krtStaId station, uint32_t channel,
                   uint32_t layer, int code, float time);
    int History(int group, wchar_t** out);
    // queues: KRT_COMMAND_QUEUE values, waited for together.
    int FlushQueue(std::initializer_list<int> queues, float seconds);
    // Removes the station's session off the page's thread (m_removers), joined by
    // FinalRelease.
    void StartClientRemover(krtStaId station);

    std::map<krtHwnd, std::vector<krtStaId>> m_stationsPerWindow;
    // The pipes each window used, in the order of first use, and the same as a set to look
    // them up.
    struct WindowPipes {
        std::vector<uint32_t> inOrder;
        std::unordered_set<uint32_t> known;
    };
    std::map<krtHwnd, WindowPipes> m_pipesPerWindow;
    // Engine-wide station -> window-local station, per window.
    std::map<krtHwnd, std::map<krtStaId, krtStaId>> m_localStations;
    // The windows whose stations passed MAX_STATIONS_PER_WINDOW (logged once each).
    std::set<krtHwnd> m_windowsPastStations;
    // Profile entries refused for the profile's bounds, by window (repeats summarised).
    KRTRepeatLog m_refusedProfiles{300, L"EngineServer"};
    // Registry changes reported by another window's commit, kept for this window's.
    std::map<krtHwnd, std::vector<StationChannelToRegister>> m_pendingRecords;
    KRTSessionRemovers m_removers;
    KRT_Engine* m_pEngine = nullptr;
    std::atomic<bool> m_bReady{false};
    unsigned m_uiReadyWaitMs = READY_WAIT_MS;
    KRTViewportVideoCommitter m_videoCommitter;
    ServerInterfaceMaker m_makeServerInterface = &KRTEngineServer::MakeServerInterface;
    // Rebuilt by each GetDeviceCap.
    std::wstring m_deviceCapText;
};
