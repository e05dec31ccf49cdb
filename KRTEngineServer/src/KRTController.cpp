/*
 * Turns the command texts of stations into calls on the engine. OnCommandArrived reads the sending
 * station and passes the text to ExecuteCommand; the worker threads take entries from the
 * scheduler this class is built on. Import entries go to two pools of workers with file loaders,
 * general entries through a table keyed by command code to the Command_ methods. These look up the
 * object aimed at and answer -4 when there is no engine or no such object. The workers and loaders
 * call back into the controller, so they start once it is set up and are joined before it goes.
 */
#include "KRTController.h"

#include "output/KRT_IdGenerator.h"

#include "JsonElement.h"
#include "KRTCommandPayload.h"
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTLogFile.h"
#include "KRTLoggedText.h"
#include "KRTPlatform.h"
#include "KRTStrings.h"
#include "UtfConverter.h"
#include "import/KRT_FileLoader.h"
#include "import/MemMappedManager.h"
#include "output/KRT_IdGenerator.h"
#include "output/KRT_RenderWindow.h"
#include "playback/KRT_IPlayableObject.h"
#include "playback/KRT_ISceneInstance.h"
#include "playback/KRT_IPlaylist.h"
#include "playback/KRT_PlaybackResult.h"
#include "runtime/KRT_Engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <unordered_map>

namespace {

// A station id as decimal text; 0 when the text does not begin with a number or the
// number does not fit in 32 bits.
uint32_t ReadId(const std::wstring& text) {
    const wchar_t* const begin = text.c_str();
    wchar_t* end = nullptr;
    // wcstoull sets errno on an overflow but does not reset it on success, so an ERANGE left by an
    // earlier call would make a good number read as 0.
    errno = 0;
    // Text after the digits is ignored, so "12abc" gives 12. "4294967296" parses without an error
    // but is one more than 32 bits hold, and the range test below turns it into 0.
    const unsigned long long value = std::wcstoull(begin, &end, 10);
    // The minus needs its own test because wcstoull accepts it and negates in unsigned arithmetic:
    // "-18446744073709551615" would come back as 1 and pass the range test.
    if (end == begin || errno == ERANGE || value > UINT32_MAX || text[0] == L'-')
        return 0;
    return static_cast<uint32_t>(value);
}

} // namespace

// A processor handed in replaces the controller's own method for that queue; an empty one leaves
// the default. The engine pointer is fetched here once, and while it is null the Command_ methods
// answer -4.
KRTController::KRTController(KRTClock& clock, KRTDownloadCounter* downloads, Processors processors,
                             Bounds bounds)
    : KRTCommandScheduler(clock, downloads, bounds), m_clock(clock),
      m_pEngine(KRT_Engine::InstanceIfExists()), m_processors(std::move(processors)) {
    // Comes first because m_bConsoleLog is handed to the error log right after it.
    ReadLogConfig();
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SetConsoleOutput(m_bConsoleLog);
    // The record cache was opened before the log was set up: its choice is told now.
    if (const MemMappedManager* const cache = MemMappedManager::getSingletonPtr())
        if (const std::wstring notice = cache->GetPrivateNotice(); !notice.empty())
            KrtLog(MemMappedControl::LOG_MEMORY_MAP, L"MemMapped", L"%s", notice.c_str());

    // Has to be true before a network worker is asked for: StartNetworkWorker does nothing while
    // it is false.
    m_bRunning = true;

    // Both import pools get a copy of this one processor, so it may run on several threads at
    // once, each time with the loader it is handed.
    ImportProcessor import = m_processors.import
                                 ? m_processors.import
                                 : [this](KRT_CommandEntry& entry, KRT_FileLoader& loader) {
                                       ProcessImporterCommand(entry, loader);
                                   };
    // Belongs to a single worker and is moved into it below, so general entries run one after
    // another.
    Processor general = m_processors.general
                            ? m_processors.general
                            : [this](KRT_CommandEntry& entry) { ProcessGeneralCommand(entry); };
    // Without a config the default count is used, and a setting above the maximum is cut down to
    // it. This is only the number of workers to start with, as the growth bounds below allow more.
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    const size_t workers = std::min(config ? config->m_uiParallelDownloads.load()
                                             : KRTConfig::kDefaultParallelDownloads,
                                      KRTConfig::kMaxParallelDownloads);
    // Each loader names its downloads apart from the others': two workers fetching one
    // address at once never write into one file.
    const auto prepare = [this](size_t first) {
        // The inner function copies first, because it is used after this outer call has returned.
        // With first 0, the loader of index 2 gets slot 2; the local pool's first is large enough
        // to stay clear of the network pool's slots.
        return [this, first](KRT_FileLoader& loader, size_t index) {
            loader.SetDownloadSlot(static_cast<uint32_t>(first + index));
            loader.SetCBFunction(
                [this](uint32_t station, int window, int done, int total, const wchar_t* text) {
                    LoaderCB(station, window, done, total, text);
                });
        };
    };
    // Slow downloads holding every network worker make room for one more worker at a time,
    // up to the most the setting allows, and no view holds more than its share of them; the
    // local worker's loader is numbered past them all.
    m_pImportWorkers = std::make_unique<KRTImportWorkers>(
        *this, KRT_QUEUE_IMPORT, workers, import, m_clock, prepare(0),
        KRTImportWorkers::Growth{KRTConfig::kMaxParallelDownloads, bounds.importWorkerPatienceMs},
        bounds.importWorkersPerView);
    m_pLocalImportWorkers = std::make_unique<KRTImportWorkers>(
        *this, KRT_QUEUE_LOCAL_IMPORT, 1, import, m_clock,
        prepare(std::max<size_t>(workers, KRTConfig::kMaxParallelDownloads)));
    m_pGeneralWorker =
        std::make_unique<KRTCommandWorker>(*this, KRT_QUEUE_GENERAL, std::move(general), m_clock);
    // Set only when both import pools exist, because OnPipeCleared uses their pointers without a
    // test, and before the workers start, so that no clearing during their first entries goes
    // unheard.
    SetClearHook([this](uint32_t pipe) { OnPipeCleared(pipe); });
    m_pImportWorkers->Start();
    m_pLocalImportWorkers->Start();
    m_pGeneralWorker->Start();

    // Published last: whoever finds the controller through this interface finds its queues already
    // served.
    KRT_IControllerCommands::Set(this);
    KrtLog(1, L"ENGINE", L"Quelm Version %s",
           KRTPlatform::GetVersionStringW(PLAYER_VERSION).c_str());
}

