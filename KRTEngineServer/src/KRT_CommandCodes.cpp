/*
 * Keeps one table row per command code and answers from it which queue a command goes to, whether
 * it raises the download count, how its failure is logged and what listings call it. Lookups by
 * code go through Find, and each caller has its own fallback for a code outside the table. For a
 * whole entry, QueueOf also looks at the command's text, to tell local imports from network ones.
 */
#include "KRT_CommandCodes.h"

#include <array>

namespace KRT_CommandCodes {
namespace {

// Rows carry no code of their own; their position is the code. A row inserted in the middle shifts
// all later codes, and an array size larger than the row count leaves zeroed rows at the end.
struct CodeInfo {
    const wchar_t* name; // null: the listing shows the code as unknown
    KRT_COMMAND_QUEUE queue;
    bool raisesDownloadCount;
    FailureLog failure; // how the command reports that it failed
};

// Serves both the rows without a log of their own and, in FailureLogOf, codes outside the table.
constexpr FailureLog kGeneral{500, L"ExecCmd"};

// Indexed by code. Codes 5, 6, 18, 23, 24, 26 and 29 to 33 are not named in listings.
constexpr std::array<CodeInfo, 34> kCodes{{
    {nullptr, KRT_QUEUE_NONE, false, kGeneral},
    {L"KRT_COMMAND_IMPORT", KRT_QUEUE_IMPORT, true, {101, L"Import"}},
    {L"KRT_COMMAND_LOAD", KRT_QUEUE_IMPORT, false, {102, L"Load"}},
    {L"KRT_COMMAND_LOADIMAGE", KRT_QUEUE_IMPORT, true, {102, L"Image"}},
    {L"KRT_COMMAND_PLAYLIST_LOAD", KRT_QUEUE_IMPORT, true, {102, L"LoadPL"}},
    {nullptr, KRT_QUEUE_IMPORT, false, {900, L"Playlist"}}, // KRT_COMMAND_PLAYLIST_LOADSCENE
    {nullptr, KRT_QUEUE_IMPORT, false, {900, L"Playlist"}}, // KRT_COMMAND_PLAYLIST_LOADVIDEO
    {L"KRT_COMMAND_UNLOAD", KRT_QUEUE_GENERAL, false, kGeneral},
    {L"KRT_COMMAND_TAKEIN", KRT_QUEUE_GENERAL, false, {501, L"TakeIn"}},
    {L"KRT_COMMAND_START", KRT_QUEUE_GENERAL, false, kGeneral},
    {L"KRT_COMMAND_STOP", KRT_QUEUE_GENERAL, false, kGeneral},
    {L"KRT_COMMAND_RESET", KRT_QUEUE_GENERAL, false, kGeneral},
    {L"KRT_COMMAND_CONTINUE", KRT_QUEUE_GENERAL, false, kGeneral},
    {L"KRT_COMMAND_SHOW", KRT_QUEUE_GENERAL, false, kGeneral},
    {L"KRT_COMMAND_SETREVERSE", KRT_QUEUE_GENERAL, false, kGeneral},
    {L"KRT_COMMAND_PLAYLIST_NEXT", KRT_QUEUE_GENERAL, false, kGeneral},
    {L"KRT_COMMAND_PLAYLIST_PREVIOUS", KRT_QUEUE_GENERAL, false, kGeneral},
    {L"KRT_COMMAND_SETVAR", KRT_QUEUE_GENERAL, false, kGeneral},
    {nullptr, KRT_QUEUE_GENERAL, false, kGeneral}, // KRT_COMMAND_SETVARLIST
    {L"KRT_COMMAND_SHOWTAG", KRT_QUEUE_GENERAL, false, kGeneral},
    {L"KRT_COMMAND_PLAYTOTAG", KRT_QUEUE_GENERAL, false, kGeneral},
    {L"KRT_COMMAND_PLAYTOTIME", KRT_QUEUE_GENERAL, false, kGeneral},
    {L"KRT_COMMAND_SETTAGDATA", KRT_QUEUE_GENERAL, false, kGeneral},
    {nullptr, KRT_QUEUE_GENERAL, false, kGeneral}, // KRT_COMMAND_SETDOWNLOADING
    {nullptr, KRT_QUEUE_GENERAL, false, kGeneral}, // KRT_COMMAND_SETSTREAMING
    {L"KRT_COMMAND_SETCONTROL", KRT_QUEUE_GENERAL, false, kGeneral},
    {nullptr, KRT_QUEUE_GENERAL, false, kGeneral}, // KRT_COMMAND_SETCONTROLLIST
    {L"KRT_COMMAND_SETSRVCMD", KRT_QUEUE_GENERAL, false, kGeneral},
    {L"KRT_COMMAND_PUBLISH", KRT_QUEUE_GENERAL, false, kGeneral},
    {nullptr, KRT_QUEUE_GENERAL, false, kGeneral},           // KRT_COMMAND_WAIT
    {nullptr, KRT_QUEUE_NETWORK, false, {304, L"Login"}},    // KRT_COMMAND_LOGIN
    {nullptr, KRT_QUEUE_NETWORK, false, {303, L"Register"}}, // KRT_COMMAND_REGISTER
    {nullptr, KRT_QUEUE_NETWORK, false, kGeneral},           // KRT_COMMAND_UNREGISTER
    {nullptr, KRT_QUEUE_NETWORK, false, kGeneral},           // KRT_COMMAND_SETPROFILE
}};

const CodeInfo* Find(KRT_COMMAND code) {
    const auto index = static_cast<int64_t>(code);
    // Codes 0 to 33 have a row; -1 and 34 give null. The signed 64-bit index lets both ends be
    // tested without wrapping.
    if (index < 0 || index >= static_cast<int64_t>(kCodes.size()))
        return nullptr;
    return &kCodes[static_cast<size_t>(index)];
}

} // namespace

// Never gives KRT_QUEUE_LOCAL_IMPORT, as no row holds it. KRT_CommandEntry::Parse relies on this
// overload, so a local load is still of the import kind.
KRT_COMMAND_QUEUE QueueOf(KRT_COMMAND code) {
    const CodeInfo* info = Find(code);
    return info ? info->queue : KRT_QUEUE_NONE;
}

KRT_COMMAND_QUEUE QueueOf(const KRT_CommandEntry& entry) {
    const KRT_COMMAND_QUEUE queue = QueueOf(entry.m_eCommand);
    // A playlist load stays in the import queue even when its file is local.
    if (queue != KRT_QUEUE_IMPORT || entry.m_eCommand == KRT_COMMAND_PLAYLIST_LOAD)
        return queue;
    if (entry.m_eCommand == KRT_COMMAND_LOAD || !IsNetworkSource(entry.m_strText))
        return KRT_QUEUE_LOCAL_IMPORT;
    return queue;
}

bool IsNetworkSource(const std::wstring& address) {
    // The file loader's own reading of an address (KRTPlatform::ResolvePath): only this
    // prefix is fetched; every other source is a local file or is refused at once.
    return address.rfind(L"http://", 0) == 0;
}

bool RaisesDownloadCount(KRT_COMMAND code) {
    const CodeInfo* info = Find(code);
    return info && info->raisesDownloadCount;
}

FailureLog FailureLogOf(KRT_COMMAND code) {
    const CodeInfo* info = Find(code);
    return info ? info->failure : kGeneral;
}

const wchar_t* QueueName(KRT_COMMAND_QUEUE queue) {
    switch (queue) {
    case KRT_QUEUE_IMPORT:
        return L"import";
    case KRT_QUEUE_GENERAL:
        return L"general";
    case KRT_QUEUE_NETWORK:
        return L"network";
    case KRT_QUEUE_LOCAL_IMPORT:
        return L"local import";
    // Takes in KRT_QUEUE_NONE and any value outside the enumeration.
    default:
        return L"no";
    }
}

std::wstring ListingName(KRT_COMMAND code) {
    const CodeInfo* info = Find(code);
    if (info && info->name)
        return info->name;
    // Reached for codes outside the table and for rows with a null name: code 18 gives
    // "Unknown(18)".
    return L"Unknown(" + std::to_wstring(static_cast<int32_t>(code)) + L")";
}

} // namespace KRT_CommandCodes
