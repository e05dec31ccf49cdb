#pragma once
// Builds the command entries of the command language, numbers each in its pipe and queues
// it on the import, general or network queue, and hands the workers the entries the pipe
// sequencer lets run. The controller drives it: its Execute operations, its clear, and its
// three workers (KRTCommandWorker) are this class's.
//
// Every Execute operation has a Create twin that builds the entry without queueing it (the
// text and JSON parsers use the twins); the entry's tick is drawn when it is queued, under
// its pipe's lock. Execute answers 1 when queued, 0 when the twin made no entry, -1 for an
// empty tag, control key or variable name, QUEUE_FULL when the queues or pipes are at their
// bounds. Nothing is checked against the engine here.
#include "KRTClock.h"
#include "KRTCommandPipeStatus.h"
#include "KRTCommandQueue.h"
#include "KRTDownloadCounter.h"
#include "KRTRepeatLog.h"
#include "KRT_CommandCodes.h"
#include "KRT_CommandEntry.h"
#include "runtime/KRT_IControllerCommands.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What the queues and the pipe sequencer hold at most.
struct KRTCommandBounds {
    KRTCommandQueue::Limits queue = KRTCommandQueue::kDefaultLimits; // each queue
    size_t maxPipes = KRTCommandPipeStatus::kDefaultMaxPipes;
    // How long every network import worker may be held by one entry (a slow download), or an
    // import may wait while every worker is held, before one more worker starts (milliseconds;
    // see KRTImportWorkers).
    uint32_t importWorkerPatienceMs = 5000;
    // How many network import workers the entries of one view hold at once, so that one
    // view's slow downloads leave the other workers to other views (see KRTImportWorkers).
    size_t importWorkersPerView = 1;
};

class KRTCommandScheduler : public KRT_IControllerCommands {
public:
    using EntryPtr = std::unique_ptr<KRT_CommandEntry>;

    using Bounds = KRTCommandBounds;

    // The answer of a queueing refused for the bounds: nothing was queued and no tick drawn.
    static constexpr int QUEUE_FULL = -2;

    // clock: the sequencer's wait clock. downloads: the count that import, image and
    // playlist loads raise (null: nothing to count).
    explicit KRTCommandScheduler(KRTClock& clock = KRTClock::System(),
                                 KRTDownloadCounter* downloads = nullptr, Bounds bounds = {});
    ~KRTCommandScheduler() override;

    // ---- queueing ----

    // Numbers entry in its pipe and pushes it on its queue (KRT_CommandCodes::QueueOf): 1;
    // 0 (and the entry deleted) when there is no entry or its code belongs to no queue;
    // QUEUE_FULL (logged with the command's own failure code, the entry deleted) when its
    // queue or the pipes are at their bounds.
    int QueueCommand(EntryPtr entry);

    // Import queue.
    int ExecuteImportCommand(uint32_t pipe, uint32_t station, int32_t window,
                             const std::wstring& address, uint32_t scene);
    int ExecuteLoadCommand(uint32_t pipe, uint32_t station, uint32_t scene,
                           const std::wstring& instanceName);
    int ExecuteLoadImageCommand(uint32_t pipe, int32_t window, uint32_t station,
                                const std::wstring& imageName, const std::wstring& address);
    int ExecuteLoadPlaylistCommand(uint32_t pipe, int32_t window, uint32_t station,
                                   uint32_t playlistId, const std::wstring& address,
                                   bool overridePreload, float preloadTime);
    int ExecuteLoadSceneCommand(uint32_t pipe, uint32_t station, int windowHandle,
                                const std::wstring& address, uint32_t scene, uint32_t instance,
                                uint32_t owner) override;
    int ExecuteLoadVideoCommand(uint32_t pipe, uint32_t station, int windowHandle,
                                const std::wstring& address, uint32_t owner) override;