// The workers refer to this object as their scheduler, so their threads have to end in this body.
// Once it returns, the members and then the scheduler base are destroyed under anything still
// running.
KRTController::~KRTController() {
    // The playlists stop asking before anything goes.
    if (KRT_IControllerCommands::Get() == this)
        KRT_IControllerCommands::Set(nullptr);
    // Every worker is told before any is waited for: none takes another entry while the
    // controller waits for one that is still running. The controller says it stops only
    // then, so an entry that ends on seeing it finds its worker told to take no other.
    {
        // The lock is shared with StartNetworkWorker. A network worker is either created before
        // this block and told to stop in it, or its start comes later, finds m_bRunning false and
        // creates nothing.
        std::lock_guard<std::mutex> guard(m_networkWorkerLock);
        // Their running downloads are aborted too.
        m_pImportWorkers->RequestStop();
        m_pLocalImportWorkers->RequestStop();
        m_pGeneralWorker->RequestStop();
        if (m_pNetworkWorker)
            m_pNetworkWorker->RequestStop();
        m_bRunning = false;
    }
    // These calls wait for the threads. An entry already being processed is finished or aborted
    // first, so shutdown can last as long as the longest processor still running.
    m_pImportWorkers->Stop();
    m_pLocalImportWorkers->Stop();
    m_pGeneralWorker->Stop();
    // No network worker starts any more: the pointer is read without its lock.
    if (m_pNetworkWorker)
        m_pNetworkWorker->Stop();
    // No worker is left to grant or clear through the hooks.
    SetClearHook({});
    m_pNetworkWorker.reset();
    // The sessions go while the controller is whole: their channels may still report to it.
    m_sessions.RemoveAllSessions();
    // The pools are freed only after the clear hook is gone, since OnPipeCleared would otherwise
    // reach them through pointers already reset. Their loaders also hold a callback into this
    // object, which is why they are freed while it is still whole.
    m_pGeneralWorker.reset();
    m_pLocalImportWorkers.reset();
    m_pImportWorkers.reset();
    // The scheduler's queues go with it, their entries deleted without running.
}

// Copies both switches out of the config, so that each arriving command tests a member and needs
// no config lookup. With no config both logs stay off.
void KRTController::ReadLogConfig() {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    m_bConsoleLog = config && config->IsConsoleLogEnable();
    m_bCmdLog = config && config->IsCmdLogEnable();
    // The logs of earlier runs are not deleted here: other players of the user may be
    // writing to them now. The host's start-up clean-up takes them when no other player
    // uses the cache folder.
}

// ---- workers ----

