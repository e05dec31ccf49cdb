// The text command language: "|"-separated fields whose first is a command word. Each word
// either queues one entry, built by the scheduler's twins so that it is numbered in its pipe
// when queued, or is a control word that acts at once.
//
// A text from the network speaks for the station that sent it: every station field is the
// sender, its pipes are its own (NetworkPipe), a window it names must be 0 or one of its
// windows, and an instance id it names must not be another station's object.
#include "KRTController.h"

#include "KRTCommandPayload.h"
#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTStrings.h"
#include "output/KRT_IdGenerator.h"
#include "runtime/KRT_Engine.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using EntryPtr = KRTCommandScheduler::EntryPtr;

// ExecuteCommand pads a split text to this many fields. The highest field a word reads is 7, so
// there is room to spare. A longer text keeps its extra fields.
constexpr size_t kPaddedFields = 12;

// The network time-outs a station may set. The transport and its time-out serve every
// station: a time-out of a few milliseconds would fail everyone's downloads, one of hours
// would let a stalled download hold an import worker for hours.
constexpr uint32_t kMinNetworkTimeoutMs = 1000;
// Both bounds are themselves accepted. 0 lies outside them but is let through as the request for
// the default.
constexpr uint32_t kMaxNetworkTimeoutMs = 120000;

// One text command being parsed: its fields and where it came from.
class TextCommand {
public:
    // Holds the field list by reference, so a TextCommand must not outlive the vector it was built
    // from. ParseCommand makes one just for the length of a word's call.
    TextCommand(KRTController& controller, KRT_Engine* engine,
                const std::vector<std::wstring>& fields, bool fromNetwork, uint32_t sender)
        : controller(controller), engine(engine), m_fields(fields), m_bFromNetwork(fromNetwork),
          m_uiSender(sender) {}

    // A field past the end reads as one shared empty string, so a word may ask for optional fields
    // without checking the count. The reference stays good only as long as the field list does.
    const std::wstring& Text(size_t field) const {
        static const std::wstring empty;
        return field < m_fields.size() ? m_fields[field] : empty;
    }
    uint32_t Number(size_t field) const {
        return KRTPlatform::StringToType<unsigned int>(Text(field));
    }
    float Time(size_t field) const { return KRTPlatform::StringToType<float>(Text(field)); }
    // True unless exactly "0": an empty or missing flag is true.
    bool Flag(size_t field) const { return Text(field) != L"0"; }
    // The number is read as unsigned and then cast, so 4294967295 comes out as window -1.
    int32_t Window(size_t field) const { return static_cast<int32_t>(Number(field)); }

    // Field 1 holds the pipe for each queued word and for clear. Control words such as nettimeout
    // and incupd keep their own argument there and must not call this. A host's pipe number is
    // used as written.
    uint32_t Pipe() const {
        const uint32_t pipe = Number(1);
        return m_bFromNetwork ? KRTController::NetworkPipe(m_uiSender, pipe) : pipe;
    }
    // What a network text wrote in the field is ignored, not refused: station 7 in a text from
    // sender 3 acts on station 3.
    uint32_t Station(size_t field) const { return m_bFromNetwork ? m_uiSender : Number(field); }
    // The scene instance of the station field's station, the scene id in the field after it
    // and the instance name in the one after that.
    uint32_t InstanceOf(size_t stationField) const {
        // With stationField 2, the scene id comes from field 3 and the name from field 4. As the
        // id is built from Station(), a network sender gets one made from its own station.
        return KRT_IdGenerator::GeneratePlayableObjectID(
            Station(stationField), Number(stationField + 1), Text(stationField + 2));
    }

