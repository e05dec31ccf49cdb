#pragma once
// The engine's callback history: nine first-in first-out groups of callback records that the
// host polls, each under its own lock. Producers run on any thread.
//
// A record may name the window it was made for; when that window goes, its records leave
// every group (RemoveWindowRecords), so that a later reader is never handed a record meant
// for a window that no longer polls. Each group holds at most MAX_RECORDS records and
// MAX_BYTES bytes (a record counts 4 bytes a character plus RECORD_BYTES): a push into a
// full group drops its oldest records until the new one fits; a record larger than a whole
// group is itself dropped (producers cut their texts, so none comes near). Drops are counted,
// and the first drop of a group is logged once (outside the group's lock).
#include "KRT_Lock.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

class EngineHistory {
public:
    enum HistoryGroup : int {
        HISTORY_VARIABLE = 0,
        HISTORY_JSCRIPT_CALL_BY_LUA = 1,
        HISTORY_LAST_ERROR = 2,
        HISTORY_CALLBACK_INTERACTIVITY_OBJECT = 3,
        HISTORY_SERVER_COMMAND = 4,
        HISTORY_PUBLISH = 5,
        HISTORY_DECODER_METADATA = 6,
        HISTORY_TIMELINE = 7,
        HISTORY_VIDEO_STATUS = 8,
    };
    static constexpr size_t GROUP_COUNT = 9;
    static constexpr size_t MAX_RECORDS = 1024;
    static constexpr size_t MAX_BYTES = size_t{8} << 20;
    static constexpr size_t RECORD_BYTES = 64;

    EngineHistory() = default;
    EngineHistory(const EngineHistory&) = delete;
    EngineHistory& operator=(const EngineHistory&) = delete;

    // Appends the text; the record names no window.
    void push_log(HistoryGroup group, const std::wstring& text);
    // Appends a record made for the window with that parent handle.
    void push_log(HistoryGroup group, const std::wstring& text, int window);
    // Removes the front; nothing when the group is empty.
    void pop_log(HistoryGroup group);
    // A copy of the front, or the empty string.
    std::wstring get_log_threadsafe(HistoryGroup group) const;
    // The same: producers may push while the front is read, so it is read under the lock too.
    std::wstring get_log(HistoryGroup group) const;
    bool check_empty(HistoryGroup group) const;
    // Removes and gives the oldest record made for the window with that parent handle (or
    // for no window): a host polling per window pairs each window's events with its own
    // records. Nothing when there is none.
    std::optional<std::wstring> take_window_log(HistoryGroup group, int window);
    size_t size(HistoryGroup group) const;
    // What the group's records count against MAX_BYTES.
    size_t bytes(HistoryGroup group) const;

    // Records dropped from the group because it was full.
    uint64_t GetDroppedCount(HistoryGroup group) const;
    // Removes every record made for the window with that parent handle.
    void RemoveWindowRecords(int window);

private:
    struct Record {
        std::wstring m_text;
        std::optional<int> m_window;

        size_t Bytes() const { return m_text.size() * sizeof(wchar_t) + RECORD_BYTES; }
    };
    struct _HistoryLog {
        mutable KRT_Lock m_lock;
        std::deque<Record> m_queue;
        size_t m_uiBytes = 0; // of the records in m_queue, under m_lock
        std::atomic<uint64_t> m_uiDropped{0};
    };

    void Push(HistoryGroup group, Record record);
    _HistoryLog& Group(HistoryGroup group);
    const _HistoryLog& Group(HistoryGroup group) const;

    std::array<_HistoryLog, GROUP_COUNT> m_groups;
};