void KRTController::OnPipeCleared(uint32_t pipe) {
    // The pipe number does not tell which of the two pools is loading for it, so both are asked to
    // abort.
    m_pImportWorkers->AbortPipe(pipe);
    m_pLocalImportWorkers->AbortPipe(pipe);
}

// Lists the network pool's loaders first, then the local one's. The pointers still belong to the
// pools and are meant for use within the call, not for keeping.
std::vector<KRT_FileLoader*> KRTController::FileLoaders() {
    std::vector<KRT_FileLoader*> loaders;
    for (KRTImportWorkers* workers : {m_pImportWorkers.get(), m_pLocalImportWorkers.get()})
        for (size_t i = 0; i < workers->LoaderCount(); ++i)
            loaders.push_back(&workers->Loader(i));
    return loaders;
}

// Can be called again and from different threads: under the lock the first call creates the worker
// and later ones return at once. The other workers start with the controller, this one only on
// request.
void KRTController::StartNetworkWorker() {
    std::lock_guard<std::mutex> guard(m_networkWorkerLock);
    if (m_pNetworkWorker || !m_bRunning.load())
        return;
    Processor network = m_processors.network
                            ? m_processors.network
                            : [this](KRT_CommandEntry& entry) { ProcessNetworkCommand(entry); };
    m_pNetworkWorker =
        std::make_unique<KRTCommandWorker>(*this, KRT_QUEUE_NETWORK, std::move(network), m_clock);
    // Started while the lock is still held. Start sets the worker's running flag, so if it could
    // come after the destructor's RequestStop it would undo that request.
    m_pNetworkWorker->Start();
}

// Tells whether the worker has been created, not whether its loop still turns: the pointer does
// not change when the loop ends.
bool KRTController::IsNetworkWorkerStarted() const {
    std::lock_guard<std::mutex> guard(m_networkWorkerLock);
    return m_pNetworkWorker != nullptr;
}

// ---- commands from a station ----

uint32_t KRTController::NetworkPipe(uint32_t station, uint32_t pipe) {
    return KRT_IdGenerator::GenerateInternalId(static_cast<int>(station), pipe);
}

// Compares with the parent window's handle, not with the render window's own, and looks only at
// windows of the given station. Null list entries are skipped, and without an engine no window
// matches.
bool KRTController::StationHasWindow(uint32_t station, int32_t window) {
    if (!m_pEngine)
        return false;
    for (const auto& shown : m_pEngine->GetRenderWindowListByStation(station))
        if (shown && shown->GetParentHWND() == window)
            return true;
    return false;
}

// Refuses only an object that exists and belongs to another station. If object 7 belongs to
// station 3, station 3 gets true and station 5 false; an id with no object gives true for both, as
// there is no owner to compare with.
bool KRTController::StationMayUseInstance(uint32_t station, uint32_t instance) {
    const std::shared_ptr<KRT_IPlayableObject> object =
        m_pEngine ? m_pEngine->GetPlayableObject(instance) : nullptr;
    return !object || object->GetStationId() == station;
}

// ---- ICmdObserver ----

// A station text that names no station ("0", "*" or no number) is dropped: what a command
// from the network may reach is decided by its sending station, and station 0 is none.
void KRTController::OnCommandArrived(const std::wstring& station, const std::wstring& command) {
    const uint32_t id = ReadId(station);
    if (id == 0) {
        KrtLog(302, L"*KRTServer", L"%u", id);
        return;
    }
    // A command may be a megabyte long: its log lines carry its start and its length.
    const std::wstring logged = KRTLoggedText::Command(command);
    KrtLog(301, L"*KRTServer", L"<%u>%s", id, logged.c_str());
    // The whole command is executed; only the log lines carry the shortened text.
    ExecuteCommand(command, true, id);
    // Counts once ExecuteCommand has returned, whatever came of the command. Commands dropped
    // above for their station text are not counted.
    ++m_iCommandsArrived;
    if (m_bCmdLog)
        AppendCmdLog(id, logged);
}

// Expects text that OnCommandArrived has already shortened. It is escaped before the conversion to
// UTF-8, and the result is a line that begins like "station(5): ".
void KRTController::AppendCmdLog(uint32_t station, const std::wstring& command) {
    // One line a command, whatever line breaks the peer put in it.
    KRTLogFile::Append(CMD_LOG_NAME, "station(" + std::to_string(station) + "): " +
                                         UtfConverter::ToUtf8Lenient(KRTLoggedText::Escaped(command)) +
                                         "\n");
}