    // Logs the refusal itself, so a caller that gets false just returns without queueing. Window 0
    // passes before the controller is asked.
    bool WindowAllowed(size_t field) const {
        const int32_t window = Window(field);
        if (!m_bFromNetwork || window == 0 || controller.StationHasWindow(m_uiSender, window))
            return true;
        // The first text is the kind and leaves the window number out; the second is the full
        // line. Sender 5 importing into window 77 gives the line "<5>import refused: window 77 is
        // not the station's", and its refusals for other windows share the same kind.
        Refused(302, Text(0) + L" refused: window is not the station's",
                From() + L" refused: window " + std::to_wstring(window) +
                    L" is not the station's");
        return false;
    }
    // Unlike WindowAllowed, this has no exemption for 0: for a network text the controller decides
    // on every id. Needed wherever a word takes an instance id straight from a field, since such
    // an id says nothing about who sent it.
    bool InstanceAllowed(size_t field) const {
        const uint32_t instance = Number(field);
        if (!m_bFromNetwork || controller.StationMayUseInstance(m_uiSender, instance))
            return true;
        Refused(302, Text(0) + L" refused: instance is another station's",
                From() + L" refused: instance " + std::to_wstring(instance) +
                    L" is another station's");
        return false;
    }

    // "<sender>word", as refusals begin.
    std::wstring From() const { return L"<" + std::to_wstring(m_uiSender) + L">" + Text(0); }
    // A refusal line, summarised with the sender's others of its kind (the line without the
    // numbers that vary): a station repeating a refused command gets a few lines.
    void Refused(unsigned int code, const std::wstring& kind, const std::wstring& line) const {
        controller.LogRefusal(code, L"ExecCmd", m_uiSender, kind, line);
    }

    // Hands ownership of the entry to the controller. A null entry is passed on as it is.
    void Queue(EntryPtr entry) const { controller.QueueCommand(std::move(entry)); }

    KRTController& controller;
    // May be null, so the words that use it test it first.
    KRT_Engine* const engine;

private:
    const std::vector<std::wstring>& m_fields;
    const bool m_bFromNetwork;
    const uint32_t m_uiSender;
};

using C = KRTCommandScheduler;
using Word = void (*)(const TextCommand&);

// An entry whose texts already carry their "$" payload as the station wrote it.
EntryPtr WithPayload(EntryPtr entry, const std::wstring& payload) {
    // The twins used with this take a name and a value and are called with "_" and an empty text
    // as placeholders. The station's finished payload then replaces m_strText3 whole. A null entry
    // passes through untouched.
    if (entry)
        entry->m_strText3 = payload;
    return entry;
}

// Entries the scheduler has no twin for: the page never sends them.
EntryPtr NewSCLEntry(const TextCommand& c, KRT_COMMAND code) {
    // Fills only what srvcmd and publish have in common, from fields 1 to 3. The caller sets the
    // texts, and the layer if there is one, before queueing.
    auto entry = std::make_unique<KRT_CommandEntry>();
    entry->m_eCommand = code;
    entry->m_eKind = KRT_CMD_KIND_SCL;
    entry->m_ulPipeID = c.Pipe();
    entry->m_ulStationID = c.Station(2);
    entry->m_ulChannelID = c.Number(3);
    return entry;
}

// The command is a template argument so that each instance is a plain function that fits the Word
// table.
template <KRT_COMMAND code> void AnimationBySCL(const TextCommand& c) {
    // Only show reads a time. For start, stop, reset and continue, field 6 is ignored and 0 is
    // passed.
    const float time = code == KRT_COMMAND_SHOW ? c.Time(6) : 0.0f;
    c.Queue(C::CreateAnimationCommandBySCL(c.Pipe(), code, c.Station(2), c.Number(3), c.Number(4),
                                           c.Text(5), time));
}

// One instance id in field 2 stands in for the three fields 2 to 4 of the station form, so the
// text and the time move up by two, to fields 3 and 4.
template <KRT_COMMAND code> void AnimationById(const TextCommand& c) {
    if (!c.InstanceAllowed(2))
        return;
    const float time = code == KRT_COMMAND_SHOW ? c.Time(4) : 0.0f;
    c.Queue(C::CreateAnimationCommandByInstId(c.Pipe(), code, c.Number(2), c.Text(3), time));
}

