#pragma once
// Log lines that a peer can have us write over and over, one per read or frame of what it
// sends (a command channel fed garbage wrote a line per read). The first line of a kind from a
// peer is written; the ones after it are counted, and the count goes out as one line at most
// once an interval. A line that comes when the interval has passed and nothing was counted
// is written as it is.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class KRTRepeatLog {
public:
    static constexpr uint32_t kDefaultIntervalMs = 1000;

    explicit KRTRepeatLog(unsigned int code, const wchar_t* module,
                          uint32_t intervalMs = kDefaultIntervalMs);
    // Writes the counts not written yet.
    ~KRTRepeatLog();
    KRTRepeatLog(const KRTRepeatLog&) = delete;
    KRTRepeatLog& operator=(const KRTRepeatLog&) = delete;

    // A line of a kind (the text it is summarised under) from a peer: written or counted.
    void Submit(const std::wstring& peer, const std::wstring& kind, const std::wstring& line);
    // Writes the peer's counts not written yet and forgets the peer (it went away).
    void Forget(const std::wstring& peer);

private:
    struct Repeats {
        uint32_t lastWritten = 0; // milliseconds, wrapping in 32 bits
        uint64_t counted = 0;     // lines since then, not written
    };
    using Key = std::pair<std::wstring, std::wstring>; // peer, kind

    void WriteCount(const Key& key, uint64_t count) const;

    const unsigned int m_uiCode;
    const wchar_t* const m_pModule;
    const uint32_t m_uiInterval;
    std::mutex m_cLock;
    std::map<Key, Repeats> m_cRepeats;
};
