/*
 * Keeps a byte length, an optional byte block and a time for each key. The bulk setters check
 * their input, build the new table aside and move it in only on success, so a refused call leaves
 * the old table as it was. Lengths have to be set before SetAllBlocks(), which cuts the packed
 * data by them. Changes to the times are followed by a rebuild of m_search, which KeyAt() uses for
 * times between the first and last key.
 */
#include "anim/KRT_KeyedBlocks.h"

#include <climits>
#include <cstring>

namespace {

// Whether byteLength holds exactly count 4-byte entries; counts in 64 bits.
bool HoldsEntries(const void* data, int byteLength, int count) {
    // Negative values must go before the unsigned casts. The 64-bit product matters for large
    // counts: 1073741825 entries would wrap to 4 bytes in 32 bits.
    if (byteLength < 0 || count < 0)
        return false;
    if (static_cast<uint64_t>(byteLength) != static_cast<uint64_t>(count) * 4u)
        return false;
    // An empty table may come with a null pointer.
    return byteLength == 0 || data != nullptr;
}

} // namespace

void KRT_KeyedBlocks::Allocate(size_t count) {
    m_vLengths.assign(count, 0);
    m_vBlocks.assign(count, std::nullopt);
    m_vTimes.assign(count, 0.0f);
    m_search.Rebuild(m_vTimes.data(), m_vTimes.size());
}

bool KRT_KeyedBlocks::SetAllLength(const void* lengths, int byteLength, int frameCount) {
    if (!HoldsEntries(lengths, byteLength, frameCount)) {
        Log(KRT_KeyedBlocks::kRefused, L"Length table of %d bytes refused: %d keys expected",
            byteLength, frameCount);
        return false;
    }
    std::vector<int> table(static_cast<size_t>(frameCount));
    if (!table.empty())
        std::memcpy(table.data(), lengths, table.size() * sizeof(int));
    // Summed in 64 bits: two lengths of 2000000000 give 4000000000, which is refused instead of
    // wrapping.
    int64_t total = 0;
    for (int length : table) {
        total += length;
        if (length < 0) {
            Log(KRT_KeyedBlocks::kRefused, L"Length table refused: negative length %d", length);
            return false;
        }
        if (total > INT_MAX) {
            Log(KRT_KeyedBlocks::kRefused, L"Length table refused: more than %d bytes in all",
                INT_MAX);
            return false;
        }
    }
    // Only the lengths change here. The blocks keep their old count until AllocateBlocks() or
    // SetAllBlocks() runs.
    m_vLengths = std::move(table);
    return true;
}

int KRT_KeyedBlocks::GetLength(unsigned int index) const {
    return index < m_vLengths.size() ? m_vLengths[index] : 0;
}

int KRT_KeyedBlocks::GetAllLength() const {
    int64_t total = 0;
    for (int length : m_vLengths)
        total += length;
    // Every change of the table keeps the total within an int.
    return static_cast<int>(total);
}

// Sizes the blocks to the length table and drops their content. A key without a block is distinct
// from a key whose block is empty.
void KRT_KeyedBlocks::AllocateBlocks() {
    m_vBlocks.assign(m_vLengths.size(), std::nullopt);
}

bool KRT_KeyedBlocks::SetAllBlocks(const void* data, int byteLength) {
    const int64_t expected = GetAllLength();
    if (byteLength < 0 || byteLength != expected) {
        Log(KRT_KeyedBlocks::kRefused,
            L"Packed block of %d bytes refused: the lengths name %d bytes", byteLength,
            static_cast<int>(expected));
        return false;
    }
    if (byteLength > 0 && data == nullptr) {
        Log(KRT_KeyedBlocks::kRefused, L"Packed block of %d bytes refused: no data", byteLength);
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    std::vector<std::optional<std::string>> blocks;
    blocks.reserve(m_vLengths.size());
    // Blocks lie back to back in key order: lengths 3, 0 and 2 need exactly 5 bytes and start at
    // offsets 0, 3 and 3. The middle key gets an empty block, not a missing one.
    size_t offset = 0;
    for (int length : m_vLengths) {
        blocks.emplace_back(std::string(bytes + offset, static_cast<size_t>(length)));
        offset += static_cast<size_t>(length);
    }
    m_vBlocks = std::move(blocks);
    return true;
}

bool KRT_KeyedBlocks::SetBlock(unsigned int index, const void* bytes, int byteLength) {
    if (index >= m_vBlocks.size() || index >= m_vLengths.size())
        return false;
    // The new total is the old one less this key's old length plus the new length. Keeping it
    // within INT_MAX is what lets GetAllLength() narrow its sum.
    if (byteLength < 0 || (byteLength > 0 && bytes == nullptr) ||
        static_cast<int64_t>(GetAllLength()) - m_vLengths[index] + byteLength > INT_MAX) {
        Log(KRT_KeyedBlocks::kRefused, L"Block of %d bytes for key %u refused", byteLength, index);
        return false;
    }
    const auto* begin = static_cast<const char*>(bytes);
    m_vBlocks[index] = std::string(begin, begin + byteLength);
    m_vLengths[index] = byteLength;
    return true;
}

// The key's length stays in the table, so GetAllLength() still counts it.
void KRT_KeyedBlocks::ClearBlock(unsigned int index) {
    if (index < m_vBlocks.size())
        m_vBlocks[index].reset();
}

// The pointer refers into m_vBlocks, so replacing or clearing the block, or reallocating the
// table, invalidates it.
const std::string* KRT_KeyedBlocks::GetBlock(unsigned int index) const {
    if (index >= m_vBlocks.size() || !m_vBlocks[index])
        return nullptr;
    return &*m_vBlocks[index];
}

void KRT_KeyedBlocks::SetTime(unsigned int index, const void* time) {
    if (time && index < m_vTimes.size()) {
        std::memcpy(&m_vTimes[index], time, sizeof(float));
        m_search.Rebuild(m_vTimes.data(), m_vTimes.size());
    }
}

bool KRT_KeyedBlocks::SetAllTimes(const void* data, int byteLength, int frameCount) {
    const bool read = ReadFloatTable(m_vTimes, data, byteLength, frameCount, L"Key times");
    // A successful read replaces the table's storage, so the search is rebuilt from the new data.
    m_search.Rebuild(m_vTimes.data(), m_vTimes.size());
    return read;
}

bool KRT_KeyedBlocks::ReadFloatTable(std::vector<float>& table, const void* data, int byteLength,
                                     int frameCount, const wchar_t* what) const {
    if (!HoldsEntries(data, byteLength, frameCount)) {
        Log(KRT_KeyedBlocks::kRefused, L"%s of %d bytes refused: %d keys expected", what,
            byteLength, frameCount);
        return false;
    }
    std::vector<float> copy(static_cast<size_t>(frameCount));
    if (!copy.empty())
        std::memcpy(copy.data(), data, copy.size() * sizeof(float));
    table = std::move(copy);
    return true;
}

// No key is returned while t lies before the first time. With times 0, 1 and 2, t = -1 gives none
// and t = 2.5 gives key 2.
std::optional<size_t> KRT_KeyedBlocks::KeyAt(float t, size_t from) const {
    if (m_vTimes.empty() || m_vTimes.front() > t)
        return std::nullopt;
    const size_t last = m_vTimes.size() - 1;
    if (t >= m_vTimes[last])
        return last;
    return m_search.LastOfFirstRun(m_vTimes.data(), m_vTimes.size(), 0.0f, t, from).value_or(0);
}