// A failed registration is only logged, and not even that when it names no channel. A successful
// one may bring variables: a JSON object whose "Variable" array holds objects with a "Key" and a
// "Value". A record of another shape is ignored.
void KRTController::OnRegister(const std::wstring& station, const std::wstring& channel,
                               const std::wstring& variables, bool ok) {
    if (!ok) {
        if (!channel.empty())
            KrtLog(303, L"Register", L"Result: Failed to register channel %s", channel.c_str());
        return;
    }
    KrtLog(300, L"Register", L"Result: Successfully register channel %s", channel.c_str());
    if (variables.empty())
        return;
    const nlohmann::json record = KRTPlatform::ParseJson(variables);
    nlohmann::json::array_t list;
    if (!record.is_object() ||
        !KRTPlatform::extractJsonElement<nlohmann::json::array_t>(list, L"Variable", record))
        return;
    // The pairs are gathered first and set together at the end. One element without a readable key
    // or value leaves the function early, so a record is applied whole or not at all.
    std::vector<KeyValPair> pairs;
    for (const nlohmann::json& element : list) {
        KeyValPair pair;
        if (!element.is_object() ||
            !KRTPlatform::extractJsonElement(pair.m_strKey, L"Key", element) ||
            !KRTPlatform::extractJsonElement(pair.m_strValue, L"Value", element))
            return;
        pairs.push_back(std::move(pair));
    }
    // The variables do not pass through the general queue: they are set on the calling thread
    // before this function returns. A station or channel text without a number is passed on as id
    // 0.
    Command_SetVariable2(ReadId(station), ReadId(channel), pairs);
}

// ---- windows ----

bool KRTController::IsInteractiveWindow(int window) {
    if (!m_pEngine)
        return false;
    const std::shared_ptr<KRT_RenderWindow> found = m_pEngine->GetRenderWindowByHandle(window);
    // A window that is unknown or not yet ready counts as not interactive.
    return found && found->GetReady() && found->IsInteractiveWindow();
}

// Returns 1 and fills parent on success. On -4 parent is left as the caller had it, so the result
// has to be looked at before the value.
int KRTController::GetParentWindow(int window, int& parent) {
    if (!m_pEngine)
        return -4;
    const std::shared_ptr<KRT_RenderWindow> found = m_pEngine->GetRenderWindowByHandle(window);
    if (!found || !found->GetReady())
        return -4;
    parent = found->GetParentHWND();
    return 1;
}

// Sets the name on the loaders of both pools directly from the calling thread, without queueing an
// entry. SetPassword works the same way.
void KRTController::SetUsername(const std::wstring& name) {
    for (KRT_FileLoader* loader : FileLoaders())
        loader->SetUsername(name);
}

void KRTController::SetPassword(const std::wstring& password) {
    for (KRT_FileLoader* loader : FileLoaders())
        loader->SetPassword(password);
}

// ---- downloads ----

int KRTController::DownloadStatus(int done, int total) {
    // 5 of 5 and 7 of 5 are finished, and so is 3 of 0. 0 of 0 is still progress, since nothing
    // has arrived yet. A negative total also stays progress: 0 of -1 would pass the first
    // comparison, which is why total is tested as well.
    const bool finished = done >= total && total >= 0 && !(done == 0 && total == 0);
    return finished ? KRT_DOWNLOADING_FINISHED : KRT_DOWNLOADING_PROGRESS;
}

// Runs on the import workers: the engine queues the report for its next frame.
void KRTController::LoaderCB(uint32_t station, int window, int done, int total, const wchar_t*) {
    if (!m_pEngine)
        return;
    // The status is worked out from the signed numbers before they are cast, because a total of -1
    // becomes 4294967295 as unsigned and could no longer be told from a real size. The loader's
    // own text is not passed on.
    m_pEngine->DownloadStatusCB(static_cast<KRT_DOWNLOADING_STATUS>(DownloadStatus(done, total)),
                                station, window, static_cast<unsigned>(done),
                                static_cast<unsigned>(total), "");
}

// ---- the general dispatch ----

