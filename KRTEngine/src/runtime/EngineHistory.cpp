/*
 * Stores text records in one bounded first-in, first-out queue per history group, each with its
 * own lock, byte total and drop counter. Both push_log forms go through Push, which evicts the
 * oldest records to make room. Readers either look at the front and pop it, or take the first
 * record that suits a window. Every change to a queue must adjust m_uiBytes under the same lock,
 * since the eviction relies on that total.
 */
#include "runtime/EngineHistory.h"

#include "KRTAssert.h"
#include "KRTError.h"

#include <algorithm>

EngineHistory::_HistoryLog& EngineHistory::Group(HistoryGroup group) {
    KRT_ASSERT(static_cast<size_t>(group) < GROUP_COUNT);
    return m_groups[static_cast<size_t>(group)];
}

const EngineHistory::_HistoryLog& EngineHistory::Group(HistoryGroup group) const {
    KRT_ASSERT(static_cast<size_t>(group) < GROUP_COUNT);
    return m_groups[static_cast<size_t>(group)];
}

// A record without a window can be taken by any window through take_window_log, and
// RemoveWindowRecords leaves it in place.
void EngineHistory::push_log(HistoryGroup group, const std::wstring& text) {
    Push(group, Record{text, std::nullopt});
}

void EngineHistory::push_log(HistoryGroup group, const std::wstring& text, int window) {
    Push(group, Record{text, window});
}

// A record larger than MAX_BYTES is itself counted as dropped and the queue stays as it was, since
// evicting everything would still not make it fit.
void EngineHistory::Push(HistoryGroup group, Record record) {
    _HistoryLog& log = Group(group);
    const size_t bytes = record.Bytes();
    uint64_t dropped = 0;
    // The dropped texts are freed after the lock is released.
    std::deque<Record> gone;
    {
        KRT_LockGuard guard(log.m_lock);
        if (bytes > MAX_BYTES) {
            dropped = 1;
        } else {
            // The subtraction cannot wrap, because bytes is at most MAX_BYTES here. If the limit
            // were 100 and the new record took 30, old records would go until at most 70 bytes
            // remain.
            while (!log.m_queue.empty() &&
                   (log.m_queue.size() >= MAX_RECORDS || log.m_uiBytes > MAX_BYTES - bytes)) {
                log.m_uiBytes -= log.m_queue.front().Bytes();
                gone.push_back(std::move(log.m_queue.front()));
                log.m_queue.pop_front();
                ++dropped;
            }
            log.m_uiBytes += bytes;
            log.m_queue.push_back(std::move(record));
        }
    }
    // fetch_add returns the value before the addition, so only the first push that drops something
    // in a group sees 0 and logs. The group's lock is no longer held at this point.
    const bool firstDrop = dropped != 0 && log.m_uiDropped.fetch_add(dropped) == 0;
    KRTError* const error = firstDrop ? KRTError::getSingletonPtr() : nullptr;
    if (error) {
        error->SubmitLog(
            500, L"Engine", L"Callback history group %d is full: its oldest records are dropped.",
            static_cast<int>(group));
    }
}

void EngineHistory::pop_log(HistoryGroup group) {
    _HistoryLog& log = Group(group);
    // Declared before the guard, so it is destroyed after the guard and the text is freed outside
    // the lock.
    Record popped;
    KRT_LockGuard guard(log.m_lock);
    if (!log.m_queue.empty()) {
        popped = std::move(log.m_queue.front());
        log.m_uiBytes -= popped.Bytes();
        log.m_queue.pop_front();
    }
}

std::wstring EngineHistory::get_log_threadsafe(HistoryGroup group) const {
    const _HistoryLog& log = Group(group);
    KRT_LockGuard guard(log.m_lock);
    return log.m_queue.empty() ? std::wstring() : log.m_queue.front().m_text;
}

std::wstring EngineHistory::get_log(HistoryGroup group) const {
    return get_log_threadsafe(group);
}

// Takes the oldest record that is either addressed to this window or to none; records for other
// windows stay in their order. Finding and removing happen under one lock, so two callers cannot
// get the same record.
std::optional<std::wstring> EngineHistory::take_window_log(HistoryGroup group, int window) {
    _HistoryLog& log = Group(group);
    KRT_LockGuard guard(log.m_lock);
    const auto it = std::find_if(log.m_queue.begin(), log.m_queue.end(), [window](const Record& r) {
        return !r.m_window || *r.m_window == window;
    });
    if (it == log.m_queue.end())
        return std::nullopt;
    // Must come before the text is moved out, while the record still has the size it was counted
    // with.
    log.m_uiBytes -= it->Bytes();
    std::wstring text = std::move(it->m_text);
    log.m_queue.erase(it);
    return text;
}

bool EngineHistory::check_empty(HistoryGroup group) const {
    const _HistoryLog& log = Group(group);
    KRT_LockGuard guard(log.m_lock);
    return log.m_queue.empty();
}

size_t EngineHistory::size(HistoryGroup group) const {
    const _HistoryLog& log = Group(group);
    KRT_LockGuard guard(log.m_lock);
    return log.m_queue.size();
}

size_t EngineHistory::bytes(HistoryGroup group) const {
    const _HistoryLog& log = Group(group);
    KRT_LockGuard guard(log.m_lock);
    return log.m_uiBytes;
}

uint64_t EngineHistory::GetDroppedCount(HistoryGroup group) const {
    return Group(group).m_uiDropped.load();
}

void EngineHistory::RemoveWindowRecords(int window) {
    for (_HistoryLog& log : m_groups) {
        KRT_LockGuard guard(log.m_lock);
        // An empty m_window never equals a number, so unaddressed records are kept. The predicate
        // runs once per record, which lets it adjust the byte total as well.
        std::erase_if(log.m_queue, [&log, window](const Record& record) {
            if (record.m_window != window)
                return false;
            log.m_uiBytes -= record.Bytes();
            return true;
        });
    }
}
