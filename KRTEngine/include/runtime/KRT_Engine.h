#pragma once
// The one engine of the process. It owns the render windows with their viewports, the
// station and channel registry, the playable objects, the callback history and the render
// and media engines, makes the long-lived service singletons and opens the local cache.
// Every plug-in view shares it; the host drives its frame loop from a timer on the main
// thread, and the command server's worker threads reach it for loads, take-ins, variables
// and records.
//
// Its operations are spread over files by concern:
//   KRT_Engine.cpp           instance, construction, Init, Release, destruction, services
//   KRT_EngineWindows.cpp    render windows and viewports
//   KRT_EngineStations.cpp   ids, the station and channel registry and its rebuild
//   KRT_EngineFrameLoop.cpp  Run and its stages, the object limit, clean-up
//   KRT_EngineObjects.cpp    the playable-object container, loads, control channels, scene
//                            changes, external images
//   KRT_EngineOnAir.cpp      take-in, take-out and unload by station, channel and layer
//   KRT_EngineCallbacks.cpp  callback records and message events
//   KRT_EngineVideo.cpp      the engine's side of media records: in-use tests, start/stop
//   KRT_EngineVideoInputs.cpp  viewport video inputs, their commit and audio levels
//   KRT_EngineVideoQueries.cpp video queries by URL, decoder commands, playlist video
//   KRT_EngineInfo.cpp       the information report for the log
//   KRT_EnginePlaces.cpp     where a playable object is shown
//   KRT_EngineDownloads.cpp  download counts and the downloading and streaming indicators
//
// Locks, outermost first: scene loading; the window list (which also guards the station
// registry); the video lock; the station map; a window's viewport list, then its overlay
// list. The playable-object container's lock, each history group's lock, the message-event
// lock and the log's lock are taken last and hold nothing else. No engine lock is held while
// a playable object updates or runs a playback operation; under the locks only an object's
// status, scene list and removal mark are touched.
//
// Windows are shared: every list of windows (the window list, the station map, the copies
// that walks take) holds them by shared reference, so a window handed out stays valid after
// it leaves the engine.
#include "KRTRepeatLog.h"
#include "KRT_Lock.h"
#include "output/KRT_RenderWindow.h"
#include "output/KRT_ServerStation.h"
#include "playback/KRT_PlayableObject_Container.h"
#include "runtime/EngineHistory.h"
#include "runtime/KRT_DownloadingStatus.h"
#include "runtime/KRT_ExternalImages.h"
#include "runtime/KRT_ICallbackPoster.h"
#include "runtime/KRT_IEngineEvents.h"
#include "runtime/KRT_IViewportVideoInputs.h"
#include "runtime/KRT_IEngineInterface.h"
#include "runtime/KRT_IRenderHost.h"
#include "runtime/KRT_IntersectedContainer.h"
#include "runtime/KRT_MessageEvents.h"
#include "runtime/KRT_PlayablePlace.h"
#include "runtime/StationChannelToRegister.h"
#include "scene/KRT_ObjectPool.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KRT_Clip;
class KRT_Container;
class KRT_DrawBudget;
class KRT_FontPool;
class KRT_ICollectorController;
class KRT_IDecoderPlugin;
class KRT_IFactory;
class KRT_IMediaEngine;
class KRT_IPlaylist;
class KRT_ISceneInstance;
class KRT_Image;
struct KRT_SourceFile;
class KRT_RenderEngine;
class KRT_RenderViewport;
class KRT_Scene;
class KRT_ScriptEngine;
class KRT_TextManager;
class KRTConfig;
class KRTError;
class KRTZipData;
struct KRT_Line;
class KrtObjectManager;
class MemMappedManager;
struct KRT_MediaStruct;

using KRT_RenderWindowList = std::vector<std::shared_ptr<KRT_RenderWindow>>;
using KRT_ServerStationList = std::vector<std::unique_ptr<KRT_ServerStation>>;

