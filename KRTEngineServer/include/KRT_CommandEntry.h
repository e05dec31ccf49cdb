#pragma once
// One command of the command language, whatever its source: the page through the engine
// server, a text or JSON command pushed by a station, or a playlist that needs a scene or a
// video. The queue that holds an entry owns it until a worker has run it.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <vector>

enum KRT_COMMAND : int32_t {
    KRT_COMMAND_NONE = 0,
    KRT_COMMAND_IMPORT = 1,
    KRT_COMMAND_LOAD = 2,
    KRT_COMMAND_LOADIMAGE = 3,
    KRT_COMMAND_PLAYLIST_LOAD = 4,
    KRT_COMMAND_PLAYLIST_LOADSCENE = 5,
    KRT_COMMAND_PLAYLIST_LOADVIDEO = 6,
    KRT_COMMAND_UNLOAD = 7,
    KRT_COMMAND_TAKEIN = 8,
    KRT_COMMAND_START = 9,
    KRT_COMMAND_STOP = 10,
    KRT_COMMAND_RESET = 11,
    KRT_COMMAND_CONTINUE = 12,
    KRT_COMMAND_SHOW = 13,
    KRT_COMMAND_SETREVERSE = 14,
    KRT_COMMAND_PLAYLIST_NEXT = 15,
    KRT_COMMAND_PLAYLIST_PREVIOUS = 16,
    KRT_COMMAND_SETVAR = 17,
    KRT_COMMAND_SETVARLIST = 18,
    KRT_COMMAND_SHOWTAG = 19,
    KRT_COMMAND_PLAYTOTAG = 20,
    KRT_COMMAND_PLAYTOTIME = 21,
    KRT_COMMAND_SETTAGDATA = 22,
    KRT_COMMAND_SETDOWNLOADING = 23,
    KRT_COMMAND_SETSTREAMING = 24,
    KRT_COMMAND_SETCONTROL = 25,
    KRT_COMMAND_SETCONTROLLIST = 26,
    KRT_COMMAND_SETSRVCMD = 27,
    KRT_COMMAND_PUBLISH = 28,
    KRT_COMMAND_WAIT = 29,
    KRT_COMMAND_LOGIN = 30,
    KRT_COMMAND_REGISTER = 31,
    KRT_COMMAND_UNREGISTER = 32,
    KRT_COMMAND_SETPROFILE = 33,
};

// What an entry is aimed at; kinds 1 and 6 also name the queue.
enum KRT_CMD_KIND : int32_t {
    KRT_CMD_KIND_NONE = 0,
    KRT_CMD_KIND_IMPORT = 1,
    KRT_CMD_KIND_GENERAL = 2,
    KRT_CMD_KIND_SCL = 3,      // the object on a station, channel and layer
    KRT_CMD_KIND_INSTANCE = 4, // a scene instance by playable-object id
    KRT_CMD_KIND_PLAYABLE = 5, // a playable object as a whole
    KRT_CMD_KIND_NETWORK = 6,
};

struct KeyValPair {
    std::wstring m_strKey;
    std::wstring m_strValue;

    bool operator==(const KeyValPair&) const = default;
};

struct KRT_CommandEntry {
    KRT_COMMAND m_eCommand = KRT_COMMAND_NONE;
    KRT_CMD_KIND m_eKind = KRT_CMD_KIND_NONE;
    std::wstring m_strText;  // file or address, director, progress object, profile, channel list
    std::wstring m_strText2; // tag, image name, in/out object, device capabilities
    std::wstring m_strText3; // "$" payload, tag data, server command, publish data, number object
    uint32_t m_uiTick = 0;   // number within its pipe, drawn when the entry is queued
    uint32_t m_uiWaitMs = 0; // KRT_COMMAND_WAIT only
    uint32_t m_ulStationID = 0;
    uint32_t m_ulChannelID = 0;
    uint32_t m_ulPipeID = 0;
    float m_fValue = 0.0f; // seconds, or a playlist's preload time
    uint32_t m_uiLayer = 0;
    int32_t m_iWindow = 0;
    uint32_t m_ulInstanceID = 0;
    uint32_t m_ulSceneID = 0; // scene id, location id, or a playlist track
    bool m_bFlag = false;     // reverse, override preload, default indicator, login again
    std::vector<KeyValPair> m_vecKeyValues;
    uint32_t m_ulOwnerID = 0; // the playlist that asked for a scene or video load
    // Which numbering of its pipe the tick belongs to: a clear starts a new one, and an
    // entry numbered before it is deleted without running (its tick means nothing now).
    uint32_t m_uiClearCount = 0;
    // When it was numbered (queued), on the scheduler's clock: how long it has waited.
    uint32_t m_uiQueuedAt = 0;

    // Fills this (new) entry from one JSON command record: false, leaving the entry
    // half-filled, when the record is refused (a name not in the table, a required member
    // missing or not a JSON string, a "Data" pair that is no object with "Key" and "Value").
    // From the network the record speaks for the sending station only: its station becomes
    // station, its pipe that station's own pipe, and its instance id is formed from station.
    bool Parse(const nlohmann::json& object, bool fromNetwork, unsigned long station);
};