    // General queue.
    int ExecuteUnloadCommand(uint32_t pipe, uint32_t instance);
    int ExecuteTakeInCommand(uint32_t pipe, uint32_t station, uint32_t channel, uint32_t layer,
                             uint32_t instance);
    int ExecuteTakeOutCommand(uint32_t pipe, uint32_t station, uint32_t channel, uint32_t layer);
    // code: KRT_COMMAND_START to KRT_COMMAND_SHOW.
    int ExecuteAnimationCommandBySCL(uint32_t pipe, KRT_COMMAND code, uint32_t station,
                                     uint32_t channel, uint32_t layer,
                                     const std::wstring& director, float time);
    int ExecuteAnimationCommandByInstId(uint32_t pipe, KRT_COMMAND code, uint32_t instance,
                                        const std::wstring& director, float time);
    int ExecuteSetReverseCommandBySCL(uint32_t pipe, uint32_t station, uint32_t channel,
                                      uint32_t layer, const std::wstring& director, bool reverse);
    int ExecuteSetReverseCommandByInstId(uint32_t pipe, uint32_t instance,
                                         const std::wstring& director, bool reverse);
    int ExecuteShowTagCommandBySCL(uint32_t pipe, uint32_t station, uint32_t channel,
                                   uint32_t layer, const std::wstring& director,
                                   const std::wstring& tag);
    int ExecuteShowTagCommandByInstId(uint32_t pipe, uint32_t instance,
                                      const std::wstring& director, const std::wstring& tag);
    int ExecutePlayToTagCommandBySCL(uint32_t pipe, uint32_t station, uint32_t channel,
                                     uint32_t layer, const std::wstring& director,
                                     const std::wstring& tag);
    int ExecutePlayToTagCommandByInstId(uint32_t pipe, uint32_t instance,
                                        const std::wstring& director, const std::wstring& tag);
    int ExecutePlayToTimeCommandBySCL(uint32_t pipe, uint32_t station, uint32_t channel,
                                      uint32_t layer, const std::wstring& director, float time);
    int ExecutePlayToTimeCommandByInstId(uint32_t pipe, uint32_t instance,
                                         const std::wstring& director, float time);
    int ExecuteSetTagDataCommandBySCL(uint32_t pipe, uint32_t station, uint32_t channel,
                                      uint32_t layer, const std::wstring& director,
                                      const std::wstring& tag, const std::wstring& data);
    int ExecuteSetTagDataCommandByInstId(uint32_t pipe, uint32_t instance,
                                         const std::wstring& director, const std::wstring& tag,
                                         const std::wstring& data);
    int ExecuteSetDownloadingSceneCommandBySCL(uint32_t pipe, uint32_t station, uint32_t instance,
                                               const std::wstring& progress,
                                               const std::wstring& inOut,
                                               const std::wstring& number);
    int ExecuteSetDownloadingSceneCommandByInstId(uint32_t pipe, int32_t window, uint32_t instance,
                                                  const std::wstring& progress,
                                                  const std::wstring& inOut,
                                                  const std::wstring& number,
                                                  uint32_t defaultIndicator);
    int ExecuteSetStreamingSceneCommandBySCL(uint32_t pipe, uint32_t station, uint32_t instance,
                                             const std::wstring& progress,
                                             const std::wstring& inOut);
    int ExecuteSetStreamingSceneCommandByInstId(uint32_t pipe, int32_t window, uint32_t instance,
                                                const std::wstring& progress,
                                                const std::wstring& inOut,
                                                uint32_t defaultIndicator);
    int ExecuteSetVariableCommand(uint32_t pipe, uint32_t station, uint32_t channel,
                                  const std::wstring& name, const std::wstring& value);
    int ExecuteSetControlDataCommandBySCL(uint32_t pipe, uint32_t station, uint32_t channel,
                                          uint32_t layer, const std::wstring& key,
                                          const std::wstring& value);
    int ExecuteSetControlDataCommandByInstId(uint32_t pipe, uint32_t instance,
                                             const std::wstring& key, const std::wstring& value);
    int ExecutePlayableStartCommand(uint32_t pipe, uint32_t instance);
    int ExecutePlayableStopCommand(uint32_t pipe, uint32_t instance);
    int ExecutePlayableContinueCommand(uint32_t pipe, uint32_t instance);
    int ExecutePlayableResetCommand(uint32_t pipe, uint32_t instance);
    int ExecutePlayableShowCommand(uint32_t pipe, uint32_t instance, float time);
    int ExecutePlayableSetReverseCommand(uint32_t pipe, uint32_t instance, bool reverse);
    int ExecutePlaylistNextCommand(uint32_t pipe, uint32_t instance, uint32_t track);
    int ExecutePlaylistPreviousCommand(uint32_t pipe, uint32_t instance, uint32_t track);
    int ExecuteWaitCommand(uint32_t pipe, float seconds);