namespace {

using Dispatch = void (*)(KRTController&, KRT_CommandEntry&);

// Codes 9 to 14 and 19 to 22: kind 3 aims at the scene instance on a layer, kind 4 at the
// one under an id, kind 5 (codes 9 to 14 only) at a playable object as a whole.
void DirectorOrPlayableCommand(KRTController& controller, KRT_CommandEntry& entry) {
    // The kind picks only the target; the code is looked at again behind these calls, in
    // DirectorOperations or Command_Playable. Their results are dropped, so a missing target
    // passes without notice here, and an entry of another kind does nothing.
    switch (entry.m_eKind) {
    case KRT_CMD_KIND_SCL:
        controller.Command_Director(entry.m_ulStationID, entry.m_ulChannelID, entry.m_uiLayer,
                                    entry);
        break;
    case KRT_CMD_KIND_INSTANCE:
        controller.Command_Director_ById(entry.m_ulInstanceID, entry);
        break;
    case KRT_CMD_KIND_PLAYABLE:
        controller.Command_Playable(entry.m_eCommand, entry.m_ulInstanceID, entry.m_fValue,
                                    entry.m_bFlag);
        break;
    default:
        break;
    }
}

// Built on the first call, which the language guarantees to happen once even with several threads,
// and only read afterwards, so it needs no lock. The handlers are plain function pointers and
// cannot capture anything, which is why the controller is passed to them.
const std::unordered_map<int32_t, Dispatch>& GeneralDispatch() {
    static const std::unordered_map<int32_t, Dispatch> table = {
        {KRT_COMMAND_SETVAR,
         [](KRTController& c, KRT_CommandEntry& e) {
             c.Command_SetVariable(e.m_ulStationID, e.m_ulChannelID, e.m_strText3);
         }},
        {KRT_COMMAND_SETVARLIST,
         [](KRTController& c, KRT_CommandEntry& e) {
             c.Command_SetVariable2(e.m_ulStationID, e.m_ulChannelID, e.m_vecKeyValues);
         }},
        {KRT_COMMAND_SETSRVCMD,
         [](KRTController& c, KRT_CommandEntry& e) {
             c.Command_Srvcmd(e.m_ulStationID, e.m_ulChannelID, e.m_strText3);
         }},
        {KRT_COMMAND_START, &DirectorOrPlayableCommand},
        {KRT_COMMAND_STOP, &DirectorOrPlayableCommand},
        {KRT_COMMAND_RESET, &DirectorOrPlayableCommand},
        {KRT_COMMAND_CONTINUE, &DirectorOrPlayableCommand},
        {KRT_COMMAND_SHOW, &DirectorOrPlayableCommand},
        {KRT_COMMAND_SETREVERSE, &DirectorOrPlayableCommand},
        {KRT_COMMAND_SHOWTAG, &DirectorOrPlayableCommand},
        {KRT_COMMAND_PLAYTOTAG, &DirectorOrPlayableCommand},
        {KRT_COMMAND_PLAYTOTIME, &DirectorOrPlayableCommand},
        {KRT_COMMAND_SETTAGDATA, &DirectorOrPlayableCommand},
        {KRT_COMMAND_UNLOAD,
         [](KRTController& c, KRT_CommandEntry& e) { c.Command_Unload(e.m_ulInstanceID); }},
        {KRT_COMMAND_TAKEIN,
         [](KRTController& c, KRT_CommandEntry& e) {
             c.Command_TakeIn(e.m_ulStationID, e.m_ulChannelID, e.m_uiLayer, e.m_ulInstanceID);
         }},
        {KRT_COMMAND_PLAYLIST_NEXT,
         [](KRTController& c, KRT_CommandEntry& e) { c.Command_Playlist_Step(e); }},
        {KRT_COMMAND_PLAYLIST_PREVIOUS,
         [](KRTController& c, KRT_CommandEntry& e) { c.Command_Playlist_Step(e); }},
        {KRT_COMMAND_SETCONTROL,
         [](KRTController& c, KRT_CommandEntry& e) {
             // The entry aims either at an instance id or at a station, channel and layer. Its
             // other address fields are not read, and an entry of a further kind is ignored.
             if (e.m_eKind == KRT_CMD_KIND_INSTANCE)
                 c.Command_SetControlDataById(e.m_ulInstanceID, e.m_strText3);
             else if (e.m_eKind == KRT_CMD_KIND_SCL)
                 c.Command_SetControlData(e.m_ulStationID, e.m_ulChannelID, e.m_uiLayer,
                                          e.m_strText3);
         }},
        {KRT_COMMAND_SETCONTROLLIST,
         [](KRTController& c, KRT_CommandEntry& e) {
             c.Command_SetControlData2(e.m_ulStationID, e.m_ulChannelID, e.m_uiLayer,
                                       e.m_vecKeyValues);
         }},
        {KRT_COMMAND_PUBLISH,
         [](KRTController& c, KRT_CommandEntry& e) {
             // For this code m_strText carries the file and m_strText3 the data.
             c.Command_Publish(e.m_ulStationID, e.m_ulChannelID, e.m_uiLayer, e.m_strText,
                               e.m_strText3);
         }},
        {KRT_COMMAND_SETDOWNLOADING,
         [](KRTController& c, KRT_CommandEntry& e) {
             // Both forms use the instance id. The kind decides whether a station or a window goes
             // with it, and only the window form passes the flag on.
             if (e.m_eKind == KRT_CMD_KIND_SCL)
                 c.Command_SetDownloadingScene(e.m_ulStationID, e.m_ulInstanceID, e.m_strText,
                                               e.m_strText2, e.m_strText3);
             else if (e.m_eKind == KRT_CMD_KIND_INSTANCE)
                 c.Command_SetDownloadingSceneById(e.m_iWindow, e.m_ulInstanceID, e.m_strText,
                                                   e.m_strText2, e.m_strText3, e.m_bFlag);
         }},
        {KRT_COMMAND_SETSTREAMING,
         [](KRTController& c, KRT_CommandEntry& e) {
             if (e.m_eKind == KRT_CMD_KIND_SCL)
                 c.Command_SetStreamingScene(e.m_ulStationID, e.m_ulInstanceID, e.m_strText,
                                             e.m_strText2);
             else if (e.m_eKind == KRT_CMD_KIND_INSTANCE)
                 c.Command_SetStreamingSceneById(e.m_iWindow, e.m_ulInstanceID, e.m_strText,
                                                 e.m_strText2, e.m_bFlag);
         }},
    };
    return table;
}

} // namespace

