/*
 * Builds command entries, puts them on one of four queues and hands them to the workers. An
 * Execute method calls its Create twin, which fills an entry or returns null; Queue raises a
 * download count where one is due, and QueueCommand picks the queue from the entry and pushes it.
 * A worker gets the entry from TakeCommand and calls FinishCommand after running it, which frees
 * the pipe and nudges the queues. The four queues share one pipe status, so what is known about a
 * pipe holds across them. Execute methods return 1 for queued, 0 when there was nothing to queue,
 * -1 for an empty tag, name or key where they test it themselves, and QUEUE_FULL on a refused
 * push.
 */
#include "KRTCommandScheduler.h"

#include "KRTAssert.h"
#include "KRTCommandPayload.h"
#include "KRTError.h"
#include "output/KRT_IdGenerator.h"

#include <cmath>

namespace {

using EntryPtr = KRTCommandScheduler::EntryPtr;

// Fields that a builder does not set after this keep the values a new KRT_CommandEntry starts
// with, so a builder names just the fields its command uses. The caller owns the entry until it is
// queued.
EntryPtr NewEntry(uint32_t pipe, KRT_COMMAND code, KRT_CMD_KIND kind) {
    auto entry = std::make_unique<KRT_CommandEntry>();
    entry->m_eCommand = code;
    entry->m_eKind = kind;
    entry->m_ulPipeID = pipe;
    return entry;
}

// Entry addressed by station, channel and layer. The director takes m_strText, so builders on top
// of this put a tag in m_strText2 and data in m_strText3; writing m_strText afterwards would lose
// the director.
EntryPtr NewSCL(uint32_t pipe, KRT_COMMAND code, uint32_t station, uint32_t channel,
                uint32_t layer, const std::wstring& director) {
    EntryPtr entry = NewEntry(pipe, code, KRT_CMD_KIND_SCL);
    entry->m_ulStationID = station;
    entry->m_ulChannelID = channel;
    entry->m_uiLayer = layer;
    entry->m_strText = director;
    return entry;
}

// Same text layout as NewSCL, but the target is an instance id, and station, channel and layer
// stay unset. The two kinds let one command code be sent with either form of address.
EntryPtr NewByInstance(uint32_t pipe, KRT_COMMAND code, uint32_t instance,
                       const std::wstring& director) {
    EntryPtr entry = NewEntry(pipe, code, KRT_CMD_KIND_INSTANCE);
    entry->m_ulInstanceID = instance;
    entry->m_strText = director;
    return entry;
}

// A range test, so it depends on the order of the KRT_COMMAND values: a code placed between START
// and SHOW is accepted here without further change. STOP, CONTINUE and RESET have to stay inside
// the range, or CreatePlayableCommand returns null for them and their Execute methods return 0.
bool IsAnimationCode(KRT_COMMAND code) {
    return code >= KRT_COMMAND_START && code <= KRT_COMMAND_SHOW;
}

} // namespace

// The queues are all given the address of the same m_pipeStatus, which has to live as long as they
// do. A null downloads pointer is allowed and turns the counting off in Queue and GiveBack.
KRTCommandScheduler::KRTCommandScheduler(KRTClock& clock, KRTDownloadCounter* downloads,
                                         Bounds bounds)
    : m_pDownloads(downloads), m_clock(clock),
      m_pipeStatus(clock, bounds.maxPipes), m_queues{KRTCommandQueue(&m_pipeStatus, bounds.queue),
                                                     KRTCommandQueue(&m_pipeStatus, bounds.queue),
                                                     KRTCommandQueue(&m_pipeStatus, bounds.queue),
                                                     KRTCommandQueue(&m_pipeStatus, bounds.queue)} {
    // The initialisers above are written out by hand, one for each queue. A changed queue count
    // stops the build here until that list is brought into line.
    static_assert(KRT_QUEUE_COUNT == 4, "one queue of the bounds for each");
}

KRTCommandScheduler::~KRTCommandScheduler() = default;

// ---- queueing ----

int KRTCommandScheduler::QueueCommand(EntryPtr entry) {
    // Null is how a Create method reports arguments it turned down. The answer 0 means that
    // nothing was queued, and no refusal is logged for it.
    if (!entry)
        return 0;
    const KRT_COMMAND_QUEUE queue = KRT_CommandCodes::QueueOf(*entry);
    // This test also guards the index below: m_queues has no element for KRT_QUEUE_NONE.
    if (queue == KRT_QUEUE_NONE)
        return 0;
    // The entry is handed over without std::move because a refused one is still read below for the
    // log text. Once it is queued this method returns without touching it again, as it then
    // belongs to the queue and a worker may already have it.
    const KRTCommandQueue::PushResult pushed = m_queues[queue].PushNumbered(entry);
    if (pushed == KRTCommandQueue::PushResult::Queued)
        return 1;
    // The text of the entry stays out of the line: it may be a megabyte long.
    const KRT_CommandCodes::FailureLog failure = KRT_CommandCodes::FailureLogOf(entry->m_eCommand);
    // The kind leaves out the pipe number, which is added just to the full line. Two pipes refused
    // for the same command and cause therefore give the same kind, while their lines differ, as in
    // "Pipe 3: ..." and "Pipe 8: ...".
    std::wstring kind = KRT_CommandCodes::ListingName(entry->m_eCommand) + L" refused, ";
    if (pushed == KRTCommandQueue::PushResult::NoPipe)
        kind += L"no room for another pipe";
    else
        kind += L"the " + std::wstring(KRT_CommandCodes::QueueName(queue)) + L" queue is full";
    LogRefusal(failure.code, failure.module, entry->m_ulStationID, kind,
               L"Pipe " + std::to_wstring(entry->m_ulPipeID) + L": " + kind);
    // Also the answer when there was no room for another pipe. The caller can't tell the two
    // causes apart by the result; the logged text can.
    return QUEUE_FULL;
}

// The station number is turned into text to serve as the key. ForgetRefusals must convert it the
// same way, or it would not find what was submitted here.
void KRTCommandScheduler::LogRefusal(unsigned int code, const wchar_t* module, uint32_t station,
                                     const std::wstring& kind, const std::wstring& line) {
    m_refusals.Submit(code, module, std::to_wstring(station), kind, line);
}