    // Network queue. The controller starts its network worker before the first login.
    int ExecuteLoginCommand(uint32_t pipe, uint32_t station, const std::wstring& profile,
                            const std::wstring& deviceCapabilities);
    int ExecuteRegisterCommand(uint32_t pipe, uint32_t station, const std::wstring& channels);
    int ExecuteUnregisterCommand(uint32_t pipe, uint32_t station, const std::wstring& channels);
    int ExecuteSetProfileCommand(uint32_t pipe, uint32_t station, const std::wstring& profile);

    // ---- the twins: the entry without its tick, or null when refused ----

    static EntryPtr CreateImportCommand(uint32_t pipe, uint32_t station, int32_t window,
                                        const std::wstring& address, uint32_t scene);
    static EntryPtr CreateLoadCommand(uint32_t pipe, uint32_t station, uint32_t scene,
                                      const std::wstring& instanceName);
    static EntryPtr CreateLoadImageCommand(uint32_t pipe, int32_t window, uint32_t station,
                                           const std::wstring& imageName,
                                           const std::wstring& address);
    static EntryPtr CreateLoadPlaylistCommand(uint32_t pipe, int32_t window, uint32_t station,
                                              uint32_t playlistId, const std::wstring& address,
                                              bool overridePreload, float preloadTime);
    static EntryPtr CreateLoadSceneCommand(uint32_t pipe, uint32_t station, int32_t window,
                                           const std::wstring& address, uint32_t scene,
                                           uint32_t instance, uint32_t owner);
    static EntryPtr CreateLoadVideoCommand(uint32_t pipe, uint32_t station, int32_t window,
                                           const std::wstring& address, uint32_t owner);
    static EntryPtr CreateUnloadCommand(uint32_t pipe, uint32_t instance);
    static EntryPtr CreateTakeInCommand(uint32_t pipe, uint32_t station, uint32_t channel,
                                        uint32_t layer, uint32_t instance);
    static EntryPtr CreateTakeOutCommand(uint32_t pipe, uint32_t station, uint32_t channel,
                                         uint32_t layer);
    // Null for a code outside KRT_COMMAND_START to KRT_COMMAND_SHOW.
    static EntryPtr CreateAnimationCommandBySCL(uint32_t pipe, KRT_COMMAND code,
                                                uint32_t station, uint32_t channel,
                                                uint32_t layer, const std::wstring& director,
                                                float time);
    static EntryPtr CreateAnimationCommandByInstId(uint32_t pipe, KRT_COMMAND code,
                                                   uint32_t instance,
                                                   const std::wstring& director, float time);
    static EntryPtr CreateSetReverseCommandBySCL(uint32_t pipe, uint32_t station,
                                                 uint32_t channel, uint32_t layer,
                                                 const std::wstring& director, bool reverse);
    static EntryPtr CreateSetReverseCommandByInstId(uint32_t pipe, uint32_t instance,
                                                    const std::wstring& director, bool reverse);
    // The tag twins accept an empty tag (the text commands queue one).
    static EntryPtr CreateShowTagCommandBySCL(uint32_t pipe, uint32_t station, uint32_t channel,
                                              uint32_t layer, const std::wstring& director,
                                              const std::wstring& tag);
    static EntryPtr CreateShowTagCommandByInstId(uint32_t pipe, uint32_t instance,
                                                 const std::wstring& director,
                                                 const std::wstring& tag);
    static EntryPtr CreatePlayToTagCommandBySCL(uint32_t pipe, uint32_t station,
                                                uint32_t channel, uint32_t layer,
                                                const std::wstring& director,
                                                const std::wstring& tag);
    static EntryPtr CreatePlayToTagCommandByInstId(uint32_t pipe, uint32_t instance,
                                                   const std::wstring& director,
                                                   const std::wstring& tag);
    static EntryPtr CreatePlayToTimeCommandBySCL(uint32_t pipe, uint32_t station,
                                                 uint32_t channel, uint32_t layer,
                                                 const std::wstring& director, float time);
    static EntryPtr CreatePlayToTimeCommandByInstId(uint32_t pipe, uint32_t instance,
                                                    const std::wstring& director, float time);
    // Null unless director, tag and data are all non-empty.
    static EntryPtr CreateSetTagDataCommandBySCL(uint32_t pipe, uint32_t station,
                                                 uint32_t channel, uint32_t layer,
                                                 const std::wstring& director,
                                                 const std::wstring& tag,
                                                 const std::wstring& data);
    static EntryPtr CreateSetTagDataCommandByInstId(uint32_t pipe, uint32_t instance,
                                                    const std::wstring& director,
                                                    const std::wstring& tag,
                                                    const std::wstring& data);
    // Null unless the progress and in/out names are non-empty.
    static EntryPtr CreateSetDownloadingSceneCommandBySCL(uint32_t pipe, uint32_t station,
                                                          uint32_t instance,
                                                          const std::wstring& progress,
                                                          const std::wstring& inOut,
                                                          const std::wstring& number);
    static EntryPtr CreateSetDownloadingSceneCommandByInstId(
        uint32_t pipe, int32_t window, uint32_t instance, const std::wstring& progress,
        const std::wstring& inOut, const std::wstring& number, uint32_t defaultIndicator);
    static EntryPtr CreateSetStreamingSceneCommandBySCL(uint32_t pipe, uint32_t station,
                                                        uint32_t instance,
                                                        const std::wstring& progress,
                                                        const std::wstring& inOut);
    static EntryPtr CreateSetStreamingSceneCommandByInstId(uint32_t pipe, int32_t window,
                                                           uint32_t instance,
                                                           const std::wstring& progress,
                                                           const std::wstring& inOut,
                                                           uint32_t defaultIndicator);
    // Null for an empty name or key: its payload would begin with "$", and the split drops
    // empty leading fields, so the value would be taken for the name.
    static EntryPtr CreateSetVariableCommand(uint32_t pipe, uint32_t station, uint32_t channel,
                                             const std::wstring& name,
                                             const std::wstring& value);
    static EntryPtr CreateSetControlDataCommandBySCL(uint32_t pipe, uint32_t station,
                                                     uint32_t channel, uint32_t layer,
                                                     const std::wstring& key,
                                                     const std::wstring& value);
    static EntryPtr CreateSetControlDataCommandByInstId(uint32_t pipe, uint32_t instance,
                                                        const std::wstring& key,
                                                        const std::wstring& value);
    // code: KRT_COMMAND_START, _STOP, _CONTINUE, _RESET, _SHOW or _SETREVERSE, on the whole
    // playable object.
    static EntryPtr CreatePlayableCommand(uint32_t pipe, KRT_COMMAND code, uint32_t instance,
                                          float time = 0.0f, bool reverse = false);
    static EntryPtr CreatePlaylistStepCommand(uint32_t pipe, KRT_COMMAND code, uint32_t instance,
                                              uint32_t track);
    static EntryPtr CreateWaitCommand(uint32_t pipe, float seconds);
    static EntryPtr CreateNetworkCommand(uint32_t pipe, KRT_COMMAND code, uint32_t station,
                                         const std::wstring& text,
                                         const std::wstring& text2 = std::wstring());

