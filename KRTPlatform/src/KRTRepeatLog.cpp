#include "KRTRepeatLog.h"

#include "KRTError.h"
#include "KRTPlatform.h"

KRTRepeatLog::KRTRepeatLog(unsigned int code, const wchar_t* module, uint32_t intervalMs)
    : m_uiCode(code), m_pModule(module), m_uiInterval(intervalMs) {}

KRTRepeatLog::~KRTRepeatLog() {
    for (const auto& [key, repeats] : m_cRepeats)
        if (repeats.counted != 0)
            WriteCount(key, repeats.counted);
}

void KRTRepeatLog::Submit(const std::wstring& peer, const std::wstring& kind,
                          const std::wstring& line) {
    const uint32_t now = KRTPlatform::GetTimeSnapshot();
    const std::lock_guard guard(m_cLock);
    Key key(peer, kind);
    const auto found = m_cRepeats.find(key);
    if (found == m_cRepeats.end()) {
        m_cRepeats.emplace(std::move(key), Repeats{now, 0});
        KrtLog(m_uiCode, m_pModule, L"%s", line.c_str());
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
        KrtLog(m_uiCode, m_pModule, L"%s", line.c_str());
        return;
    }
    WriteCount(found->first, repeats.counted + 1);
    repeats.counted = 0;
}

void KRTRepeatLog::Forget(const std::wstring& peer) {
    const std::lock_guard guard(m_cLock);
    for (auto at = m_cRepeats.lower_bound(Key(peer, std::wstring()));
         at != m_cRepeats.end() && at->first.first == peer;) {
        if (at->second.counted != 0)
            WriteCount(at->first, at->second.counted);
        at = m_cRepeats.erase(at);
    }
}

void KRTRepeatLog::WriteCount(const Key& key, uint64_t count) const {
    KrtLog(m_uiCode, m_pModule, L"%s [%llu more from %s]", key.second.c_str(),
           static_cast<unsigned long long>(count), key.first.c_str());
}