void KRTCommandScheduler::ForgetRefusals(uint32_t station) {
    m_refusals.Forget(std::to_wstring(station));
}

// Common end of the Execute methods: it adds the download count to the plain push of QueueCommand.
// With countsDownload false, or without a counter, the result is simply that of QueueCommand.
int KRTCommandScheduler::Queue(EntryPtr entry, bool countsDownload) {
    if (!entry)
        return 0;
    // Raised before the push: the worker may run the entry, and give the count back, at once.
    const bool counted = countsDownload && m_pDownloads;
    // Station and window are copied out first because the entry is moved away below, and the count
    // has to be lowered for exactly the pair it was raised for.
    const uint32_t station = entry->m_ulStationID;
    const int32_t window = entry->m_iWindow;
    if (counted)
        m_pDownloads->IncreaseDownloadCount(station, window);
    const int result = QueueCommand(std::move(entry));
    // Anything but 1 means no worker will see the entry, so nobody else would lower the count. For
    // example, an import for station 5, window 2 that meets a full queue goes up by one, then down
    // by one, and QUEUE_FULL is returned.
    if (result != 1 && counted)
        m_pDownloads->DecreaseDownloadCount(station, window);
    return result;
}

int KRTCommandScheduler::ExecuteImportCommand(uint32_t pipe, uint32_t station, int32_t window,
                                              const std::wstring& address, uint32_t scene) {
    // The true here has to agree with RaisesDownloadCount for the import code. TakeCommand and
    // GiveBackDownload go by that function when they lower the count, so a mismatch would leave it
    // too high or bring it too low. The same holds for the image and playlist loads below.
    return Queue(CreateImportCommand(pipe, station, window, address, scene), true);
}

int KRTCommandScheduler::ExecuteLoadCommand(uint32_t pipe, uint32_t station, uint32_t scene,
                                            const std::wstring& instanceName) {
    return Queue(CreateLoadCommand(pipe, station, scene, instanceName), false);
}

int KRTCommandScheduler::ExecuteLoadImageCommand(uint32_t pipe, int32_t window, uint32_t station,
                                                 const std::wstring& imageName,
                                                 const std::wstring& address) {
    return Queue(CreateLoadImageCommand(pipe, window, station, imageName, address), true);
}

int KRTCommandScheduler::ExecuteLoadPlaylistCommand(uint32_t pipe, int32_t window,
                                                    uint32_t station, uint32_t playlistId,
                                                    const std::wstring& address,
                                                    bool overridePreload, float preloadTime) {
    return Queue(CreateLoadPlaylistCommand(pipe, window, station, playlistId, address,
                                           overridePreload, preloadTime),
                 true);
}

int KRTCommandScheduler::ExecuteLoadSceneCommand(uint32_t pipe, uint32_t station,
                                                 int windowHandle, const std::wstring& address,
                                                 uint32_t scene, uint32_t instance,
                                                 uint32_t owner) {
    // Carries a window and an address like the counted loads, yet passes false: no download count
    // is raised for it, so none may be given back either. The video load below is treated alike.
    return Queue(
        CreateLoadSceneCommand(pipe, station, windowHandle, address, scene, instance, owner),
        false);
}

int KRTCommandScheduler::ExecuteLoadVideoCommand(uint32_t pipe, uint32_t station,
                                                 int windowHandle, const std::wstring& address,
                                                 uint32_t owner) {
    return Queue(CreateLoadVideoCommand(pipe, station, windowHandle, address, owner), false);
}

int KRTCommandScheduler::ExecuteUnloadCommand(uint32_t pipe, uint32_t instance) {
    return Queue(CreateUnloadCommand(pipe, instance), false);
}

int KRTCommandScheduler::ExecuteTakeInCommand(uint32_t pipe, uint32_t station, uint32_t channel,
                                              uint32_t layer, uint32_t instance) {
    return Queue(CreateTakeInCommand(pipe, station, channel, layer, instance), false);
}

int KRTCommandScheduler::ExecuteTakeOutCommand(uint32_t pipe, uint32_t station,
                                               uint32_t channel, uint32_t layer) {
    return Queue(CreateTakeOutCommand(pipe, station, channel, layer), false);
}

int KRTCommandScheduler::ExecuteAnimationCommandBySCL(uint32_t pipe, KRT_COMMAND code,
                                                      uint32_t station, uint32_t channel,
                                                      uint32_t layer,
                                                      const std::wstring& director, float time) {
    // A code outside START to SHOW makes the twin return null, which comes back from here as 0 and
    // not as -1.
    return Queue(
        CreateAnimationCommandBySCL(pipe, code, station, channel, layer, director, time), false);
}

int KRTCommandScheduler::ExecuteAnimationCommandByInstId(uint32_t pipe, KRT_COMMAND code,
                                                         uint32_t instance,
                                                         const std::wstring& director,
                                                         float time) {
    return Queue(CreateAnimationCommandByInstId(pipe, code, instance, director, time), false);
}

int KRTCommandScheduler::ExecuteSetReverseCommandBySCL(uint32_t pipe, uint32_t station,
                                                       uint32_t channel, uint32_t layer,
                                                       const std::wstring& director,
                                                       bool reverse) {
    return Queue(
        CreateSetReverseCommandBySCL(pipe, station, channel, layer, director, reverse), false);
}

int KRTCommandScheduler::ExecuteSetReverseCommandByInstId(uint32_t pipe, uint32_t instance,
                                                          const std::wstring& director,
                                                          bool reverse) {
    return Queue(CreateSetReverseCommandByInstId(pipe, instance, director, reverse), false);
}

int KRTCommandScheduler::ExecuteShowTagCommandBySCL(uint32_t pipe, uint32_t station,
                                                    uint32_t channel, uint32_t layer,
                                                    const std::wstring& director,
                                                    const std::wstring& tag) {
    // Tested here because the twin accepts an empty tag. The answer -1 sets a missing argument
    // apart from 0, and nothing is built, counted or logged. The other tag commands that show or
    // play to a tag do the same.
    if (tag.empty())
        return -1;
    return Queue(CreateShowTagCommandBySCL(pipe, station, channel, layer, director, tag), false);
}

