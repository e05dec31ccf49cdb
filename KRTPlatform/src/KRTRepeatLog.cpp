/*
 * Thins out repeated log lines, following each pair of peer and kind on its own. The first line of
 * a pair is written at once; those that follow within the interval are only counted. The next line
 * after the interval is written itself if nothing was counted, and otherwise goes into a summary.
 * Counts still open are written when a peer is forgotten, the table is full or the object ends.
 */
#include "KRTRepeatLog.h"

#include "KRTError.h"
#include "KRTPlatform.h"

KRTRepeatLog::KRTRepeatLog(unsigned int code, const wchar_t* module, uint32_t intervalMs)
    : m_uiCode(code), m_pModule(module), m_uiInterval(intervalMs) {}

KRTRepeatLog::~KRTRepeatLog() {
    WriteCounts();
}

void KRTRepeatLog::Submit(const std::wstring& peer, const std::wstring& kind,
                          const std::wstring& line) {
    Submit(m_uiCode, m_pModule, peer, kind, line);
}

void KRTRepeatLog::Submit(unsigned int code, const wchar_t* module, const std::wstring& peer,
                          const std::wstring& kind, const std::wstring& line) {
    const uint32_t now = KRTPlatform::GetTimeSnapshot();
    const std::lock_guard guard(m_cLock);
    Key key(peer, kind);
    const auto found = m_cRepeats.find(key);
    if (found == m_cRepeats.end()) {
        // A full table is emptied as a whole, so every pair starts again with a line written at
        // once.
        if (m_cRepeats.size() >= kMaxFollowed) {
            WriteCounts();
            m_cRepeats.clear();
        }
        m_cRepeats.emplace(std::move(key), Repeats{now, 0, code, module});
        KrtLog(code, module, L"%s", line.c_str());
        return;
    }
    Repeats& repeats = found->second;
    // 32-bit difference: right across the wrap of the millisecond counter.
    const bool due = static_cast<uint32_t>(now - repeats.lastWritten) >= m_uiInterval;
    if (!due) {
        ++repeats.counted;
        return;
    }
    repeats.lastWritten = now;
    if (repeats.counted == 0) {
        KrtLog(repeats.code, repeats.module, L"%s", line.c_str());
        return;
    }
    // The current line is part of the count, hence the + 1. With an interval of 1000 ms and lines
    // at 0, 300, 600 and 1200, the last one writes "3 more".
    WriteCount(found->first, repeats, repeats.counted + 1);
    repeats.counted = 0;
}

void KRTRepeatLog::Forget(const std::wstring& peer) {
    const std::lock_guard guard(m_cLock);
    // Keys sort by peer first and the empty kind sorts lowest, so the search lands on the peer's
    // first entry and its others follow directly.
    for (auto at = m_cRepeats.lower_bound(Key(peer, std::wstring()));
         at != m_cRepeats.end() && at->first.first == peer;) {
        if (at->second.counted != 0)
            WriteCount(at->first, at->second, at->second.counted);
        at = m_cRepeats.erase(at);
    }
}

void KRTRepeatLog::WriteCount(const Key& key, const Repeats& repeats, uint64_t count) const {
    KrtLog(repeats.code, repeats.module, L"%s [%llu more from %s]", key.second.c_str(),
           static_cast<unsigned long long>(count), key.first.c_str());
}

// Takes no lock and resets no count: Submit calls it with m_cLock held and clears the table right
// after, since a second call would write the same counts again.
void KRTRepeatLog::WriteCounts() const {
    for (const auto& [key, repeats] : m_cRepeats)
        if (repeats.counted != 0)
            WriteCount(key, repeats, repeats.counted);
}
