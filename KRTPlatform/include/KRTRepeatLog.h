#pragma once
// Log lines that a peer can have us write over and over, one per read or frame of what it
// sends (a command channel fed garbage wrote a line per read). The first line of a kind from a
// peer is written; the ones after it are counted, and the count goes out as one line at most
// once an interval. A line that comes when the interval has passed and nothing was counted
// is written as it is.
//
// The peers and kinds it follows are bounded: past kMaxFollowed a new one first writes out
// every count not written yet and starts afresh, so a peer that makes up peers or kinds by
// the thousand costs lines, never memory.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

class KRTRepeatLog {
public:
    static constexpr uint32_t kDefaultIntervalMs = 1000;
    static constexpr size_t kMaxFollowed = 1024;

    explicit KRTRepeatLog(unsigned int code, const wchar_t* module,
                          uint32_t intervalMs = kDefaultIntervalMs);
    // Writes the counts not written yet.
    ~KRTRepeatLog();
    KRTRepeatLog(const KRTRepeatLog&) = delete;
    KRTRepeatLog& operator=(const KRTRepeatLog&) = delete;

    // A line of a kind (the text it is summarised under) from a peer: written or counted.
    void Submit(const std::wstring& peer, const std::wstring& kind, const std::wstring& line);
    // The same with the log code and module of this kind (its counts carry those of its first
    // line); the ones given at construction serve the other Submit.
    void Submit(unsigned int code, const wchar_t* module, const std::wstring& peer,
                const std::wstring& kind, const std::wstring& line);
    // Writes the peer's counts not written yet and forgets the peer (it went away).
    void Forget(const std::wstring& peer);

private:
    struct Repeats {
        uint32_t lastWritten = 0; // milliseconds, wrapping in 32 bits
        uint64_t counted = 0;     // lines since then, not written
        unsigned int code = 0;
        const wchar_t* module = nullptr;
    };
    using Key = std::pair<std::wstring, std::wstring>; // peer, kind

    void WriteCount(const Key& key, const Repeats& repeats, uint64_t count) const;
    // Writes every count not written yet; under m_cLock, or once no other thread reaches it.
    void WriteCounts() const;

    const unsigned int m_uiCode;
    const wchar_t* const m_pModule;
    const uint32_t m_uiInterval;
    std::mutex m_cLock;
    std::map<Key, Repeats> m_cRepeats;
};