int KRTCommandScheduler::ExecuteShowTagCommandByInstId(uint32_t pipe, uint32_t instance,
                                                       const std::wstring& director,
                                                       const std::wstring& tag) {
    if (tag.empty())
        return -1;
    return Queue(CreateShowTagCommandByInstId(pipe, instance, director, tag), false);
}

int KRTCommandScheduler::ExecutePlayToTagCommandBySCL(uint32_t pipe, uint32_t station,
                                                      uint32_t channel, uint32_t layer,
                                                      const std::wstring& director,
                                                      const std::wstring& tag) {
    if (tag.empty())
        return -1;
    return Queue(CreatePlayToTagCommandBySCL(pipe, station, channel, layer, director, tag),
                 false);
}

int KRTCommandScheduler::ExecutePlayToTagCommandByInstId(uint32_t pipe, uint32_t instance,
                                                         const std::wstring& director,
                                                         const std::wstring& tag) {
    if (tag.empty())
        return -1;
    return Queue(CreatePlayToTagCommandByInstId(pipe, instance, director, tag), false);
}

int KRTCommandScheduler::ExecutePlayToTimeCommandBySCL(uint32_t pipe, uint32_t station,
                                                       uint32_t channel, uint32_t layer,
                                                       const std::wstring& director, float time) {
    // No check of the time is made here or in the twin: a negative value or NaN travels in the
    // entry as it came.
    return Queue(CreatePlayToTimeCommandBySCL(pipe, station, channel, layer, director, time),
                 false);
}

int KRTCommandScheduler::ExecutePlayToTimeCommandByInstId(uint32_t pipe, uint32_t instance,
                                                          const std::wstring& director,
                                                          float time) {
    return Queue(CreatePlayToTimeCommandByInstId(pipe, instance, director, time), false);
}

int KRTCommandScheduler::ExecuteSetTagDataCommandBySCL(uint32_t pipe, uint32_t station,
                                                       uint32_t channel, uint32_t layer,
                                                       const std::wstring& director,
                                                       const std::wstring& tag,
                                                       const std::wstring& data) {
    // There is no test here, unlike in the show and play-to-tag methods: the twin returns null
    // when director, tag or data is empty, so the caller gets 0 instead of -1.
    return Queue(
        CreateSetTagDataCommandBySCL(pipe, station, channel, layer, director, tag, data), false);
}

int KRTCommandScheduler::ExecuteSetTagDataCommandByInstId(uint32_t pipe, uint32_t instance,
                                                          const std::wstring& director,
                                                          const std::wstring& tag,
                                                          const std::wstring& data) {
    return Queue(CreateSetTagDataCommandByInstId(pipe, instance, director, tag, data), false);
}

int KRTCommandScheduler::ExecuteSetDownloadingSceneCommandBySCL(uint32_t pipe, uint32_t station,
                                                                uint32_t instance,
                                                                const std::wstring& progress,
                                                                const std::wstring& inOut,
                                                                const std::wstring& number) {
    // An empty progress or inOut gives 0 through the null entry of the twin. The number may be
    // empty and is still queued.
    return Queue(CreateSetDownloadingSceneCommandBySCL(pipe, station, instance, progress, inOut,
                                                       number),
                 false);
}

int KRTCommandScheduler::ExecuteSetDownloadingSceneCommandByInstId(
    uint32_t pipe, int32_t window, uint32_t instance, const std::wstring& progress,
    const std::wstring& inOut, const std::wstring& number, uint32_t defaultIndicator) {
    return Queue(CreateSetDownloadingSceneCommandByInstId(pipe, window, instance, progress,
                                                          inOut, number, defaultIndicator),
                 false);
}

int KRTCommandScheduler::ExecuteSetStreamingSceneCommandBySCL(uint32_t pipe, uint32_t station,
                                                              uint32_t instance,
                                                              const std::wstring& progress,
                                                              const std::wstring& inOut) {
    return Queue(CreateSetStreamingSceneCommandBySCL(pipe, station, instance, progress, inOut),
                 false);
}

int KRTCommandScheduler::ExecuteSetStreamingSceneCommandByInstId(uint32_t pipe, int32_t window,
                                                                 uint32_t instance,
                                                                 const std::wstring& progress,
                                                                 const std::wstring& inOut,
                                                                 uint32_t defaultIndicator) {
    return Queue(CreateSetStreamingSceneCommandByInstId(pipe, window, instance, progress, inOut,
                                                        defaultIndicator),
                 false);
}

int KRTCommandScheduler::ExecuteSetVariableCommand(uint32_t pipe, uint32_t station,
                                                   uint32_t channel, const std::wstring& name,
                                                   const std::wstring& value) {
    // The twin makes the same test and would lead to 0; testing first turns an empty name into -1.
    // An empty value passes both, so a variable can be set to nothing.
    if (name.empty())
        return -1;
    return Queue(CreateSetVariableCommand(pipe, station, channel, name, value), false);
}

int KRTCommandScheduler::ExecuteSetControlDataCommandBySCL(uint32_t pipe, uint32_t station,
                                                           uint32_t channel, uint32_t layer,
                                                           const std::wstring& key,
                                                           const std::wstring& value) {
    // Just the key is required. An empty value is queued, as with variables.
    if (key.empty())
        return -1;
    return Queue(CreateSetControlDataCommandBySCL(pipe, station, channel, layer, key, value),
                 false);
}

int KRTCommandScheduler::ExecuteSetControlDataCommandByInstId(uint32_t pipe, uint32_t instance,
                                                              const std::wstring& key,
                                                              const std::wstring& value) {
    if (key.empty())
        return -1;
    return Queue(CreateSetControlDataCommandByInstId(pipe, instance, key, value), false);
}

int KRTCommandScheduler::ExecutePlayableStartCommand(uint32_t pipe, uint32_t instance) {
    // Time and reverse are left to the defaults of CreatePlayableCommand, which would ignore them
    // for this code anyway.
    return Queue(CreatePlayableCommand(pipe, KRT_COMMAND_START, instance), false);
}