// Serves the plo_ words that need nothing but the instance. plo_show and plo_reverse have
// functions of their own because they read one more field.
template <KRT_COMMAND code> void Playable(const TextCommand& c) {
    if (c.InstanceAllowed(2))
        c.Queue(C::CreatePlayableCommand(c.Pipe(), code, c.Number(2)));
}

template <KRT_COMMAND code> void PlaylistStep(const TextCommand& c) {
    if (c.InstanceAllowed(2))
        c.Queue(C::CreatePlaylistStepCommand(c.Pipe(), code, c.Number(2), c.Number(3)));
}

// ---- the queued words ----

void Import(const TextCommand& c) {
    // The window is the last field here, although the controller takes it third. The controller's
    // own import call is used in place of Queue.
    if (c.WindowAllowed(5))
        c.controller.ExecuteImportCommand(c.Pipe(), c.Station(2), c.Window(5), c.Text(3),
                                          c.Number(4));
}

// Both load and loadlocal lead here and give the same entry. There is no instance check because
// the object is named by station, and that is the sender.
void Load(const TextCommand& c) {
    c.Queue(C::CreateLoadCommand(c.Pipe(), c.Station(2), c.Number(3), c.Text(4)));
}

void LoadImage(const TextCommand& c) {
    // With the window in field 2, the station moves to field 3. A refused window ends the command
    // before the controller sees it.
    if (c.WindowAllowed(2))
        c.controller.ExecuteLoadImageCommand(c.Pipe(), c.Window(2), c.Station(3), c.Text(4),
                                             c.Text(5));
}

// Field 6 is a flag, so a text that stops after the name in field 5 passes true.
void LoadPlaylist(const TextCommand& c) {
    // A playlist replaces an object that has its id: never another station's.
    if (c.WindowAllowed(2) && c.InstanceAllowed(4))
        c.controller.ExecuteLoadPlaylistCommand(c.Pipe(), c.Window(2), c.Station(3), c.Number(4),
                                                c.Text(5), c.Flag(6), c.Time(7));
}

void Unload(const TextCommand& c) {
    // Needs no InstanceAllowed: the id is generated from the sender's station and cannot be picked
    // freely, unlike the one unload_id takes.
    c.Queue(C::CreateUnloadCommand(c.Pipe(), c.InstanceOf(2)));
}

void UnloadById(const TextCommand& c) {
    if (c.InstanceAllowed(2))
        c.Queue(C::CreateUnloadCommand(c.Pipe(), c.Number(2)));
}

// Scene 0 takes out whatever is on the layer.
void TakeIn(const TextCommand& c) {
    // The scene is in field 5 and not right after the station, so InstanceOf does not fit and the
    // id is generated here. For example, scene 12 in field 5 and a name in field 6 are combined
    // with the station in field 2.
    const uint32_t scene = c.Number(5);
    const uint32_t instance =
        scene != 0 ? KRT_IdGenerator::GeneratePlayableObjectID(c.Station(2), scene, c.Text(6)) : 0;
    c.Queue(C::CreateTakeInCommand(c.Pipe(), c.Station(2), c.Number(3), c.Number(4), instance));
}

// The instance id comes straight from field 5 and must be checked, whereas takein builds its own.
// The station in field 2 is the sender's in any case.
void TakeInInstance(const TextCommand& c) {
    if (c.InstanceAllowed(5))
        c.Queue(
            C::CreateTakeInCommand(c.Pipe(), c.Station(2), c.Number(3), c.Number(4), c.Number(5)));
}

void SetVariable(const TextCommand& c) {
    // Field 4 is the ready payload, so the name and value given to the twin are placeholders that
    // WithPayload overwrites.
    c.Queue(WithPayload(C::CreateSetVariableCommand(c.Pipe(), c.Station(2), c.Number(3), L"_", L""),
                        c.Text(4)));
}