// The default processor of the general worker. A code without a table row does nothing and is no
// error: the function returns normally, and the worker then releases the entry's pipe as for any
// other.
void KRTController::ProcessGeneralCommand(KRT_CommandEntry& entry) {
    const auto& table = GeneralDispatch();
    const auto found = table.find(entry.m_eCommand);
    if (found != table.end())
        found->second(*this, entry);
}

int KRTController::Command_SetVariable(uint32_t station, uint32_t channel,
                                       const std::wstring& payload) {
    return Command_SetVariable2(station, channel, KRTCommandPayload::Pairs(payload));
}

// Pairs with an empty key are skipped. The result is 1 whenever there is an engine, even for an
// empty list or one in which every key was empty, so it does not tell how many variables were set.
int KRTController::Command_SetVariable2(uint32_t station, uint32_t channel,
                                        const std::vector<KeyValPair>& pairs) {
    if (!m_pEngine)
        return -4;
    for (const KeyValPair& pair : pairs)
        if (!pair.m_strKey.empty())
            m_pEngine->SetVariableValue(station, channel, pair.m_strKey, pair.m_strValue);
    return 1;
}

int KRTController::Command_Srvcmd(uint32_t station, uint32_t channel, const std::wstring& text) {
    // Without an engine the answer is -4; otherwise the engine's own result is handed on
    // unchanged. The other commands that consist of a single engine call follow the same pattern.
    return m_pEngine ? m_pEngine->SetServerCommand(station, channel, text) : -4;
}

int KRTController::Command_Publish(uint32_t station, uint32_t channel, uint32_t layer,
                                   const std::wstring& file, const std::wstring& data) {
    return m_pEngine ? m_pEngine->SetPublish(station, channel, layer, file, data) : -4;
}

// The time is used only by the show code and the reverse flag only by the reverse code. An object
// that exists but gets a code without a case here, such as KRT_COMMAND_SHOWTAG, gives 0, where a
// missing object gives -4. The shared pointer keeps the object alive until the call returns.
int KRTController::Command_Playable(KRT_COMMAND code, uint32_t instance, float time,
                                    bool reverse) {
    const std::shared_ptr<KRT_IPlayableObject> object =
        m_pEngine ? m_pEngine->GetPlayableObject(instance) : nullptr;
    if (!object)
        return -4;
    switch (code) {
    case KRT_COMMAND_START:
        return object->Start();
    case KRT_COMMAND_STOP:
        return object->Stop();
    case KRT_COMMAND_RESET:
        return object->Reset();
    case KRT_COMMAND_CONTINUE:
        return object->Continue();
    case KRT_COMMAND_SHOW:
        return object->Show(time);
    case KRT_COMMAND_SETREVERSE:
        return object->SetReverse(reverse);
    default:
        return 0;
    }
}

// The common end of the SetControlData commands, which differ in how they find the object and
// whether the pairs still have to be parsed. Keys go through as they are, empty ones included,
// unlike in Command_SetVariable2, and any existing object gives 1.
int KRTController::SetControlPairs(const std::shared_ptr<KRT_IPlayableObject>& object,
                                   const std::vector<KeyValPair>& pairs) {
    if (!object)
        return -4;
    for (const KeyValPair& pair : pairs)
        object->SetControlChannelData(pair.m_strKey, pair.m_strValue);
    return 1;
}