    // Seconds as whole milliseconds: below 0 (or not a number) 0, beyond 32 bits the largest.
    static uint32_t WaitMilliseconds(float seconds);

    // ---- the sequencer ----

    bool RequestExecutePipeCommand(const KRT_CommandEntry& entry);
    void ReleaseExecutePipeCommand(const KRT_CommandEntry& entry);
    // Cancels the import and general entries of pipe, gives back their download counts and
    // restarts the pipe's numbering, as one step under the pipe's lock: the next entry of
    // the pipe gets tick 1, and entries numbered before (in any queue, or in a worker's hand)
    // are deleted without running. The clear hook runs under that lock first.
    void ClearPipeCommand(uint32_t pipe);
    int ExecuteClearCommand(uint32_t pipe);
    // Whether every entry queued on pipe has had its turn: none that may still run is queued
    // and none holds the pipe. Asked under the pipe's lock, so that no entry of it is queued
    // or taken meanwhile.
    bool IsPipeIdle(uint32_t pipe);
    // Called with the pipe, under its lock, at the start of every clear (the controller stops
    // the download of the import entry of that pipe). Set it before the workers start.
    void SetClearHook(std::function<void(uint32_t pipe)> hook);

    // ---- the workers' side ----

    // The queue's next entry the sequencer lets run, granted and taken off in one step (see
    // KRTCommandQueue::TakeCommand); cancelled entries met on the way are deleted and their
    // download counts given back. Empty: nothing may run now.
    KRTCommandQueue::Taken TakeCommand(
        KRT_COMMAND_QUEUE queue,
        const std::function<void(const KRT_CommandEntry&)>& onGranted = {},
        const KRTCommandQueue::Admits& admits = {});
    // Releases the pipe of an entry that TakeCommand granted; the workers waiting on what
    // they were refused look again.
    void FinishCommand(const KRT_CommandEntry& entry);
    // Whether a wait granted by TakeCommand may still hold its pipe now: nothing tells a
    // worker when a wait's time is over, so a refused worker keeps looking meanwhile.
    bool WaitMayRun();