// Leaving the flag out means true: "setreverse|1|2|3|4|x" has an empty field 6 after padding and
// so asks for reverse.
void SetReverse(const TextCommand& c) {
    c.Queue(C::CreateSetReverseCommandBySCL(c.Pipe(), c.Station(2), c.Number(3), c.Number(4),
                                            c.Text(5), c.Flag(6)));
}

void SetReverseById(const TextCommand& c) {
    if (c.InstanceAllowed(2))
        c.Queue(C::CreateSetReverseCommandByInstId(c.Pipe(), c.Number(2), c.Text(3), c.Flag(4)));
}

void ShowTag(const TextCommand& c) {
    c.Queue(C::CreateShowTagCommandBySCL(c.Pipe(), c.Station(2), c.Number(3), c.Number(4),
                                         c.Text(5), c.Text(6)));
}

// Checks the id first, then reads the two texts from fields 3 and 4, where the station form has
// them in 5 and 6.
void ShowTagById(const TextCommand& c) {
    if (c.InstanceAllowed(2))
        c.Queue(C::CreateShowTagCommandByInstId(c.Pipe(), c.Number(2), c.Text(3), c.Text(4)));
}

void PlayToTag(const TextCommand& c) {
    c.Queue(C::CreatePlayToTagCommandBySCL(c.Pipe(), c.Station(2), c.Number(3), c.Number(4),
                                           c.Text(5), c.Text(6)));
}

void PlayToTagById(const TextCommand& c) {
    if (c.InstanceAllowed(2))
        c.Queue(C::CreatePlayToTagCommandByInstId(c.Pipe(), c.Number(2), c.Text(3), c.Text(4)));
}

// Field 6 is read as a time, where playtotag takes a tag text from the same place.
void PlayToTime(const TextCommand& c) {
    c.Queue(C::CreatePlayToTimeCommandBySCL(c.Pipe(), c.Station(2), c.Number(3), c.Number(4),
                                            c.Text(5), c.Time(6)));
}

void PlayToTimeById(const TextCommand& c) {
    if (c.InstanceAllowed(2))
        c.Queue(C::CreatePlayToTimeCommandByInstId(c.Pipe(), c.Number(2), c.Text(3), c.Time(4)));
}

void SetTagData(const TextCommand& c) {
    c.Queue(C::CreateSetTagDataCommandBySCL(c.Pipe(), c.Station(2), c.Number(3), c.Number(4),
                                            c.Text(5), c.Text(6), c.Text(7)));
}

void SetTagDataById(const TextCommand& c) {
    // The refusal is already logged when this is false, so nothing is queued and the word ends
    // quietly.
    if (c.InstanceAllowed(2))
        c.Queue(C::CreateSetTagDataCommandByInstId(c.Pipe(), c.Number(2), c.Text(3), c.Text(4),
                                                   c.Text(5)));
}

// Although this is the station form, field 3 is an instance id taken as written. Replacing the
// station with the sender does not cover it, so it is checked as well.
void SetDownloading(const TextCommand& c) {
    if (c.InstanceAllowed(3))
        c.Queue(C::CreateSetDownloadingSceneCommandBySCL(c.Pipe(), c.Station(2), c.Number(3),
                                                         c.Text(4), c.Text(5), c.Text(6)));
}

void SetDownloadingById(const TextCommand& c) {
    // The window is tested first. If it is refused the instance is not looked at, so one text
    // gives at most one refusal line.
    if (c.WindowAllowed(2) && c.InstanceAllowed(3))
        c.Queue(C::CreateSetDownloadingSceneCommandByInstId(
            c.Pipe(), c.Window(2), c.Number(3), c.Text(4), c.Text(5), c.Text(6), c.Number(7)));
}

void SetStreaming(const TextCommand& c) {
    if (c.InstanceAllowed(3))
        c.Queue(C::CreateSetStreamingSceneCommandBySCL(c.Pipe(), c.Station(2), c.Number(3),
                                                       c.Text(4), c.Text(5)));
}