// A missing engine and an unknown id both end as a null object, which SetControlPairs answers with
// -4.
int KRTController::Command_SetControlDataById(uint32_t instance, const std::wstring& payload) {
    return SetControlPairs(m_pEngine ? m_pEngine->GetPlayableObject(instance) : nullptr,
                           KRTCommandPayload::Pairs(payload));
}

int KRTController::Command_SetControlData(uint32_t station, uint32_t channel, unsigned layer,
                                          const std::wstring& payload) {
    return SetControlPairs(m_pEngine ? m_pEngine->GetPlayableObject(station, channel, layer)
                                     : nullptr,
                           KRTCommandPayload::Pairs(payload));
}

int KRTController::Command_SetControlData2(uint32_t station, uint32_t channel, unsigned layer,
                                           const std::vector<KeyValPair>& pairs) {
    return SetControlPairs(m_pEngine ? m_pEngine->GetPlayableObject(station, channel, layer)
                                     : nullptr,
                           pairs);
}

int KRTController::Command_SetDownloadingScene(uint32_t station, uint32_t instance,
                                               const std::wstring& progress,
                                               const std::wstring& inOut,
                                               const std::wstring& number) {
    return m_pEngine ? m_pEngine->SetDownloadingScene(station, instance, progress, inOut, number)
                     : -4;
}

// Goes by window where Command_SetDownloadingScene goes by station. The two engine calls share a
// name and are told apart by their arguments.
int KRTController::Command_SetDownloadingSceneById(int32_t window, uint32_t instance,
                                                   const std::wstring& progress,
                                                   const std::wstring& inOut,
                                                   const std::wstring& number, bool isDefault) {
    return m_pEngine ? m_pEngine->SetDownloadingScene(static_cast<int>(window), instance, progress,
                                                      inOut, number, isDefault)
                     : -4;
}

int KRTController::Command_SetStreamingScene(uint32_t station, uint32_t instance,
                                             const std::wstring& progress,
                                             const std::wstring& inOut) {
    return m_pEngine ? m_pEngine->SetStreamingScene(station, instance, progress, inOut) : -4;
}

int KRTController::Command_SetStreamingSceneById(int32_t window, uint32_t instance,
                                                 const std::wstring& progress,
                                                 const std::wstring& inOut, bool isDefault) {
    return m_pEngine ? m_pEngine->SetStreamingScene(static_cast<int>(window), instance, progress,
                                                    inOut, isDefault)
                     : -4;
}

int KRTController::Command_TakeIn(uint32_t station, uint32_t channel, unsigned layer,
                                  uint32_t instance) {
    return m_pEngine ? m_pEngine->TakeIn(station, channel, layer, instance) : -4;
}

int KRTController::Command_Unload(uint32_t instance) {
    return m_pEngine ? m_pEngine->UnloadPlayableObject(instance) : -4;
}

// Differs from Command_Director_ById only in the lookup, here by station, channel and layer. Both
// leave the null test and the choice of operation to DirectorCommand.
int KRTController::Command_Director(uint32_t station, uint32_t channel, unsigned layer,
                                    const KRT_CommandEntry& entry) {
    return DirectorCommand(m_pEngine ? m_pEngine->GetSceneInstance(station, channel, layer)
                                     : nullptr,
                           entry);
}

int KRTController::Command_Director_ById(uint32_t instance, const KRT_CommandEntry& entry) {
    return DirectorCommand(m_pEngine ? m_pEngine->GetSceneInstance(instance) : nullptr, entry);
}

