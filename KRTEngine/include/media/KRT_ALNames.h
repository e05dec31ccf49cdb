#pragma once
// The OpenAL names of one media record: one source and the buffers queued on it. Made by
// the record's load, deleted once (by a reload or with the record).
#include <atomic>
#include <cstdint>
#include <vector>

class KRT_ALNames {
public:
    KRT_ALNames() = default;
    ~KRT_ALNames() { Release(); }
    KRT_ALNames(const KRT_ALNames&) = delete;
    KRT_ALNames& operator=(const KRT_ALNames&) = delete;

    // Deletes what is held, then makes count buffers and one source. False when OpenAL
    // refused (logged); what it did make is held and deleted later.
    bool Generate(int count);
    // Deletes the source and the buffers; nothing when none are held.
    void Release();

    // 0 while no source is held; no source of OpenAL has that name.
    uint32_t Source() const { return m_uiSource.load(); }
    const std::vector<uint32_t>& Buffers() const { return m_buffers; }
    int Count() const { return static_cast<int>(m_buffers.size()); }
    bool empty() const { return m_buffers.empty() && Source() == 0; }

private:
    std::atomic<uint32_t> m_uiSource{0};
    std::vector<uint32_t> m_buffers;
};