// Takes a window in field 2 where setstreaming has the station, and so needs both checks. Nothing
// in this form is replaced by the sender except the pipe.
void SetStreamingById(const TextCommand& c) {
    if (c.WindowAllowed(2) && c.InstanceAllowed(3))
        c.Queue(C::CreateSetStreamingSceneCommandByInstId(c.Pipe(), c.Window(2), c.Number(3),
                                                          c.Text(4), c.Text(5), c.Number(6)));
}

// The text of field 4 goes into m_strText3, the same member that WithPayload fills, and is not
// changed on the way.
void ServerCommand(const TextCommand& c) {
    EntryPtr entry = NewSCLEntry(c, KRT_COMMAND_SETSRVCMD);
    entry->m_strText3 = c.Text(4);
    c.Queue(std::move(entry));
}

// The only word that sets the layer by hand, from field 4. The two texts land in different
// members: field 5 in m_strText and field 6 in m_strText3.
void Publish(const TextCommand& c) {
    EntryPtr entry = NewSCLEntry(c, KRT_COMMAND_PUBLISH);
    entry->m_uiLayer = c.Number(4);
    entry->m_strText = c.Text(5);
    entry->m_strText3 = c.Text(6);
    c.Queue(std::move(entry));
}

void PlayableShow(const TextCommand& c) {
    if (c.InstanceAllowed(2))
        c.Queue(C::CreatePlayableCommand(c.Pipe(), KRT_COMMAND_SHOW, c.Number(2), c.Time(3)));
}

void PlayableReverse(const TextCommand& c) {
    // The 0.0f only fills the time parameter that stands before the flag. A missing field 3 means
    // true.
    if (c.InstanceAllowed(2))
        c.Queue(C::CreatePlayableCommand(c.Pipe(), KRT_COMMAND_SETREVERSE, c.Number(2), 0.0f,
                                         c.Flag(3)));
}

// The time is in field 2, since field 1 is the pipe the wait is queued in. For a network text that
// is one of the sender's own pipes.
void Wait(const TextCommand& c) {
    c.Queue(C::CreateWaitCommand(c.Pipe(), c.Time(2)));
}

void SetControl(const TextCommand& c) {
    c.Queue(WithPayload(C::CreateSetControlDataCommandBySCL(c.Pipe(), c.Station(2), c.Number(3),
                                                            c.Number(4), L"_", L""),
                        c.Text(5)));
}

// The payload is in field 3 here and in field 5 in the station form. The instance must be checked
// before the entry is built.
void SetControlById(const TextCommand& c) {
    if (c.InstanceAllowed(2))
        c.Queue(WithPayload(
            C::CreateSetControlDataCommandByInstId(c.Pipe(), c.Number(2), L"_", L""), c.Text(3)));
}

// ---- the control words ----

// From the network Pipe() is the sender's own pipe: a station clears only its pipes.
void Clear(const TextCommand& c) {
    c.controller.ExecuteClearCommand(c.Pipe());
}

// Field 1 is the time in milliseconds, not a pipe. The range holds for the host's texts too: 500
// is refused, while 1000, 120000 and 0 are set.
void NetworkTimeout(const TextCommand& c) {
    const uint32_t ms = c.Number(1);
    KRTConfig* const config = KRTConfig::getSingletonPtr();
    if (!config)
        return;
    // 0 brings the setting's default back.
    if (ms != 0 && (ms < kMinNetworkTimeoutMs || ms > kMaxNetworkTimeoutMs)) {
        // Shared by the kind and the line. Only the line carries the value asked for, so a sender
        // that tries 500 and then 600 has both counted as one kind.
        const std::wstring range = L"refused: not within " +
                                   std::to_wstring(kMinNetworkTimeoutMs) + L" to " +
                                   std::to_wstring(kMaxNetworkTimeoutMs) + L" ms";
        c.Refused(200, L"Network timeout " + range,
                  L"Network timeout of " + std::to_wstring(ms) + L" ms " + range);
        return;
    }
    config->SetNetworkTimeout(ms);
    KrtLog(200, L"ExecCmd", L"Network timeout changed to %u ms", ms);
}