class KRT_Engine : public KRT_IEngineInterface,
                   public KRT_IRenderHost,
                   public KRT_IEngineEvents,
                   public KRT_ICallbackPoster,
                   public KRT_IViewportVideoInputs {
public:
    // Host log function (module, text).
    using LogFunction = std::function<void(const std::wstring&, const std::wstring&)>;
    // Wall-clock seconds of the frame loop.
    using FrameClock = std::function<double()>;

    static constexpr unsigned DEFAULT_MAXIMUM_PLAYABLE_OBJECTS = 50;
    // Viewports one window can draw in a frame: 256 of its own and its two overlays.
    static constexpr size_t DRAW_LIST_SIZE = 258;
    static constexpr unsigned MAX_VIEWPORTS_PER_WINDOW = 256;
    static constexpr uint32_t CACHE_FILE_SIZE = 104857600; // 100 MiB
    static constexpr const wchar_t* CACHE_FILE_NAME = L"quelm_cache.qmc";

    // ---- instance and life cycle (KRT_Engine.cpp) ----

    // The engine; the first call constructs it. Safe from any thread, but only the main thread
    // should ever construct it: worker threads use InstanceIfExists.
    static KRT_Engine& Instance();
    static KRT_Engine* InstancePtr();
    // The engine, or null; never constructs one.
    static KRT_Engine* InstanceIfExists();

    // Makes the service singletons and opens the cache. A second engine while one exists is
    // an assertion failure.
    KRT_Engine();
    // Releases what Release would when its owner did not call it, then deletes the services.
    // Every thread that may reach the engine (the command server's workers) must be joined
    // before; the collector's worker is joined here, before anything it uses goes.
    ~KRT_Engine() override;
    KRT_Engine(const KRT_Engine&) = delete;
    KRT_Engine& operator=(const KRT_Engine&) = delete;

    // Makes the render engine and the media engine; once, before the first frame.
    int Init();
    // Frees the playable objects, the script engine's state, the render and media engines
    // and the factory; the engine itself stays.
    void Release();
    bool IsInited() const { return m_bInited.load(); }
    // Marks the engine not initialised without releasing anything.
    void ClearInitedFlag() { m_bInited.store(false); }

    void SetLogFunction(LogFunction function);
    void WriteLog(const std::wstring& module, const std::wstring& text) override;

    KRT_RenderEngine* GetRenderEngine() const { return m_pRenderEngine.get(); }
    // Null while video is off. Asking before Init is an assertion failure.
    KRT_IMediaEngine* GetMediaEngine() const;
    // Asking before Init is an assertion failure.
    KRT_IFactory* GetFactory() const;
    // The object manager: import and scene builds.
    KrtObjectManager* GetLoader() const;
    // The callers hold the window-list lock while they use either list.
    KRT_RenderWindowList* GetRenderWindowList() { return &m_renderWindows; }
    KRT_ServerStationList* GetStationList() { return &m_stations; }
    KRT_PlayableObject_Container& GetPlayableObjectContainer() { return m_playableObjects; }
    size_t GetPlayableObjectCount() const { return m_playableObjects.GetCount(); }
    EngineHistory& GetHistory() { return *m_pHistory; }
    const KRT_MessageEvents& GetMessageEvents() const { return m_messageEvents; }

    void SetMaximumPlayableObjectNumber(unsigned n) { m_uiMaxPlayableObjects.store(n); }
    unsigned GetMaximumPlayableObjectNumber() const { return m_uiMaxPlayableObjects.load(); }
    void SetShowFps(bool show) { m_bShowFps.store(show); }
    bool GetShowFps() const { return m_bShowFps.load(); }
    bool IsProgressBarEnabled() const { return m_bProgressBar; }
    void SetWorkingDirectory(const std::wstring& path);
    void ResetTextureAutoScaleForVideoImages() override;
    void ClearMemoryMapCacheFile();
    // 0 when no collector client is installed.
    int SendMessageToKrtCollector(const std::wstring& collectors, const std::wstring& message);
    bool HasCollector() const { return m_pCollector != nullptr; }
    void LockRenderWindowList() { m_windowListLock.Lock(); }
    void UnlockRenderWindowList() { m_windowListLock.Unlock(); }
    void LockCallbackEvent() { m_bCallbackEvent.store(true); }
    bool GetLockCallbackEvent() const { return m_bCallbackEvent.load(); }
    void UnlockCallbackEvent();
    void LockVarchange() { m_bVarChange.store(true); }
    void UnlockVarchange() { m_bVarChange.store(false); }
    bool GetLockVarchange() const { return m_bVarChange.load(); }
    std::wstring GetControlChannelNameList(uint32_t id) const;
    std::wstring GetLastPostMouseEvent() const;
    // Records the name of the mouse handler posted last; the empty text clears it.
    void PostMouseEvent(const std::wstring& name);
    // The scene's mouse handlers for a window: each picks (a move first stores its packed
    // position (y << 16) | x) and runs the Lua handlers of the interactive containers the
    // event enters, leaves, moves over, presses or releases. Buttons pick at the position of
    // the last move; their word is not used. 0 when no window has that handle.
    virtual int FireLButtonDown(int windowHandle, uint32_t position);
    virtual int FireLButtonUp(int windowHandle, uint32_t position);
    virtual int FireMouseMove(int windowHandle, uint32_t position, uint32_t flags);
    virtual int FireRButtonDown(int windowHandle, uint32_t position);
    virtual int FireRButtonUp(int windowHandle, uint32_t position);
    void DecoderMetadataFunction(void* decoder, const char* text);

    // ---- picking (KRT_EnginePicking.cpp) ----

    // Picks at the window's stored mouse position, stores what was picked in the window and
    // answers the picked container's interactive name; empty when nothing interactive is
    // under the mouse or no window has that handle.
    std::wstring GetInteractivityObject(int parentHandle);
    // Appends the box hits of the subtree under root, of root's following siblings and of
    // their subtrees, in pre-order. Sibling chains and depth are walked without recursion.
    // What the scene's latest drawing left out for its draw budget (drawing) is not hit.
    static void FindIntersectContainers(const std::shared_ptr<KRT_Container>& root,
                                        const KRT_Line& ray, const KRT_Matrix& parentMatrix,
                                        std::vector<KRT_IntersectedContainer>& hits,
                                        const KRT_DrawBudget* drawing = nullptr);
    // Nothing happens for a handle that names no window.
    void SetInteractivityPosition(int parentHandle, int x, int y, uint32_t extra);
    void GetInteractivityPosition(int parentHandle, int& x, int& y, uint32_t& extra);
    // Kept for callers that post window messages; it has no effect.
    void PostMouseEvent(int parentHandle, uint32_t message);

    // The frame loop's clock for this engine alone; the default reads the process's time
    // source (KRTTimer), which a host's virtual clock replaces while it lives.
    void SetFrameClock(FrameClock clock);

    // ---- render windows and viewports (KRT_EngineWindows.cpp) ----

    std::shared_ptr<KRT_RenderWindow> CreateRenderWindow(int parentHandle, int childHandle,
                                                         unsigned width, unsigned height,
                                                         uint8_t listenFlag, bool snapshot);
    // The engine takes the window over; false when it is listed already.
    bool AddRenderWindow(std::shared_ptr<KRT_RenderWindow> window);
    // Unlists the first window with that parent handle. The window stays allocated (its
    // viewports stay in the registry until the next commit) until it is removed by window.
    int RemoveRenderWindow(int parentHandle);
    // The full clean-up of a window: its objects leave its viewports, its viewports the
    // registry, and the engine lets it go. For a window still listed it is unlisted first.
    int RemoveRenderWindow(KRT_RenderWindow* window);
    std::shared_ptr<KRT_RenderWindow> GetRenderWindowByParentHandle(int parentHandle);
    std::shared_ptr<KRT_RenderWindow> GetRenderWindowByHandle(int childHandle);
    int SetRenderWindowFocus(int parentHandle, bool large);
    int SetWindowColor(int parentHandle, uint8_t red, uint8_t green, uint8_t blue);
    void ResizeWindow(int handle, int width, int height, bool unused);
    bool TakeSnapshot(int parentHandle, uint32_t viewportId, const std::wstring& path);
    int SetPerformanceMeter(int parentHandle, bool on);
    int SetRenderWindowDisplayDownloading(int parentHandle, bool on);
    int SetRenderWindowDisplayStreaming(int parentHandle, bool on);

    int CreateViewport(int parentHandle, unsigned count);
    std::shared_ptr<KRT_RenderViewport> GetViewport(int parentHandle, uint32_t viewportId);
    int SetViewportTop(int handle, uint32_t viewportId, int top);
    int SetViewportLeft(int handle, uint32_t viewportId, int left);
    int SetViewportWidth(int handle, uint32_t viewportId, unsigned width);
    int SetViewportHeight(int handle, uint32_t viewportId, unsigned height);
    int SetViewportPositionAndSize(int handle, uint32_t viewportId, int left, int top,
                                   unsigned width, unsigned height);
    int SetViewportZIndex(int handle, uint32_t viewportId, float z);
    int SortViewport(int parentHandle);
    // 0 for a layer of 3 or more.
    int SetViewportCameraID(int handle, uint32_t viewportId, unsigned layer, int cameraId);
    int SetViewportBorder(int handle, uint32_t viewportId, bool on);
    int SetViewportBorderColor(int handle, uint32_t viewportId, float red, float green,
                               float blue);
    int SetViewportAutoRemoveOverlayBackgroundFlag(int handle, uint32_t viewportId, bool on);
    int SetViewportRemoveBackgroundFlag(int handle, uint32_t viewportId, bool on);
    int SetViewportStationID(int handle, uint32_t viewportId, uint32_t stationId);
    int SetViewportChannelID(int handle, uint32_t viewportId, uint32_t channelId);
    int SetViewportStationAndChannel(int handle, uint32_t viewportId, uint32_t stationId,
                                     uint32_t channelId);
    bool ClampViewport(int handle, uint32_t viewportId, uint32_t first, uint32_t second,
                       uint32_t third, uint32_t fourth, uint32_t fifth, uint32_t sixth);
    int GetViewportIdByPosition(int parentHandle, int x, int y);
    int GetViewportPositionById(int parentHandle, uint32_t viewportId, int* top, int* left,
                                int* width, int* height);
    int SetViewportActive(int parentHandle, uint32_t viewportId, bool on);
    // Every viewport of the channel. Call with unsigned ids: with int arguments the
    // window-and-viewport form above is the one chosen.
    int SetViewportActive(uint32_t stationId, uint32_t channelId, bool on);
    // Picking order: front (greater z) first.
    static bool ViewportSort(const KRT_RenderViewport& a, const KRT_RenderViewport& b);

    // ---- ids and the station registry (KRT_EngineStations.cpp) ----

    uint32_t GenerateStationIDbyStationName(const std::wstring& name) const;
    uint32_t GeneratePlayableObjectID(uint32_t stationId, uint32_t channelId,
                                      const std::wstring& name) const;
    uint32_t GenerateLocationID(const std::wstring& name, int number) const;
    uint32_t GenerateInternalId(int windowHandle, uint32_t localId) const;

    // Rebuilds the registry from the viewports of every listed window and writes one record
    // per pair that entered or left it (when records is given and maximum is above 0); false
    // when more records were due than maximum. written, when given, receives the number of
    // records written.
    bool CommitViewportChanges(int windowHandle, StationChannelToRegister* records,
                               unsigned maximum, unsigned* written = nullptr);
    // Registry lookups without a lock: the caller holds the window-list lock for as long as
    // it uses what they answer.
    KRT_ServerStation* GetServerStation(uint32_t stationId) const;
    KRT_ServerChannel* GetServerChannel(uint32_t stationId, uint32_t channelId) const;
    // A copy of the station's windows (empty when it has none); nothing is entered.
    KRT_RenderWindowList GetRenderWindowListByStation(uint32_t stationId);
    // The caller holds the window-list lock.
    int RemoveRenderViewportFromStationAndChannel(const KRT_RenderViewport* viewport);
    void RemoveEmptyStationAndChannel();
    std::wstring GetVariableValue(uint32_t stationId, uint32_t channelId,
                                  const std::wstring& name);
    int PostMessageToStation(uint32_t code, uint32_t stationId);

    // ---- the frame loop (KRT_EngineFrameLoop.cpp) ----

    // One frame of the window with that parent handle; renderOnly skips the update, the
    // timing and the clean-up.
    int Run(int handle, int renderOnly);
    void Run_Update();
    void Run_Render(int handle, bool renderOnly);
    void Run_RenderSingleWindow(KRT_RenderWindow& window);
    // Sets up the device for the window with that parent handle as its first frame does (its
    // context made and current, the device's record written into the cache folder), without
    // drawing: what a login sends is ready before the first frame. Nothing once it was done.
    void PrepareDevice(int handle);
    void Run_CleanUp();
    // Recomputes the status of every object not marked for removal: on air when it is on a
    // viewport. The caller holds no engine lock.
    void UpdateActiveObject();
    bool IsPlayableObjectInUse(const std::shared_ptr<KRT_IPlayableObject>& object);
    void ReleaseSceneGraphicResource(const std::shared_ptr<KRT_Scene>& scene);
    // Seconds of the last full frame; -1 until the first.
    float GetFrameTime() const { return m_fFrameTime.load(); }
    // Times the frames from now on (main thread): the next full frame advances the objects on
    // air by nothing, the one after by the time since this call. A host calls it where its
    // run's time starts, so that a first draw before it (which makes the device's resources
    // and may take seconds) is no time the run's pictures have played.
    void RestartFrameTiming();
    // Seconds the objects on air have been advanced by, summed over every full frame: the
    // time of the picture the last frame drew.
    double GetPlayedTime() const { return m_dPlayedTime.load(); }
    unsigned GetFramesPerSecond() const { return m_uiFramesPerSecond.load(); }

    // ---- playable objects (KRT_EngineObjects.cpp) ----

    // 1, or 253 when the id is taken and replace is off. A new id is refused (0, logged
    // with 110 and posted to the page) while the engine holds the settings' maximum number
    // of scenes (KRTConfig::GetMaxScene): loads may come faster than the frames let
    // inactive objects go.
    int AddPlayableObject(std::shared_ptr<KRT_IPlayableObject> object, bool replace);
    std::shared_ptr<KRT_IPlayableObject> GetPlayableObject(uint32_t id);
    // The object on the layer of the channel's first viewport in the registry; empty when
    // the channel is absent, has no viewport or that layer is empty.
    std::shared_ptr<KRT_IPlayableObject> GetPlayableObject(uint32_t stationId, uint32_t channelId,
                                                           unsigned layer);
    std::shared_ptr<KRT_ISceneInstance> GetSceneInstance(uint32_t id);
    std::shared_ptr<KRT_ISceneInstance> GetSceneInstance(uint32_t stationId, uint32_t channelId,
                                                         unsigned layer);
    // The scene built from the cache as a scene instance: the one under id in container
    // takes the new scene, else a new one is made. Nothing is added to any container.
    std::shared_ptr<KRT_ISceneInstance> LoadSceneInstance(uint32_t stationId, uint32_t sceneId,
                                                          uint32_t id, uint32_t stampTime,
                                                          KRT_PlayableObject_Container& container);
    // The playlist read from the file, or empty when it could not be read.
    std::shared_ptr<KRT_IPlaylist> LoadPlaylist(uint32_t stationId, int windowHandle,
                                                const std::wstring& path, uint32_t id,
                                                uint32_t stampTime, bool overridePreload,
                                                float preload);
    std::shared_ptr<KRT_IPlaylist> LoadPlaylist(uint32_t stationId, int windowHandle,
                                                const KRT_SourceFile& file, uint32_t id,
                                                uint32_t stampTime, bool overridePreload,
                                                float preload);
    // The object's control channels; nothing (or "") when the id is unknown.
    void SetControlChannelData(uint32_t id, const std::wstring& name, const std::wstring& value);
    std::wstring GetControlChannelData(uint32_t id, const std::wstring& name);
    // Re-evaluates which windows show interactive scenes and starts and stops media. The
    // caller must not hold the window-list lock.
    void UpdateAfterSceneChanged();
    int AddExternalImage(const std::wstring& name, std::shared_ptr<KRT_Image> image);
    std::shared_ptr<KRT_Image> GetExternalImage(const std::wstring& name) override;
    // Decoded from the file, not stored; empty when it cannot be read. The forms taking an
    // open file read only through it (as the file loader handed it on).
    std::shared_ptr<KRT_Image> LoadExternalImage(const std::wstring& path);
    std::shared_ptr<KRT_Image> LoadExternalImage(const KRT_SourceFile& file);

    // ---- on air by station, channel and layer (KRT_EngineOnAir.cpp) ----

    // Puts the object on the layer of every viewport of the channel. 1 done; 0 when the
    // channel is not registered, the layer is not 0 to 2 or the object is marked for
    // removal. Takes the window-list lock itself.
    int TakeIn(uint32_t stationId, uint32_t channelId, unsigned layer,
               const std::shared_ptr<KRT_IPlayableObject>& object);
    // The object under id; id 0 takes the layer out; 0 when the id is not loaded.
    int TakeIn(uint32_t stationId, uint32_t channelId, unsigned layer, uint32_t id);
    // Empties the layer on every viewport of the channel, resetting what was there; 0 when
    // the channel is not registered or the layer is not 0 to 2.
    int TakeOut(uint32_t stationId, uint32_t channelId, unsigned layer);
    // Marks the object for removal, takes it off every viewport and out of the windows'
    // mouse state; 1, or 0 when no object has that id.
    int UnloadPlayableObject(uint32_t id);

    // ---- callback records and message events (KRT_EngineCallbacks.cpp) ----

    // 1 stored and announced; 0 when the channel is not registered (nothing happens);
    // VARIABLE_REFUSED when the channel's variables would pass their bounds: nothing is
    // stored or announced, and a line is logged (repeats summarised).
    static constexpr int VARIABLE_REFUSED = -1;
    int SetVariableValue(uint32_t stationId, uint32_t channelId, const std::wstring& name,
                         const std::wstring& value);
    // -4 when the channel is not registered, else 1.
    int SetServerCommand(uint32_t stationId, uint32_t channelId, const std::wstring& command);
    int SetPublish(uint32_t stationId, uint32_t channelId, uint32_t layer, const std::wstring& url,
                   const std::wstring& param);
    void CallUserScript(int windowHandle, const std::wstring& function, const std::wstring& param);
    void CallUserScript(const std::shared_ptr<KRT_Scene>& scene, const std::wstring& function,
                        const std::wstring& param);
    void CallTimelineTrigger(std::shared_ptr<KRT_Scene> scene, const std::wstring& director,
                             const std::wstring& tag, const std::wstring& param) override;
    void CallLuaScript(const std::wstring& script,
                       std::shared_ptr<KRT_IPlayableObject> playable) override;
    void PostCBMessage(uint32_t kind, int32_t code, int32_t value,
                       const std::wstring& text) override;
    void PostMessageEvent(int windowHandle, const std::wstring& name);
    std::wstring GetNextMessageEvent(int windowHandle);

    void PushCallbackInteractivityObject(const std::wstring& name);
    std::wstring GetCallbackInteractivityObject() const;

    std::wstring GetVariableHistoryFront() const;
    void PopVariableHistory();
    bool IsVariableHistoryEmpty() const;
    std::wstring GetJScriptCallByLuaFront() const;
    void PopJScriptCallByLuaHistory();
    bool IsJScriptCallByLuaHistoryEmpty() const;
    std::wstring GetLastErrorFront() const;
    void PopLastErrorHistory();
    bool IsLastErrorHistoryEmpty() const;
    std::wstring GetServerCommandHistoryFront() const;
    void PopServerCommandHistory();
    bool IsServerCommandHistoryEmpty() const;
    std::wstring GetPublishHistoryFront() const;
    void PopPublishHistory();
    bool IsPublishHistoryEmpty() const;
    std::wstring GetDecoderMetadataHistoryFront() const;
    void PopDecoderMetadataHistory();
    bool IsDecoderMetadataHistoryEmpty() const;
    std::wstring GetTimelineHistoryFront() const;
    void PopTimelineHistory();
    bool IsTimelineHistoryEmpty() const;
    std::wstring GetVideoStatusHistoryFront() const;
    void PopVideoStatusHistory();
    bool IsVideoStatusHistoryEmpty() const;

    // ---- media records (KRT_EngineVideo.cpp) ----

    void StopVideos();
    void StartVideos();
    void UpdateActiveVideo();
    void RemoveUnusedStreams();
    void RemoveAllVideosInScene(const std::shared_ptr<KRT_Scene>& scene);
    void RemoveAllVideosInContainer(const std::shared_ptr<KRT_Container>& container);
    bool IsMediaInUse(const KRT_MediaStruct& media, bool checkInputs, bool activeOnly);
    bool IsMediaInUse(const KRT_MediaStruct& media, const KRT_RenderViewport* viewport,
                      const std::shared_ptr<KRT_Scene>& scene) const;
    bool IsMediaInUse(const KRT_MediaStruct& media, const KRT_RenderViewport* viewport,
                      const std::shared_ptr<KRT_Container>& container) const;
    bool IsMediaInUse(const KRT_MediaStruct& media,
                      std::shared_ptr<KRT_Scene> scene) const override;
    bool IsMediaInUse(const KRT_MediaStruct& media,
                      const std::shared_ptr<KRT_Container>& container) const;
    KRT_MediaStruct* GetMediaByClipName(const std::wstring& name) const override;
    KRT_MediaStruct* GetMediaByDecoder(const KRT_IDecoderPlugin* decoder) const;
    void VideoStatusCB(int handle, KRT_VIDEO_STATUS status, uint32_t stationId,
                       int windowHandle) override;
    void PostVideoStatus(const std::shared_ptr<KRT_Clip>& clip, const std::wstring& url,
                         const std::wstring& status);
    void FireDecoderMetadata(const KRT_IDecoderPlugin* decoder, const char* data);
    // Seconds: the clip time of the decoder's record, 0 when it has none.
    static float GetMediaCurrentTime(const KRT_IDecoderPlugin* decoder);

    // ---- viewport video inputs (KRT_EngineVideoInputs.cpp) ----
    // Nothing reaches the media engine until the window's video changes are committed.
    void SetViewportVideoInput(uint32_t stationId, uint32_t channelId, uint32_t input,
                               const std::wstring& url);
    int SetViewportVideoInput(int windowHandle, uint32_t viewportId, uint32_t input,
                              const std::wstring& url) override;
    int CommitViewportVideoChanges(int windowHandle) override;
    int SetViewportAudioLevel(int windowHandle, uint32_t viewportId, uint32_t input, int level);

    // ---- video queries and playlist video (KRT_EngineVideoQueries.cpp) ----
    // A video is named by its URL, the clip name of its media record. Without a record the
    // queries answer -1, false or "novideo" and the commands do nothing.
    int64_t GetVideoCurrentPosition(const std::wstring& url) const;
    int64_t GetVideoDuration(const std::wstring& url) const;
    bool IsVideoPlaying(const std::wstring& url);
    void SeekVideo(const std::wstring& url, int64_t position);
    void PauseVideo(const std::wstring& url);
    void PlayVideo(const std::wstring& url);
    std::wstring VideoDecoderCommand(int windowHandle, uint32_t viewportId, uint32_t input,
                                     const std::wstring& command);
    void PlaylistLoadVideo(const std::wstring& url);
    void PlaylistUnloadVideo(const std::wstring& url);
    void PlaylistSeekVideo(const std::wstring& url, int64_t position);

    // ---- where an object is shown (KRT_EnginePlaces.cpp) ----

    // One entry per window, viewport (in list order) and layer that shows the object. Read
    // from a copy of the window list, each viewport list under its lock; no lock is held on
    // return, so the caller may go on into operations that take the window-list lock.
    std::vector<KRT_PlayablePlace> GetPlacesOfPlayableObject(
        const std::shared_ptr<KRT_IPlayableObject>& object);

    // ---- download counts and indicators (KRT_EngineDownloads.cpp) ----

    // Pending downloads per window parent handle. Handle 0 counts for every window of the
    // station. Every variant holds the count lock (the station variants the station-map lock
    // around it): the command-queuing threads and the import worker count at the same time.
    // A count never goes below 0: giving back a download that was never counted changes
    // nothing.
    void IncreaseDownloadCount(uint32_t stationId, int parentHandle);
    void DecreaseDownloadCount(uint32_t stationId, int parentHandle);
    // 0 for a handle without pending downloads.
    int GetDownloadCount(int parentHandle) const;

    // The playable object under id becomes the downloading (streaming) indicator of every
    // window of the station, or of one window; with the default flag it becomes that window's
    // default indicator on its overlay, driven by the default names whatever names are
    // passed. -4 when the object or the window is not found, else 1.
    int SetDownloadingScene(uint32_t stationId, uint32_t objectId, const std::wstring& progress,
                            const std::wstring& inOut, const std::wstring& count);
    int SetDownloadingScene(int parentHandle, uint32_t objectId, const std::wstring& progress,
                            const std::wstring& inOut, const std::wstring& count,
                            bool defaultFlag);
    int SetStreamingScene(uint32_t stationId, uint32_t objectId, const std::wstring& progress,
                          const std::wstring& inOut);
    int SetStreamingScene(int parentHandle, uint32_t objectId, const std::wstring& progress,
                          const std::wstring& inOut, bool defaultFlag);

    // A download report from the thread that downloads (the import worker). It does not
    // touch any indicator: the windows it addresses and their counts at this moment are
    // queued, and the next frame plays the indicators on the main thread
    // (ApplyDownloadReports). A report for neither a station nor a window is ignored.
    void DownloadStatusCB(KRT_DOWNLOADING_STATUS status, uint32_t stationId, int parentHandle,
                          unsigned done, unsigned total, const char* name);
    // Plays the queued reports on the indicators, in the order they came; main thread only
    // (the frame loop calls it). The caller holds no engine lock.
    void ApplyDownloadReports();

    static constexpr const wchar_t* DEFAULT_DOWLOADING_PROGRESS_DIRECTOR = L"Progress";
    static constexpr const wchar_t* DEFAULT_DOWNLOADING_INOUT_DIRECTOR = L"InOut";
    static constexpr const wchar_t* DEFAULT_DOWNLOADING_COUNT_CTRL = L"Number";
    static constexpr const wchar_t* DEFAULT_STREAMING_PROGRESS_DIRECTOR = L"Progress";
    static constexpr const wchar_t* DEFAULT_STREAMING_INOUT_DIRECTOR = L"InOut";

    // ---- the information report (KRT_EngineInfo.cpp) ----

    // A plain-text dump for the log: the media, window and playable-object counts, every
    // station with its channels and the scenes on the layers of each channel's first
    // viewport, every window with its viewports and the scenes on their layers. Safe from any
    // thread while others change windows and the registry; the caller holds no engine lock.
    std::wstring GetInfo();

private:
    // The per-object passes of the frame loop and of Release.
    struct _UpdatePlayableObject;
    struct _UpdateVideoFrameBufferEachScene;
    struct _CleanUpPlayableObject;
    struct _ReleaseSceneResource;
    struct _ReleasePlayableObject;
    struct _UpdateActiveObject;

    // The first listed window with that parent handle; the caller holds the window-list lock.
    std::shared_ptr<KRT_RenderWindow> FindWindowLocked(int parentHandle) const;
    // Runs f on the window under the window-list lock; 0 when it is not found, else 1.
    int WithWindow(int parentHandle, const std::function<void(KRT_RenderWindow&)>& f);
    // Runs f on the viewport of the window's normal list under the window-list lock and the
    // window's viewport-list lock; 0 when either is not found, else what f answers.
    int WithViewport(int handle, uint32_t viewportId,
                     const std::function<int(KRT_RenderWindow&, KRT_RenderViewport&)>& f);
    // Takes a window off the list; the caller holds the window-list lock.
    std::shared_ptr<KRT_RenderWindow> UnlistWindowLocked(const KRT_RenderWindow* window);
    // Drops the records and events of a window handle no listed window has any more.
    void ForgetWindowRecords(int parentHandle);
    // The window (listed or unlisted) whose normal list holds the viewport; the caller holds
    // the window-list lock and no viewport-list lock.
    KRT_RenderWindow* FindViewportOwnerLocked(const KRT_RenderViewport* viewport);
    // Runs f on each viewport of the channel, in registry order, under its window's
    // viewport-list lock; the caller holds the window-list lock.
    void ForEachChannelViewportLocked(const KRT_ServerChannel& channel,
                                      const std::function<void(KRT_RenderViewport&)>& f);

    // The object on the layer of the channel's first viewport; the caller holds the
    // window-list lock.
    std::shared_ptr<KRT_IPlayableObject> FindOnAirLocked(uint32_t stationId, uint32_t channelId,
                                                         unsigned layer);

    // Registry rebuild steps; the caller holds the window-list lock.
    struct CommitRecords;
    bool GatherRegistry(CommitRecords& out);
    bool SweepRegistry(CommitRecords& out);

    // One record, logged and followed by the event, for each window whose normal list shows
    // the channel; the caller holds the window-list lock. False when the channel is not
    // registered.
    bool PostToChannelWindowsLocked(uint32_t stationId, uint32_t channelId,
                                    EngineHistory::HistoryGroup group, const wchar_t* logFormat,
                                    const std::wstring& record, const wchar_t* event);
    // One record (and event, when given) per window, viewport, layer and scene that shows
    // the scene.
    void PostToSceneWindows(const std::shared_ptr<KRT_Scene>& scene,
                            EngineHistory::HistoryGroup group, const wchar_t* logFormat,
                            const wchar_t* event,
                            const std::function<std::wstring(const KRT_IPlayableObject&)>& make);

    // The caller holds the window-list lock.
    bool IsPlayableObjectInUseLocked(const std::shared_ptr<KRT_IPlayableObject>& object);
    bool IsMediaInUseLocked(const KRT_MediaStruct& media, bool checkInputs, bool activeOnly);
    void StopVideosLocked();
    void StartVideosLocked();
    // A new clip and video image for url handed to the media engine; the caller holds the
    // video lock. A commit's clip asks for media and takes the input's level as its volume;
    // a playlist's clip loops.
    void RegisterVideoClip(const std::wstring& url, bool fromInput, int volume);

    void ReleaseAllSceneResources();
    void ReleaseObjects();
    void DeleteServices();

    // One window's share of a download report, with the window's count when it came.
    struct DownloadReport {
        KRT_DOWNLOADING_STATUS m_eStatus;
        int m_iHandle;
        int m_iCount;
        unsigned m_uiDone;
        unsigned m_uiTotal;
    };
    // Queues a report; the caller holds no count or report lock.
    void QueueDownloadReport(const DownloadReport& report);
    void ApplyDownloadReport(const DownloadReport& report);
    // Makes window the current downloading window and answers the window that was current
    // before when it is another listed one.
    std::shared_ptr<KRT_RenderWindow> SwapCurrentDownloadingWindow(
        const std::shared_ptr<KRT_RenderWindow>& window);
    // Adds delta to the handle's count, never below 0; the caller holds no count lock.
    void AddToDownloadCount(int parentHandle, int delta);
    void AddToStationDownloadCounts(uint32_t stationId, int delta);

    static std::atomic<KRT_Engine*> _Instance;

public:
    // Number given to the next render window.
    static std::atomic<int> s_iRenderWindowID;

private:
    KRT_MessageEvents m_messageEvents;
    // Variables refused for their channel's bounds, whoever sets them.
    KRTRepeatLog m_refusedVariables{500, L"Engine"};
    std::wstring m_strLastMouseEvent;
    mutable KRT_Lock m_lastMouseEventLock;
    // The frame clock's reading (SetFrameClock, or the process's time source).
    double FrameClockNow() const;
    // Wall-clock seconds at the end of the previous full frame; length of the last frame.
    double m_dPreviousFrameTime = 0.0;
    double m_dLastFrameLength = 0.0;
    // When the page frame on the frame clock began (below zero before the first), and its
    // number (0 before the first).
    double m_dPageFrameBegan = -1.0;
    uint64_t m_uiPageFrame = 0;

    mutable KRT_Lock m_windowListLock;
    mutable KRT_Lock m_videoLock;
    KRT_Lock m_sceneLoadingLock;
    mutable KRT_Lock m_stationMapLock;
    mutable KRT_Lock m_externalImageLock;

    KRT_RenderWindowList m_renderWindows;
    // Windows unlisted by handle, kept until they are removed by window or the engine goes.
    KRT_RenderWindowList m_unlistedWindows;
    std::atomic<size_t> m_uiWindowCount{0};
    KRT_ServerStationList m_stations;
    KRT_PlayableObject_Container m_playableObjects;
    std::map<uint32_t, KRT_RenderWindowList> m_stationWindows;
    // Taken last; guards m_downloadCounts.
    mutable KRT_Lock m_downloadCountLock;
    std::map<int, int> m_downloadCounts;
    // Taken last; guards m_downloadReports.
    KRT_Lock m_downloadReportLock;
    std::deque<DownloadReport> m_downloadReports;
    // The count last written to an indicator's count control; main thread only.
    unsigned m_uiLastDownloadCount = 0;
    KRT_ExternalImages m_externalImages;
    std::unique_ptr<EngineHistory> m_pHistory;

    // The services, in the order they are made.
    std::unique_ptr<KRT_ObjectPool::KRT_ObjectPoolClass> m_pObjectPool;
    std::unique_ptr<KRTError> m_pError;
    std::unique_ptr<KRTConfig> m_pConfig;
    std::unique_ptr<KRTZipData> m_pZipData;
    std::unique_ptr<MemMappedManager> m_pCache;
    std::unique_ptr<KRT_ICollectorController> m_pCollector;
    std::unique_ptr<KrtObjectManager> m_pObjectManager;
    std::unique_ptr<KRT_TextManager> m_pTextManager;
    std::unique_ptr<KRT_FontPool> m_pFontPool;
    std::unique_ptr<KRT_ScriptEngine> m_pScriptEngine;

    // Belongs to whoever installed it (the factory's media engine); the engine releases it.
    KRT_IMediaEngine* m_pMediaEngine = nullptr;
    std::unique_ptr<KRT_RenderEngine> m_pRenderEngine;
    KRT_IFactory* m_pFactory = nullptr;
    bool m_bRuntimeMade = false;

    LogFunction m_logFunction;
    mutable KRT_Lock m_logFunctionLock;
    FrameClock m_frameClock;

    // Scratch list of the frame being drawn; kept so that a frame allocates nothing for it.
    std::array<std::shared_ptr<KRT_RenderViewport>, DRAW_LIST_SIZE> m_drawList;
    // Frames and seconds counted towards the next frames-per-second figure.
    float m_fFrameCounter = 0.0f;
    float m_fAccTime = 0.0f;

    std::atomic<float> m_fFrameTime{-1.0f};
    std::atomic<double> m_dPlayedTime{0.0};
    std::atomic<unsigned> m_uiFramesPerSecond{0};
    std::atomic<unsigned> m_uiMaxPlayableObjects{DEFAULT_MAXIMUM_PLAYABLE_OBJECTS};
    std::atomic<bool> m_bShowFps{false};
    bool m_bProgressBar = false;
    std::atomic<bool> m_bCallbackEvent{false};
    std::atomic<bool> m_bVarChange{false};
    std::atomic<bool> m_bInited{false};
    // The window whose downloading indicator is driven; guarded by the window-list lock.
    KRT_RenderWindow* m_pCurrentDownloadingWindow = nullptr;
};