int KRTCommandScheduler::ExecutePlayableStopCommand(uint32_t pipe, uint32_t instance) {
    return Queue(CreatePlayableCommand(pipe, KRT_COMMAND_STOP, instance), false);
}

int KRTCommandScheduler::ExecutePlayableContinueCommand(uint32_t pipe, uint32_t instance) {
    return Queue(CreatePlayableCommand(pipe, KRT_COMMAND_CONTINUE, instance), false);
}

int KRTCommandScheduler::ExecutePlayableResetCommand(uint32_t pipe, uint32_t instance) {
    return Queue(CreatePlayableCommand(pipe, KRT_COMMAND_RESET, instance), false);
}

int KRTCommandScheduler::ExecutePlayableShowCommand(uint32_t pipe, uint32_t instance,
                                                    float time) {
    return Queue(CreatePlayableCommand(pipe, KRT_COMMAND_SHOW, instance, time), false);
}

int KRTCommandScheduler::ExecutePlayableSetReverseCommand(uint32_t pipe, uint32_t instance,
                                                          bool reverse) {
    // The 0.0f is there to reach the reverse parameter behind it; the twin stores 0 as the time
    // for this code whatever is passed.
    return Queue(CreatePlayableCommand(pipe, KRT_COMMAND_SETREVERSE, instance, 0.0f, reverse),
                 false);
}

int KRTCommandScheduler::ExecutePlaylistNextCommand(uint32_t pipe, uint32_t instance,
                                                    uint32_t track) {
    return Queue(CreatePlaylistStepCommand(pipe, KRT_COMMAND_PLAYLIST_NEXT, instance, track),
                 false);
}

int KRTCommandScheduler::ExecutePlaylistPreviousCommand(uint32_t pipe, uint32_t instance,
                                                        uint32_t track) {
    return Queue(CreatePlaylistStepCommand(pipe, KRT_COMMAND_PLAYLIST_PREVIOUS, instance, track),
                 false);
}

int KRTCommandScheduler::ExecuteWaitCommand(uint32_t pipe, float seconds) {
    // A zero or negative time is not refused. It becomes a wait of 0 ms, which is queued like
    // other entries and so returns 1 if there is room.
    return Queue(CreateWaitCommand(pipe, seconds), false);
}

int KRTCommandScheduler::ExecuteLoginCommand(uint32_t pipe, uint32_t station,
                                             const std::wstring& profile,
                                             const std::wstring& deviceCapabilities) {
    // The profile goes into the first text and the device capabilities into the second. Register,
    // unregister and set-profile send one text and leave the second at its declared default.
    return Queue(
        CreateNetworkCommand(pipe, KRT_COMMAND_LOGIN, station, profile, deviceCapabilities),
        false);
}

int KRTCommandScheduler::ExecuteRegisterCommand(uint32_t pipe, uint32_t station,
                                                const std::wstring& channels) {
    return Queue(CreateNetworkCommand(pipe, KRT_COMMAND_REGISTER, station, channels), false);
}

int KRTCommandScheduler::ExecuteUnregisterCommand(uint32_t pipe, uint32_t station,
                                                  const std::wstring& channels) {
    return Queue(CreateNetworkCommand(pipe, KRT_COMMAND_UNREGISTER, station, channels), false);
}

int KRTCommandScheduler::ExecuteSetProfileCommand(uint32_t pipe, uint32_t station,
                                                  const std::wstring& profile) {
    return Queue(CreateNetworkCommand(pipe, KRT_COMMAND_SETPROFILE, station, profile), false);
}

// ---- the twins ----