void IncrementalUpdate(const TextCommand& c) {
    // Anything but "0" switches the mode on, a missing field included. The mode belongs to the
    // controller and is not kept per station.
    const bool on = c.Flag(1);
    c.controller.SetIncrementalUpdateMode(on);
    KrtLog(100, L"ExecCmd",
           on ? L"Incremental Update Mode - Enable" : L"Incremental Update Mode - Disable");
}

void ShowFps(const TextCommand& c) {
    // Stricter than Flag(): only the number 1 switches the display on, and 2 switches it off.
    if (c.engine)
        c.engine->SetShowFps(c.Number(1) == 1);
}

void Info(const TextCommand& c) {
    if (c.engine)
        KrtLog(500, L"INFO", L"\n%s\n", c.engine->GetInfo().c_str());
}

// The import queue as the reports show it: the entries of both import queues.
int ImportQueueSize(KRTController& controller) {
    // Adds two separate Size() calls, so the sum can mix two moments if a queue changes in
    // between.
    return controller.GetQueue(KRT_QUEUE_IMPORT).Size() +
           controller.GetQueue(KRT_QUEUE_LOCAL_IMPORT).Size();
}

// Writes counts only; plist also lists the entries. The figures are read one after another, not as
// one snapshot.
void WindowInfo(const TextCommand& c) {
    KRTController& controller = c.controller;
    KrtLog(500, L"WINFO", L"Command arrived = %d", controller.GetCommandsArrived());
    KrtLog(500, L"WINFO", L"ImportQueue = %d", ImportQueueSize(controller));
    KrtLog(500, L"WINFO", L"GeneralQueue = %d", controller.GetQueue(KRT_QUEUE_GENERAL).Size());
    controller.GetPipeStatus().DumpPipeCounter();
}

void QueueListing(const TextCommand& c) {
    KRTCommandQueue& general = c.controller.GetQueue(KRT_QUEUE_GENERAL);
    KrtLog(500, L"PLIST", L"ImportQueue = %d", ImportQueueSize(c.controller));
    // The joined text is a temporary that lives until the log call returns, so the pointer from
    // c_str() is good for the call.
    KrtLog(500, L"PLIST", L"\n%s",
           (c.controller.GetQueue(KRT_QUEUE_IMPORT).DumpQueue() +
            c.controller.GetQueue(KRT_QUEUE_LOCAL_IMPORT).DumpQueue())
               .c_str());
    KrtLog(500, L"PLIST", L"GeneralQueue = %d", general.Size());
    KrtLog(500, L"PLIST", L"\n%s", general.DumpQueue().c_str());
}