namespace {

using DirectorOperation = int (*)(KRT_ISceneInstance&, const KRT_CommandEntry&);

// What each director code asks of a scene instance; m_strText names the director.
const std::unordered_map<int32_t, DirectorOperation>& DirectorOperations() {
    // Has a row for each code that GeneralDispatch sends to DirectorOrPlayableCommand. The two
    // tables have to be kept in step: a code added only there would reach the scene instance
    // lookup and then end as 0 without any action.
    static const std::unordered_map<int32_t, DirectorOperation> table = {
        {KRT_COMMAND_START,
         [](KRT_ISceneInstance& s, const KRT_CommandEntry& e) { return s.Start(e.m_strText); }},
        {KRT_COMMAND_STOP,
         [](KRT_ISceneInstance& s, const KRT_CommandEntry& e) { return s.Stop(e.m_strText); }},
        {KRT_COMMAND_RESET,
         [](KRT_ISceneInstance& s, const KRT_CommandEntry& e) { return s.Reset(e.m_strText); }},
        {KRT_COMMAND_CONTINUE,
         [](KRT_ISceneInstance& s, const KRT_CommandEntry& e) {
             return s.Continue(e.m_strText);
         }},
        {KRT_COMMAND_SHOW,
         [](KRT_ISceneInstance& s, const KRT_CommandEntry& e) {
             return s.Show(e.m_strText, e.m_fValue);
         }},
        {KRT_COMMAND_SETREVERSE,
         [](KRT_ISceneInstance& s, const KRT_CommandEntry& e) {
             return s.SetReverse(e.m_strText, e.m_bFlag);
         }},
        {KRT_COMMAND_SHOWTAG,
         [](KRT_ISceneInstance& s, const KRT_CommandEntry& e) {
             return s.ShowTag(e.m_strText, e.m_strText2);
         }},
        {KRT_COMMAND_PLAYTOTAG,
         [](KRT_ISceneInstance& s, const KRT_CommandEntry& e) {
             return s.PlayToTag(e.m_strText, e.m_strText2);
         }},
        {KRT_COMMAND_PLAYTOTIME,
         [](KRT_ISceneInstance& s, const KRT_CommandEntry& e) {
             return s.PlayToTime(e.m_strText, e.m_fValue);
         }},
        {KRT_COMMAND_SETTAGDATA,
         [](KRT_ISceneInstance& s, const KRT_CommandEntry& e) {
             return s.SetTagAttachedData(e.m_strText, e.m_strText2, e.m_strText3);
         }},
    };
    return table;
}

} // namespace

// The instance is tested before the code, so a missing instance gives -4 whatever the code is.
// With an instance present, a code without an operation gives 0.
int KRTController::DirectorCommand(const std::shared_ptr<KRT_ISceneInstance>& instance,
                                   const KRT_CommandEntry& entry) {
    if (!instance)
        return -4;
    const auto& table = DirectorOperations();
    const auto found = table.find(entry.m_eCommand);
    return found == table.end() ? 0 : found->second(*instance, entry);
}

namespace {

// Only the previous code steps back; any other code gives a step forward. The track is captured by
// value because the returned function runs after this one has ended.
std::function<int(KRT_IPlaylist&)> StepOf(KRT_COMMAND code, uint32_t track) {
    if (code == KRT_COMMAND_PLAYLIST_PREVIOUS)
        return [track](KRT_IPlaylist& list) { return list.Previous(track); };
    return [track](KRT_IPlaylist& list) { return list.Next(track); };
}

} // namespace

// For callers that already hold an instance id. Queued entries come through Command_Playlist_Step
// instead, and both ways meet in PlaylistStep.
int KRTController::Command_Playlist_Next(uint32_t instance, uint32_t track) {
    return PlaylistStep(m_pEngine ? m_pEngine->GetPlayableObject(instance) : nullptr,
                        StepOf(KRT_COMMAND_PLAYLIST_NEXT, track));
}

int KRTController::Command_Playlist_Previous(uint32_t instance, uint32_t track) {
    return PlaylistStep(m_pEngine ? m_pEngine->GetPlayableObject(instance) : nullptr,
                        StepOf(KRT_COMMAND_PLAYLIST_PREVIOUS, track));
}

int KRTController::Command_Playlist_Step(const KRT_CommandEntry& entry) {
    if (!m_pEngine)
        return -4;
    // Only kind KRT_CMD_KIND_SCL is looked up by station, channel and layer; an entry of any other
    // kind is taken to name its instance id.
    const std::shared_ptr<KRT_IPlayableObject> object =
        entry.m_eKind == KRT_CMD_KIND_SCL
            ? m_pEngine->GetPlayableObject(entry.m_ulStationID, entry.m_ulChannelID,
                                           entry.m_uiLayer)
            : m_pEngine->GetPlayableObject(entry.m_ulInstanceID);
    // Playlist entries carry the track in m_ulSceneID.
    return PlaylistStep(object, StepOf(entry.m_eCommand, entry.m_ulSceneID));
}

int KRTController::PlaylistStep(const std::shared_ptr<KRT_IPlayableObject>& object,
                                 const std::function<int(KRT_IPlaylist&)>& step) {
    // An object that is not a playlist is treated like a missing one, and both give -4.
    const std::shared_ptr<KRT_IPlaylist> playlist = object ? object->AsPlaylist() : nullptr;
    if (!playlist)
        return -4;
    // The callers obtain the object from m_pEngine, so a playlist that got this far proves there
    // is an engine, and the pointer is used below without another test.
    const int result = step(*playlist);
    // The track switched: the interactive windows and the media follow at once.
    if (result == KRT_PlaybackResult::DONE_SCENE_CHANGED)
        m_pEngine->UpdateAfterSceneChanged();
    return result;
}