    KRTCommandQueue& GetQueue(KRT_COMMAND_QUEUE queue);
    KRTCommandPipeStatus& GetPipeStatus() { return m_pipeStatus; }

    // ---- refusals ----

    // Logs line, a refusal of a command of station's, with code and module: the first of
    // its kind from the station at once, the ones after it counted and written as one count
    // at most once a second (KRTRepeatLog). A peer that repeats a refused command thousands
    // of times costs a few lines. kind: the line without what varies from one command to the
    // next (drawn from a fixed set of texts).
    void LogRefusal(unsigned int code, const wchar_t* module, uint32_t station,
                    const std::wstring& kind, const std::wstring& line);
    // Writes the counts of station's refusals not written yet (the station went).
    void ForgetRefusals(uint32_t station);

protected:
    // Gives back the download count that queueing entry raised, once its worker has run it.
    // Cancelled entries are given back by the clear and never run, so a worker that calls
    // this for every entry it runs gives each count back exactly once.
    void GiveBackDownload(const KRT_CommandEntry& entry);
    // Queues entry as QueueCommand does; countsDownload first raises the download count of
    // its station and window (what an import, image or playlist load does when queued).
    int Queue(EntryPtr entry, bool countsDownload);

private:
    void GiveBack(const std::vector<KRTCommandQueue::Refund>& refunds);

    // Every queue's waiting workers look again (a pipe was released or cleared).
    void NudgeQueues();
    // A wait of milliseconds was granted now.
    void NoteWait(uint32_t milliseconds);

    KRTDownloadCounter* m_pDownloads;
    KRTClock& m_clock;
    // The latest-ending wait granted: its start on m_clock (high half) and its length.
    std::atomic<uint64_t> m_lastWait{0};
    KRTCommandPipeStatus m_pipeStatus;
    std::array<KRTCommandQueue, KRT_QUEUE_COUNT> m_queues;
    std::function<void(uint32_t)> m_clearHook;
    KRTRepeatLog m_refusals{500, L"ExecCmd"};
};
