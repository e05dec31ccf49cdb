// A JSON command record as one command entry. Every number of a record is a JSON string
// holding its decimal text; a member of another JSON type counts as missing.
#include "KRT_CommandEntry.h"

#include "JsonElement.h"
#include "KRTController.h"
#include "KRTStrings.h"
#include "KRT_CommandCodes.h"
#include "output/KRT_IdGenerator.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using KRTPlatform::extractJsonElement;
using Json = nlohmann::json;

// Reads one member of a record into its field of the entry; false when it is missing.
using Reader = bool (*)(KRT_CommandEntry&, const std::wstring& key, const Json& record);

template <uint32_t KRT_CommandEntry::*Field>
bool ReadNumber(KRT_CommandEntry& entry, const std::wstring& key, const Json& record) {
    unsigned int value = 0;
    if (!extractJsonElement(value, key, record))
        return false;
    entry.*Field = value;
    return true;
}

template <std::wstring KRT_CommandEntry::*Field>
bool ReadText(KRT_CommandEntry& entry, const std::wstring& key, const Json& record) {
    return extractJsonElement(entry.*Field, key, record);
}

bool ReadTime(KRT_CommandEntry& entry, const std::wstring& key, const Json& record) {
    return extractJsonElement(entry.m_fValue, key, record);
}

bool ReadReverse(KRT_CommandEntry& entry, const std::wstring& key, const Json& record) {
    return extractJsonElement(entry.m_bFlag, key, record);
}