// Built once, on the first call, and only read afterwards. The lookup compares the whole word
// exactly, so "Load" is not "load". A new word needs its line here, and its function must match
// the Word signature.
const std::unordered_map<std::wstring, Word>& Words() {
    static const std::unordered_map<std::wstring, Word> table = {
        {L"import", &Import},
        {L"load", &Load},
        {L"loadlocal", &Load},
        {L"loadimage", &LoadImage},
        {L"unload", &Unload},
        {L"unload_id", &UnloadById},
        {L"takein", &TakeIn},
        {L"takein_inst", &TakeInInstance},
        {L"start", &AnimationBySCL<KRT_COMMAND_START>},
        {L"stop", &AnimationBySCL<KRT_COMMAND_STOP>},
        {L"reset", &AnimationBySCL<KRT_COMMAND_RESET>},
        {L"continue", &AnimationBySCL<KRT_COMMAND_CONTINUE>},
        {L"show", &AnimationBySCL<KRT_COMMAND_SHOW>},
        {L"start_id", &AnimationById<KRT_COMMAND_START>},
        {L"stop_id", &AnimationById<KRT_COMMAND_STOP>},
        {L"reset_id", &AnimationById<KRT_COMMAND_RESET>},
        {L"continue_id", &AnimationById<KRT_COMMAND_CONTINUE>},
        {L"show_id", &AnimationById<KRT_COMMAND_SHOW>},
        {L"setvar", &SetVariable},
        {L"setreverse", &SetReverse},
        {L"setreverse_id", &SetReverseById},
        {L"showtag", &ShowTag},
        {L"showtag_id", &ShowTagById},
        {L"playtotag", &PlayToTag},
        {L"playtotag_id", &PlayToTagById},
        {L"playtotime", &PlayToTime},
        {L"playtotime_id", &PlayToTimeById},
        {L"settagcb", &SetTagData},
        {L"settagcb_id", &SetTagDataById},
        {L"setdownloading", &SetDownloading},
        {L"setdownloading_id", &SetDownloadingById},
        {L"setstreaming", &SetStreaming},
        {L"setstreaming_id", &SetStreamingById},
        {L"srvcmd", &ServerCommand},
        {L"publish", &Publish},
        {L"loadpl", &LoadPlaylist},
        {L"plo_start", &Playable<KRT_COMMAND_START>},
        {L"plo_stop", &Playable<KRT_COMMAND_STOP>},
        {L"plo_continue", &Playable<KRT_COMMAND_CONTINUE>},
        {L"plo_reset", &Playable<KRT_COMMAND_RESET>},
        {L"plo_show", &PlayableShow},
        {L"plo_reverse", &PlayableReverse},
        {L"pl_next", &PlaylistStep<KRT_COMMAND_PLAYLIST_NEXT>},
        {L"pl_previous", &PlaylistStep<KRT_COMMAND_PLAYLIST_PREVIOUS>},
        {L"wait", &Wait},
        {L"clear", &Clear},
        {L"nettimeout", &NetworkTimeout},
        {L"incupd", &IncrementalUpdate},
        {L"setcontrol", &SetControl},
        {L"setcontrol_id", &SetControlById},
        {L"showfps", &ShowFps},
        {L"info", &Info},
        {L"winfo", &WindowInfo},
        {L"plist", &QueueListing},
    };
    return table;
}

} // namespace

// A text whose very first character is "{" goes to the JSON path; a space before it is enough to
// send it to the field path. There the result is always 1, also for an unknown or refused word, so
// it does not tell whether anything was queued.
int KRTController::ExecuteCommand(const std::wstring& text, bool fromNetwork,
                                  unsigned long station) {
    if (!text.empty() && text.front() == L'{')
        return ExecuteJsonText(text, fromNetwork, station);
    std::vector<std::wstring> fields = SplitCommandString(text, L'|');
    // Only lengthens. "unload|3|7|12|logo" splits into 5 fields and gets 7 empty ones, while a
    // text of 14 fields keeps them all.
    if (fields.size() < kPaddedFields)
        fields.resize(kPaddedFields);
    ParseCommand(fields, fromNetwork, station);
    return 1;
}

std::vector<std::wstring> KRTController::SplitCommandString(const std::wstring& text,
                                                            wchar_t separator) {
    return KRTCommandPayload::Split(text, separator);
}

// A word that is not in the table is ignored without a log line. The size test matters only where
// unsigned long has 64 bits. A host's station may be cut by the cast, but it is used for nothing
// except the refusal line.
void KRTController::ParseCommand(const std::vector<std::wstring>& fields, bool fromNetwork,
                                 unsigned long station) {
    // A sender whose id does not fit a station id could only be cut to another station's.
    if (fields.empty() || (fromNetwork && station > std::numeric_limits<uint32_t>::max()))
        return;
    const auto& words = Words();
    const auto found = words.find(fields.front());
    if (found != words.end())
        found->second(
            TextCommand(*this, m_pEngine, fields, fromNetwork, static_cast<uint32_t>(station)));
}