EntryPtr KRTCommandScheduler::CreateImportCommand(uint32_t pipe, uint32_t station,
                                                  int32_t window, const std::wstring& address,
                                                  uint32_t scene) {
    // The twins fill an entry but neither queue nor count it. Whoever passes an import entry
    // straight to QueueCommand has to raise the download count himself, since the paths that lower
    // it look at the command code and not at how the entry was queued.
    EntryPtr entry = NewEntry(pipe, KRT_COMMAND_IMPORT, KRT_CMD_KIND_IMPORT);
    entry->m_ulStationID = station;
    entry->m_iWindow = window;
    entry->m_strText = address;
    entry->m_ulSceneID = scene;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateLoadCommand(uint32_t pipe, uint32_t station, uint32_t scene,
                                                const std::wstring& instanceName) {
    EntryPtr entry = NewEntry(pipe, KRT_COMMAND_LOAD, KRT_CMD_KIND_IMPORT);
    entry->m_ulStationID = station;
    entry->m_ulSceneID = scene;
    // The instance name itself is not kept in the entry. What the worker gets is the id generated
    // from station, scene and name, so the name can't be recovered from a queued load.
    entry->m_ulInstanceID =
        KRT_IdGenerator::GeneratePlayableObjectID(station, scene, instanceName);
    return entry;
}

EntryPtr KRTCommandScheduler::CreateLoadImageCommand(uint32_t pipe, int32_t window,
                                                     uint32_t station,
                                                     const std::wstring& imageName,
                                                     const std::wstring& address) {
    EntryPtr entry = NewEntry(pipe, KRT_COMMAND_LOADIMAGE, KRT_CMD_KIND_IMPORT);
    entry->m_iWindow = window;
    entry->m_ulStationID = station;
    // The name goes into the second text so that m_strText holds the address, as it does in the
    // import, playlist, scene and video entries.
    entry->m_strText2 = imageName;
    entry->m_strText = address;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateLoadPlaylistCommand(uint32_t pipe, int32_t window,
                                                        uint32_t station, uint32_t playlistId,
                                                        const std::wstring& address,
                                                        bool overridePreload,
                                                        float preloadTime) {
    EntryPtr entry = NewEntry(pipe, KRT_COMMAND_PLAYLIST_LOAD, KRT_CMD_KIND_IMPORT);
    entry->m_iWindow = window;
    entry->m_ulStationID = station;
    entry->m_ulInstanceID = playlistId;
    entry->m_strText = address;
    // Flag and value are general-purpose fields whose meaning depends on the command: here the
    // override switch and the preload time, elsewhere the reverse switch or an animation time.
    entry->m_bFlag = overridePreload;
    entry->m_fValue = preloadTime;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateLoadSceneCommand(uint32_t pipe, uint32_t station,
                                                     int32_t window, const std::wstring& address,
                                                     uint32_t scene, uint32_t instance,
                                                     uint32_t owner) {
    EntryPtr entry = NewEntry(pipe, KRT_COMMAND_PLAYLIST_LOADSCENE, KRT_CMD_KIND_IMPORT);
    entry->m_ulStationID = station;
    entry->m_iWindow = window;
    entry->m_strText = address;
    entry->m_ulSceneID = scene;
    // Instance and owner are separate ids in separate fields. The video entry below has an owner
    // as well, but leaves scene and instance unset.
    entry->m_ulInstanceID = instance;
    entry->m_ulOwnerID = owner;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateLoadVideoCommand(uint32_t pipe, uint32_t station,
                                                     int32_t window, const std::wstring& address,
                                                     uint32_t owner) {
    EntryPtr entry = NewEntry(pipe, KRT_COMMAND_PLAYLIST_LOADVIDEO, KRT_CMD_KIND_IMPORT);
    entry->m_ulStationID = station;
    entry->m_iWindow = window;
    entry->m_strText = address;
    entry->m_ulOwnerID = owner;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateUnloadCommand(uint32_t pipe, uint32_t instance) {
    // The instance id is the whole address: station, channel and layer stay unset, so a refusal of
    // this entry is logged under whatever station a new entry has.
    EntryPtr entry = NewEntry(pipe, KRT_COMMAND_UNLOAD, KRT_CMD_KIND_GENERAL);
    entry->m_ulInstanceID = instance;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateTakeInCommand(uint32_t pipe, uint32_t station,
                                                  uint32_t channel, uint32_t layer,
                                                  uint32_t instance) {
    EntryPtr entry = NewEntry(pipe, KRT_COMMAND_TAKEIN, KRT_CMD_KIND_GENERAL);
    entry->m_ulStationID = station;
    entry->m_ulChannelID = channel;
    entry->m_uiLayer = layer;
    entry->m_ulInstanceID = instance;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateTakeOutCommand(uint32_t pipe, uint32_t station,
                                                   uint32_t channel, uint32_t layer) {
    // A take-out has no command code of its own: it is a KRT_COMMAND_TAKEIN with instance 0. Code
    // that runs a take-in must therefore treat 0 as "leave the layer empty", and 0 can't be used
    // as the id of a real instance. ExecuteTakeInCommand called with instance 0 yields the same
    // entry.
    return CreateTakeInCommand(pipe, station, channel, layer, 0);
}

EntryPtr KRTCommandScheduler::CreateAnimationCommandBySCL(uint32_t pipe, KRT_COMMAND code,
                                                          uint32_t station, uint32_t channel,
                                                          uint32_t layer,
                                                          const std::wstring& director,
                                                          float time) {
    // The code comes from the caller, so it is checked before an entry is made; a load or a wait
    // code, say, would otherwise travel with fields that do not fit it.
    if (!IsAnimationCode(code))
        return nullptr;
    EntryPtr entry = NewSCL(pipe, code, station, channel, layer, director);
    entry->m_fValue = time;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateAnimationCommandByInstId(uint32_t pipe, KRT_COMMAND code,
                                                             uint32_t instance,
                                                             const std::wstring& director,
                                                             float time) {
    if (!IsAnimationCode(code))
        return nullptr;
    EntryPtr entry = NewByInstance(pipe, code, instance, director);
    entry->m_fValue = time;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateSetReverseCommandBySCL(uint32_t pipe, uint32_t station,
                                                           uint32_t channel, uint32_t layer,
                                                           const std::wstring& director,
                                                           bool reverse) {
    EntryPtr entry = NewSCL(pipe, KRT_COMMAND_SETREVERSE, station, channel, layer, director);
    entry->m_bFlag = reverse;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateSetReverseCommandByInstId(uint32_t pipe, uint32_t instance,
                                                              const std::wstring& director,
                                                              bool reverse) {
    EntryPtr entry = NewByInstance(pipe, KRT_COMMAND_SETREVERSE, instance, director);
    entry->m_bFlag = reverse;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateShowTagCommandBySCL(uint32_t pipe, uint32_t station,
                                                        uint32_t channel, uint32_t layer,
                                                        const std::wstring& director,
                                                        const std::wstring& tag) {
    // An empty tag is not refused here, just in the Execute method. A caller that builds the entry
    // directly has to check the tag itself.
    EntryPtr entry = NewSCL(pipe, KRT_COMMAND_SHOWTAG, station, channel, layer, director);
    entry->m_strText2 = tag;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateShowTagCommandByInstId(uint32_t pipe, uint32_t instance,
                                                           const std::wstring& director,
                                                           const std::wstring& tag) {
    EntryPtr entry = NewByInstance(pipe, KRT_COMMAND_SHOWTAG, instance, director);
    entry->m_strText2 = tag;
    return entry;
}

EntryPtr KRTCommandScheduler::CreatePlayToTagCommandBySCL(uint32_t pipe, uint32_t station,
                                                          uint32_t channel, uint32_t layer,
                                                          const std::wstring& director,
                                                          const std::wstring& tag) {
    EntryPtr entry = NewSCL(pipe, KRT_COMMAND_PLAYTOTAG, station, channel, layer, director);
    entry->m_strText2 = tag;
    return entry;
}

EntryPtr KRTCommandScheduler::CreatePlayToTagCommandByInstId(uint32_t pipe, uint32_t instance,
                                                             const std::wstring& director,
                                                             const std::wstring& tag) {
    EntryPtr entry = NewByInstance(pipe, KRT_COMMAND_PLAYTOTAG, instance, director);
    entry->m_strText2 = tag;
    return entry;
}

EntryPtr KRTCommandScheduler::CreatePlayToTimeCommandBySCL(uint32_t pipe, uint32_t station,
                                                           uint32_t channel, uint32_t layer,
                                                           const std::wstring& director,
                                                           float time) {
    EntryPtr entry = NewSCL(pipe, KRT_COMMAND_PLAYTOTIME, station, channel, layer, director);
    entry->m_fValue = time;
    return entry;
}

EntryPtr KRTCommandScheduler::CreatePlayToTimeCommandByInstId(uint32_t pipe, uint32_t instance,
                                                              const std::wstring& director,
                                                              float time) {
    EntryPtr entry = NewByInstance(pipe, KRT_COMMAND_PLAYTOTIME, instance, director);
    entry->m_fValue = time;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateSetTagDataCommandBySCL(uint32_t pipe, uint32_t station,
                                                           uint32_t channel, uint32_t layer,
                                                           const std::wstring& director,
                                                           const std::wstring& tag,
                                                           const std::wstring& data) {
    // All three texts are required, the director too, although the other builders that take a
    // director accept an empty one.
    if (director.empty() || tag.empty() || data.empty())
        return nullptr;
    EntryPtr entry = NewSCL(pipe, KRT_COMMAND_SETTAGDATA, station, channel, layer, director);
    entry->m_strText2 = tag;
    entry->m_strText3 = data;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateSetTagDataCommandByInstId(uint32_t pipe, uint32_t instance,
                                                              const std::wstring& director,
                                                              const std::wstring& tag,
                                                              const std::wstring& data) {
    if (director.empty() || tag.empty() || data.empty())
        return nullptr;
    EntryPtr entry = NewByInstance(pipe, KRT_COMMAND_SETTAGDATA, instance, director);
    entry->m_strText2 = tag;
    entry->m_strText3 = data;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateSetDownloadingSceneCommandBySCL(
    uint32_t pipe, uint32_t station, uint32_t instance, const std::wstring& progress,
    const std::wstring& inOut, const std::wstring& number) {
    if (progress.empty() || inOut.empty())
        return nullptr;
    // NewSCL is not used although the kind is the same: m_strText holds the progress here instead
    // of a director, and the target is a station with an instance, so channel and layer stay
    // unset.
    EntryPtr entry = NewEntry(pipe, KRT_COMMAND_SETDOWNLOADING, KRT_CMD_KIND_SCL);
    entry->m_ulStationID = station;
    entry->m_ulInstanceID = instance;
    entry->m_strText = progress;
    entry->m_strText2 = inOut;
    entry->m_strText3 = number;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateSetDownloadingSceneCommandByInstId(
    uint32_t pipe, int32_t window, uint32_t instance, const std::wstring& progress,
    const std::wstring& inOut, const std::wstring& number, uint32_t defaultIndicator) {
    if (progress.empty() || inOut.empty())
        return nullptr;
    EntryPtr entry = NewEntry(pipe, KRT_COMMAND_SETDOWNLOADING, KRT_CMD_KIND_INSTANCE);
    // This form is addressed by window and instance and sets no station, whereas the form above
    // sets a station and no window. Code that reads the entry has to look at the kind before it
    // uses either field.
    entry->m_iWindow = window;
    entry->m_ulInstanceID = instance;
    entry->m_strText = progress;
    entry->m_strText2 = inOut;
    entry->m_strText3 = number;
    // Just zero or non-zero survives: 1 and 7 both become true, and the number itself is not
    // carried on.
    entry->m_bFlag = defaultIndicator != 0;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateSetStreamingSceneCommandBySCL(uint32_t pipe,
                                                                  uint32_t station,
                                                                  uint32_t instance,
                                                                  const std::wstring& progress,
                                                                  const std::wstring& inOut) {
    if (progress.empty() || inOut.empty())
        return nullptr;
    // Laid out like the downloading entry, but without a number, so m_strText3 stays unset.
    EntryPtr entry = NewEntry(pipe, KRT_COMMAND_SETSTREAMING, KRT_CMD_KIND_SCL);
    entry->m_ulStationID = station;
    entry->m_ulInstanceID = instance;
    entry->m_strText = progress;
    entry->m_strText2 = inOut;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateSetStreamingSceneCommandByInstId(
    uint32_t pipe, int32_t window, uint32_t instance, const std::wstring& progress,
    const std::wstring& inOut, uint32_t defaultIndicator) {
    if (progress.empty() || inOut.empty())
        return nullptr;
    EntryPtr entry = NewEntry(pipe, KRT_COMMAND_SETSTREAMING, KRT_CMD_KIND_INSTANCE);
    entry->m_iWindow = window;
    entry->m_ulInstanceID = instance;
    entry->m_strText = progress;
    entry->m_strText2 = inOut;
    entry->m_bFlag = defaultIndicator != 0;
    return entry;
}

EntryPtr KRTCommandScheduler::CreateSetVariableCommand(uint32_t pipe, uint32_t station,
                                                       uint32_t channel,
                                                       const std::wstring& name,
                                                       const std::wstring& value) {
    if (name.empty())
        return nullptr;
    EntryPtr entry = NewEntry(pipe, KRT_COMMAND_SETVAR, KRT_CMD_KIND_GENERAL);
    entry->m_ulStationID = station;
    entry->m_ulChannelID = channel;
    // Name and value are packed into one string, so the reader has to unpack m_strText3 with the
    // matching format. The two control-data builders below use the same packing in the same field.
    entry->m_strText3 = KRTCommandPayload::Make(name, value);
    return entry;
}

EntryPtr KRTCommandScheduler::CreateSetControlDataCommandBySCL(uint32_t pipe, uint32_t station,
                                                               uint32_t channel, uint32_t layer,
                                                               const std::wstring& key,
                                                               const std::wstring& value) {
    if (key.empty())
        return nullptr;
    // Control data has no director, so an empty one is passed and m_strText stays empty; the key
    // travels inside the packed payload.
    EntryPtr entry = NewSCL(pipe, KRT_COMMAND_SETCONTROL, station, channel, layer, L"");
    entry->m_strText3 = KRTCommandPayload::Make(key, value);
    return entry;
}

EntryPtr KRTCommandScheduler::CreateSetControlDataCommandByInstId(uint32_t pipe,
                                                                  uint32_t instance,
                                                                  const std::wstring& key,
                                                                  const std::wstring& value) {
    if (key.empty())
        return nullptr;
    EntryPtr entry = NewByInstance(pipe, KRT_COMMAND_SETCONTROL, instance, L"");
    entry->m_strText3 = KRTCommandPayload::Make(key, value);
    return entry;
}

EntryPtr KRTCommandScheduler::CreatePlayableCommand(uint32_t pipe, KRT_COMMAND code,
                                                    uint32_t instance, float time,
                                                    bool reverse) {
    // Set-reverse is named besides the range because this builder serves it too, whereas the
    // animation builders above go by the range alone.
    if (!IsAnimationCode(code) && code != KRT_COMMAND_SETREVERSE)
        return nullptr;
    EntryPtr entry = NewEntry(pipe, code, KRT_CMD_KIND_PLAYABLE);
    entry->m_ulInstanceID = instance;
    // Time and flag are kept just for the code that uses them, so a stray argument can't reach the
    // worker. A START with time 2.5 is stored with 0, a SHOW with 2.5 keeps it, and a RESET with
    // reverse set is stored with the flag false.
    entry->m_fValue = code == KRT_COMMAND_SHOW ? time : 0.0f;
    entry->m_bFlag = code == KRT_COMMAND_SETREVERSE && reverse;
    return entry;
}

EntryPtr KRTCommandScheduler::CreatePlaylistStepCommand(uint32_t pipe, KRT_COMMAND code,
                                                        uint32_t instance, uint32_t track) {
    if (code != KRT_COMMAND_PLAYLIST_NEXT && code != KRT_COMMAND_PLAYLIST_PREVIOUS)
        return nullptr;
    EntryPtr entry = NewEntry(pipe, code, KRT_CMD_KIND_GENERAL);
    entry->m_ulInstanceID = instance;
    // The track travels in the scene field. Code that runs a next or previous step has to read
    // m_ulSceneID as a track and not as a scene.
    entry->m_ulSceneID = track;
    return entry;
}

uint32_t KRTCommandScheduler::WaitMilliseconds(float seconds) {
    // In float, as the seconds come: 0.01 s is 10 ms, not 9.
    const float milliseconds = seconds * 1000.0f;
    // Written as a negated comparison so that NaN is caught as well: every comparison with NaN is
    // false, and "milliseconds <= 0" would let it through to the cast.
    if (!(milliseconds > 0.0f))
        return 0;
    // The limit is 2 to the power of 32, which a float holds exactly, while 4294967295 would be
    // rounded up to it. Converting a float of that size or more to uint32_t is undefined, so it is
    // capped: 5,000,000 s would be 5,000,000,000 ms and gives 4294967295. Infinity ends here too.
    if (milliseconds >= 4294967296.0f)
        return 4294967295u;
    // The fraction is cut off, not rounded: 1.2345 s gives 1234, and 0.0004 s passes the test
    // above but still gives 0.
    return static_cast<uint32_t>(milliseconds);
}

EntryPtr KRTCommandScheduler::CreateWaitCommand(uint32_t pipe, float seconds) {
    EntryPtr entry = NewEntry(pipe, KRT_COMMAND_WAIT, KRT_CMD_KIND_GENERAL);
    entry->m_uiWaitMs = WaitMilliseconds(seconds);
    return entry;
}

EntryPtr KRTCommandScheduler::CreateNetworkCommand(uint32_t pipe, KRT_COMMAND code,
                                                   uint32_t station, const std::wstring& text,
                                                   const std::wstring& text2) {
    // The code is tested by the queue it belongs to and not against a list, so a new command
    // assigned to the network queue is accepted without a change here.
    if (KRT_CommandCodes::QueueOf(code) != KRT_QUEUE_NETWORK)
        return nullptr;
    EntryPtr entry = NewEntry(pipe, code, KRT_CMD_KIND_NETWORK);
    entry->m_ulStationID = station;
    entry->m_strText = text;
    entry->m_strText2 = text2;
    return entry;
}

// ---- the sequencer ----

bool KRTCommandScheduler::RequestExecutePipeCommand(const KRT_CommandEntry& entry) {
    return m_pipeStatus.RequestExecutePipeCommand(entry);
}

// Frees the pipe but wakes nobody. FinishCommand makes the same release and then nudges the
// queues, so use that one when other entries may be waiting for the pipe.
void KRTCommandScheduler::ReleaseExecutePipeCommand(const KRT_CommandEntry& entry) {
    m_pipeStatus.ReleaseExecutePipeCommand(entry);
}

// Stored without a lock, so set the hook before other threads can clear pipes. An empty function
// switches it off, as ClearPipeCommand tests for that.
void KRTCommandScheduler::SetClearHook(std::function<void(uint32_t)> hook) {
    m_clearHook = std::move(hook);
}

// Removes what is queued for the pipe and resets its status while the pipe stays locked, so that
// others who need this lock see the clear as one step. Refunds are gathered inside and paid out
// after the lock is gone.
void KRTCommandScheduler::ClearPipeCommand(uint32_t pipe) {
    std::vector<KRTCommandQueue::Refund> refunds;
    {
        // A pipe that is not kept holds nothing to clear: no entry of it is queued or runs.
        std::optional<KRTCommandPipeStatus::PipeLock> held = m_pipeStatus.LockKnownPipe(pipe);
        if (!held)
            return;
        // Called with the pipe locked and before any entry is removed. Whatever the hook does
        // prolongs the time the pipe is blocked, and it is not called for a pipe that is not kept.
        if (m_clearHook)
            m_clearHook(pipe);
        // The network queue is left out, so a login or register of this pipe is not removed here.
        // If such an entry later comes out as dropped, TakeCommand deals with it.
        for (const KRT_COMMAND_QUEUE queue :
             {KRT_QUEUE_IMPORT, KRT_QUEUE_LOCAL_IMPORT, KRT_QUEUE_GENERAL}) {
            std::vector<KRTCommandQueue::Refund> more = m_queues[queue].RemoveCommand(pipe);
            refunds.insert(refunds.end(), more.begin(), more.end());
        }
        held->Clear();
    }
    // The lock ended with the block above. A worker woken now can take the pipe at once, and the
    // download counter is called without the pipe being held.
    NudgeQueues();
    GiveBack(refunds);
}

// Acts at once on the calling thread instead of queueing a command, and returns 1 even if the pipe
// was not known, since there is then nothing left to clear.
int KRTCommandScheduler::ExecuteClearCommand(uint32_t pipe) {
    ClearPipeCommand(pipe);
    return 1;
}

bool KRTCommandScheduler::IsPipeIdle(uint32_t pipe) {
    // The lock is kept through the whole check, and the queues are asked with it. Without it an
    // entry could leave a queue and start running between the two tests and be missed by both. The
    // answer is a snapshot: once the lock is gone, new entries may arrive.
    const KRTCommandPipeStatus::PipeLock held = m_pipeStatus.LockPipe(pipe);
    if (!held.IsIdle())
        return false;
    // This covers the network queue too, so a pipe that was just cleared can still be busy with an
    // entry there.
    for (KRTCommandQueue& queue : m_queues)
        if (queue.HoldsRunnable(held))
            return false;
    return true;
}

void KRTCommandScheduler::GiveBack(const std::vector<KRTCommandQueue::Refund>& refunds) {
    if (!m_pDownloads)
        return;
    // One decrease for each refund, without merging: two removed imports for the same station and
    // window lower that count twice, just as queueing them raised it twice.
    for (const KRTCommandQueue::Refund& refund : refunds)
        m_pDownloads->DecreaseDownloadCount(refund.m_ulStationID, refund.m_iWindow);
}

void KRTCommandScheduler::GiveBackDownload(const KRT_CommandEntry& entry) {
    // The command code decides, so this can be called for any entry; one that never raised a count
    // is passed over. It must be called once at most for an entry, because nothing in the entry
    // records that its count was given back.
    if (KRT_CommandCodes::RaisesDownloadCount(entry.m_eCommand))
        GiveBack({{entry.m_ulStationID, entry.m_iWindow}});
}

// ---- the workers' side ----

KRTCommandQueue::Taken KRTCommandScheduler::TakeCommand(
    KRT_COMMAND_QUEUE queue, const std::function<void(const KRT_CommandEntry&)>& onGranted,
    const KRTCommandQueue::Admits& admits) {
    KRTCommandQueue& from = GetQueue(queue);
    // Dropped entries are dealt with inside the loop and the next one is taken, so a worker never
    // gets Dropped as a result. Any other outcome ends the loop.
    for (;;) {
        KRTCommandQueue::Taken taken = from.TakeCommand(onGranted, admits);
        // The outcome is tested before taken.entry is touched, as other outcomes need not carry an
        // entry. Waits of 0 ms are left out because they would never count as running.
        if (taken.what == KRTCommandQueue::Taken::Granted &&
            taken.entry->m_eCommand == KRT_COMMAND_WAIT && taken.entry->m_uiWaitMs > 0)
            NoteWait(taken.entry->m_uiWaitMs);
        if (taken.what != KRTCommandQueue::Taken::Dropped)
            return taken;
        // Numbered before a clear: an entry the clear did not reach (another queue, or
        // taken back after a refusal) still owes its download count.
        if (KRT_CommandCodes::RaisesDownloadCount(taken.entry->m_eCommand))
            GiveBack({{taken.entry->m_ulStationID, taken.entry->m_iWindow}});
    }
}

void KRTCommandScheduler::FinishCommand(const KRT_CommandEntry& entry) {
    // The release has to come before the nudge: a worker woken first could find the pipe still
    // taken and go back to waiting. All queues are nudged, since the next entry of this pipe may
    // sit in a different one.
    m_pipeStatus.ReleaseExecutePipeCommand(entry);
    NudgeQueues();
}

void KRTCommandScheduler::NudgeQueues() {
    for (KRTCommandQueue& queue : m_queues)
        queue.Nudge();
}

namespace {

// How long of a noted wait (start, length) is still to run at now; the clock wraps.
uint32_t WaitLeft(uint64_t wait, uint32_t now) {
    // The noted wait packs its start into the upper 32 bits and its length into the lower 32, both
    // in milliseconds. NoteWait builds the same layout.
    const uint32_t start = static_cast<uint32_t>(wait >> 32);
    const uint32_t length = static_cast<uint32_t>(wait);
    // Unsigned subtraction gives the right distance across a wrap of the clock. With start
    // 4294967290 and now 10, elapsed is 16, so a wait of 100 ms has 84 left. Comparing start plus
    // length with now would fail there.
    const uint32_t elapsed = now - start;
    // Testing first keeps the difference from wrapping below zero into a huge remainder once the
    // wait is over. At exactly elapsed == length nothing is left.
    return elapsed < length ? length - elapsed : 0;
}

} // namespace

void KRTCommandScheduler::NoteWait(uint32_t milliseconds) {
    // Read after the pipe's own start: this end is never before the wait's.
    const uint32_t now = m_clock.GetTimeSnapshot();
    // The value is widened before the shift, because shifting a 32-bit value by 32 is undefined.
    // Keeping both halves in one atomic word means a reader never sees the start of one wait with
    // the length of another.
    const uint64_t mine = (uint64_t{now} << 32) | milliseconds;
    uint64_t noted = m_lastWait.load();
    // Keeps the wait that ends last. With 500 ms left on the noted one, a new wait of 300 ms
    // changes nothing, while one of 800 ms replaces it. A failed exchange reloads noted, so the
    // test is repeated against what another worker stored meanwhile, and the loop stops if that
    // lasts at least as long.
    while (WaitLeft(noted, now) < milliseconds &&
           !m_lastWait.compare_exchange_weak(noted, mine)) {
    }
}

// Looks at the longest-lasting noted wait of any pipe, without taking a lock. True means that a
// wait may be running, not that one is: neither ClearPipeCommand nor FinishCommand resets the
// note, so it can outlast a wait that was cleared.
bool KRTCommandScheduler::WaitMayRun() {
    return WaitLeft(m_lastWait.load(), m_clock.GetTimeSnapshot()) > 0;
}

KRTCommandQueue& KRTCommandScheduler::GetQueue(KRT_COMMAND_QUEUE queue) {
    // Valid values are 0 to 3, the four queues built in the constructor. The caller has to rule
    // out KRT_QUEUE_NONE first, as QueueCommand does before it indexes the queues itself.
    KRT_ASSERT(queue >= 0 && queue < KRT_QUEUE_COUNT);
    return m_queues[static_cast<size_t>(queue)];
}