// A wait counts whole seconds: 1.9 s holds the pipe for 1000 ms. Below one second (also
// negative, or no number) it is 0; beyond what 32 bits of milliseconds hold, the longest.
uint32_t WholeSecondsAsMilliseconds(double seconds) {
    constexpr double kLongest = 4294967.0; // whole seconds that fit as milliseconds
    if (!(seconds >= 1.0))
        return 0;
    if (seconds >= kLongest + 1.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(std::floor(seconds)) * 1000u;
}

bool ReadWait(KRT_CommandEntry& entry, const std::wstring& key, const Json& record) {
    std::wstring text;
    if (!extractJsonElement(text, key, record))
        return false;
    entry.m_uiWaitMs = WholeSecondsAsMilliseconds(KRTPlatform::StringToType<double>(text));
    return true;
}

// An array of objects with the texts "Key" and "Value"; one element that is not such an
// object refuses the whole record.
bool ReadPairs(KRT_CommandEntry& entry, const std::wstring& key, const Json& record) {
    Json::array_t list;
    if (!extractJsonElement(list, key, record))
        return false;
    std::vector<KeyValPair> pairs;
    pairs.reserve(list.size());
    for (const Json& element : list) {
        KeyValPair pair;
        if (!extractJsonElement(pair.m_strKey, L"Key", element) ||
            !extractJsonElement(pair.m_strValue, L"Value", element))
            return false;
        pairs.push_back(std::move(pair));
    }
    entry.m_vecKeyValues = std::move(pairs);
    return true;
}

struct Member {
    const wchar_t* key;
    Reader read;
    bool optional = false;
};

const Member kStationID{L"StationID", &ReadNumber<&KRT_CommandEntry::m_ulStationID>};
const Member kChannelID{L"ChannelID", &ReadNumber<&KRT_CommandEntry::m_ulChannelID>};
const Member kLayer{L"Layer", &ReadNumber<&KRT_CommandEntry::m_uiLayer>};
const Member kSceneID{L"SceneID", &ReadNumber<&KRT_CommandEntry::m_ulSceneID>};
const Member kPlaylistID{L"PlaylistID", &ReadNumber<&KRT_CommandEntry::m_ulSceneID>};
const Member kTrackID{L"TrackID", &ReadNumber<&KRT_CommandEntry::m_ulSceneID>};
const Member kDirector{L"Director", &ReadText<&KRT_CommandEntry::m_strText>};
const Member kFile{L"File", &ReadText<&KRT_CommandEntry::m_strText>};
const Member kImageName{L"Name", &ReadText<&KRT_CommandEntry::m_strText2>};
const Member kTag{L"Tag", &ReadText<&KRT_CommandEntry::m_strText2>};
const Member kProgress{L"Progress", &ReadText<&KRT_CommandEntry::m_strText>};
const Member kInOut{L"InOut", &ReadText<&KRT_CommandEntry::m_strText2>};
const Member kNumber{L"Number", &ReadText<&KRT_CommandEntry::m_strText3>};
const Member kDataText{L"Data", &ReadText<&KRT_CommandEntry::m_strText3>};
const Member kOptionalDataText{L"Data", &ReadText<&KRT_CommandEntry::m_strText3>, true};
const Member kDataPairs{L"Data", &ReadPairs};
const Member kTime{L"Time", &ReadTime};
const Member kReverse{L"Reverse", &ReadReverse};
const Member kWaitTime{L"Time", &ReadWait};

// What a command name stands for: its code, the members it needs in order, and whether the
// entry aims at a playable object whose id is formed from station, scene and "Ext".
struct RecordShape {
    KRT_COMMAND code;
    std::vector<Member> members;
    bool formsInstance = false;
};

using ShapeTable = std::unordered_map<std::wstring, RecordShape>;

// Built once, on the first record; a function-local static is safe when two threads parse
// at once.
const ShapeTable& Shapes() {
    static const ShapeTable table = [] {
        const std::vector<Member> scl{kStationID, kChannelID, kLayer};
        const std::vector<Member> director{kStationID, kChannelID, kLayer, kDirector};
        const auto with = [](std::vector<Member> members, std::initializer_list<Member> more) {
            members.insert(members.end(), more);
            return members;
        };
        return ShapeTable{
            {L"Import", {KRT_COMMAND_IMPORT, {kStationID, kFile, kSceneID}}},
            {L"Load", {KRT_COMMAND_LOAD, {kStationID, kSceneID}, true}},
            {L"LoadImage", {KRT_COMMAND_LOADIMAGE, {kStationID, kFile, kImageName}}},
            {L"LoadPlaylist", {KRT_COMMAND_PLAYLIST_LOAD, {kStationID, kFile, kPlaylistID}, true}},
            {L"Unload", {KRT_COMMAND_UNLOAD, {kStationID, kSceneID}, true}},
            {L"TakeIn", {KRT_COMMAND_TAKEIN, with(scl, {kSceneID}), true}},
            {L"Start", {KRT_COMMAND_START, director}},
            {L"Stop", {KRT_COMMAND_STOP, director}},
            {L"Reset", {KRT_COMMAND_RESET, director}},
            {L"Continue", {KRT_COMMAND_CONTINUE, director}},
            {L"Show", {KRT_COMMAND_SHOW, with(director, {kTime})}},
            {L"SetReverse", {KRT_COMMAND_SETREVERSE, with(director, {kReverse})}},
            {L"PlaylistNext", {KRT_COMMAND_PLAYLIST_NEXT, with(scl, {kTrackID})}},
            {L"PlaylistPrev", {KRT_COMMAND_PLAYLIST_PREVIOUS, with(scl, {kTrackID})}},
            {L"SetVariable", {KRT_COMMAND_SETVARLIST, {kStationID, kChannelID, kDataPairs}}},
            {L"ShowTag", {KRT_COMMAND_SHOWTAG, with(director, {kTag})}},
            {L"PlayToTag", {KRT_COMMAND_PLAYTOTAG, with(director, {kTag})}},
            {L"PlayToTime", {KRT_COMMAND_PLAYTOTIME, with(director, {kTime})}},
            {L"SetTagData", {KRT_COMMAND_SETTAGDATA, with(director, {kTag, kDataText})}},
            {L"SetDownloading",
             {KRT_COMMAND_SETDOWNLOADING, {kStationID, kProgress, kInOut, kNumber, kSceneID}, true}},
            {L"SetStreaming",
             {KRT_COMMAND_SETSTREAMING, {kStationID, kProgress, kInOut, kSceneID}, true}},
            {L"SetControlChannel", {KRT_COMMAND_SETCONTROLLIST, with(scl, {kDataPairs})}},
            {L"SrvCmd", {KRT_COMMAND_SETSRVCMD, {kStationID, kChannelID, kDataText}}},
            {L"Publish", {KRT_COMMAND_PUBLISH, with(scl, {kOptionalDataText, kFile})}},
            {L"Wait", {KRT_COMMAND_WAIT, {kWaitTime}}},
        };
    }();
    return table;
}

} // namespace

bool KRT_CommandEntry::Parse(const nlohmann::json& object, bool fromNetwork,
                             unsigned long station) {
    std::wstring name;
    if (!extractJsonElement(name, L"Command", object))
        return false;
    const ShapeTable& shapes = Shapes();
    const auto shape = shapes.find(name);
    if (shape == shapes.end())
        return false;
    m_eCommand = shape->second.code;
    m_eKind = KRT_CommandCodes::QueueOf(m_eCommand) == KRT_QUEUE_IMPORT ? KRT_CMD_KIND_IMPORT
                                                                         : KRT_CMD_KIND_SCL;
    if (!extractJsonElement(m_ulPipeID, L"PipeID", object))
        return false;
    std::wstring instanceName;
    extractJsonElement(instanceName, L"Ext", object);
    for (const Member& member : shape->second.members)
        if (!member.read(*this, member.key, object) && !member.optional)
            return false;
    if (fromNetwork) {
        // A station's pipes and objects are its own: what it names is read in its terms,
        // so it can neither hold another station's pipe nor reach its objects.
        m_ulStationID = static_cast<uint32_t>(station);
        m_ulPipeID = KRTController::NetworkPipe(m_ulStationID, m_ulPipeID);
    }
    if (shape->second.formsInstance)
        m_ulInstanceID =
            KRT_IdGenerator::GeneratePlayableObjectID(m_ulStationID, m_ulSceneID, instanceName);
    return true;
}
