#pragma once
// The per-key tables shared by the clip, command and action channels: the byte length of
// each key's block, the blocks cut from one packed block by those lengths, and the key
// times. Scene files fill them, so every table is checked against the channel's frame
// count and against the bytes really given before anything is stored.
#include "KRTError.h"
#include "anim/KRT_KeyTimeSearch.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class KRT_KeyedBlocks {
public:
    // The log code of a refused table or block ("Importing Error").
    static constexpr unsigned int kRefused = 101;

    // module names the channel kind in log lines.
    explicit KRT_KeyedBlocks(const wchar_t* module) : m_pModule(module) {}

    // Tables of count keys: lengths 0, no blocks, times 0.
    void Allocate(size_t count);

    // Replaces the length table: exactly frameCount non-negative ints whose sum fits an
    // int. Otherwise logs, keeps the old table and answers false.
    bool SetAllLength(const void* lengths, int byteLength, int frameCount);
    // 0 out of range.
    int GetLength(unsigned int index) const;
    int GetLengthElements() const { return static_cast<int>(m_vLengths.size()); }
    // The size of the packed block.
    int GetAllLength() const;

    // A block table of one empty (null) entry per length-table entry: sized by data a file
    // really held, never by a bare count.
    void AllocateBlocks();
    // Cuts a packed block of exactly GetAllLength() bytes into one block per key.
    // Otherwise logs, stores nothing and answers false.
    bool SetAllBlocks(const void* data, int byteLength);
    // Replaces one key's block and length; false (nothing stored) when the index has no
    // key or the length is negative or would overflow the total.
    bool SetBlock(unsigned int index, const void* bytes, int byteLength);
    // Drops one key's block, leaving the entry null; its length stays as the table gave it.
    void ClearBlock(unsigned int index);
    // Null for a key without a block or out of range.
    const std::string* GetBlock(unsigned int index) const;
    size_t GetBlockCount() const { return m_vBlocks.size(); }

    void SetTime(unsigned int index, const void* time);
    bool SetAllTimes(const void* data, int byteLength, int frameCount);
    const std::vector<float>& GetTimes() const { return m_vTimes; }

    // The key reached at time t (on the scale of the key times): none while the first key
    // lies after t; the last key from the last key time on; otherwise the last key at or
    // before t, scanning from key `from` and stopping at the first later key after a
    // match; the first key when the scan finds none. None without keys.
    std::optional<size_t> KeyAt(float t, size_t from = 0) const;

    // Replaces table with exactly frameCount floats; otherwise logs "what", keeps the
    // table and answers false.
    bool ReadFloatTable(std::vector<float>& table, const void* data, int byteLength, int frameCount,
                        const wchar_t* what) const;

    template <typename... Args>
    void Log(unsigned int code, const wchar_t* format, Args... args) const {
        if (KRTError* const error = KRTError::getSingletonPtr())
            error->SubmitLog(code, m_pModule, format, args...);
    }

private:
    const wchar_t* m_pModule;
    std::vector<int> m_vLengths;
    std::vector<std::optional<std::string>> m_vBlocks;
    std::vector<float> m_vTimes;
    // Settled whenever the key times change.
    KRT_KeyTimeSearch m_search;
};
