/*
 * Keeps the free parts of an address range in two indexes that must stay in step: m_blocks orders
 * them by offset to find neighbours, m_bySize by length to find a fit. SetSize sets the range,
 * FindBestSpace proposes an offset, MarkDataBlock takes it and InsertFreeBlock gives it back. Free
 * blocks that touch are merged, and m_uiFreeTotal follows the sum of their lengths.
 */
#include "import/MemMappedSpaceTable.h"

#include "KRTAssert.h"

#include <cstdlib>

MemMappedSpaceTable::MemMappedSpaceTable() {
    AddBlock(0, 0);
}

void MemMappedSpaceTable::AddBlock(uint32_t offset, uint32_t length) {
    m_blocks.emplace(offset, length);
    m_bySize.emplace(length, offset);
}

void MemMappedSpaceTable::RemoveBlock(BlockMap::iterator block) {
    // Goes first, since erasing from m_blocks invalidates the iterator that supplies both values.
    m_bySize.erase({block->second, block->first});
    m_blocks.erase(block);
}

void MemMappedSpaceTable::Clear() {
    m_blocks.clear();
    m_bySize.clear();
    AddBlock(0, m_uiTotalSize);
    m_uiFreeTotal = m_uiTotalSize;
}

void MemMappedSpaceTable::SetSize(uint32_t size) {
    const uint32_t old = m_uiTotalSize;
    if (size > old) {
        // Raised before the insert, because InsertFreeBlock asserts that the block ends within the
        // total.
        m_uiTotalSize = size;
        InsertFreeBlock(old, size - old);
        return;
    }
    m_uiTotalSize = size;
    // Drop what lies past the new end.
    for (auto block = m_blocks.lower_bound(size); block != m_blocks.end();) {
        m_uiFreeTotal -= block->second;
        auto next = std::next(block);
        RemoveBlock(block);
        block = next;
    }
    if (m_blocks.empty())
        return;
    auto last = std::prev(m_blocks.end());
    const uint64_t end = uint64_t{last->first} + last->second;
    if (end > size) {
        const uint32_t offset = last->first;
        // With a last block {40, 60} and a new size of 70, 30 units stay and 30 leave the free
        // total.
        const uint32_t kept = size - offset;
        m_uiFreeTotal -= last->second - kept;
        RemoveBlock(last);
        if (kept > 0)
            AddBlock(offset, kept);
    }
}

// Freeing {20, 30} between {0, 20} and {50, 50} joins all three into {0, 100}, while the free
// total grows by just 30.
void MemMappedSpaceTable::InsertFreeBlock(uint32_t offset, uint32_t length) {
    if (length == 0)
        return;
    uint64_t start = offset;
    // Summed in 64 bits, since a 32-bit sum could wrap and pass the assert.
    uint64_t end = uint64_t{offset} + length;
    KRT_ASSERT(end <= m_uiTotalSize);

    // The empty block of a new table is no free space to merge with.
    if (auto empty = m_blocks.find(offset); empty != m_blocks.end() && empty->second == 0)
        RemoveBlock(empty);
    auto next = m_blocks.lower_bound(offset);
    if (next != m_blocks.end()) {
        KRT_ASSERT(next->first >= end); // a free range is never freed twice
        if (next->first == end) {
            end += next->second;
            auto after = std::next(next);
            RemoveBlock(next);
            next = after;
        }
    }
    if (next != m_blocks.begin()) {
        auto previous = std::prev(next);
        const uint64_t previousEnd = uint64_t{previous->first} + previous->second;
        KRT_ASSERT(previousEnd <= start);
        if (previousEnd == start) {
            start = previous->first;
            RemoveBlock(previous);
        }
    }
    AddBlock(static_cast<uint32_t>(start), static_cast<uint32_t>(end - start));
    m_uiFreeTotal += length;
}

bool MemMappedSpaceTable::MarkDataBlock(uint32_t offset, uint32_t length) {
    if (length == 0)
        return true;
    // The block before this one is the last that starts at or before offset. As touching blocks
    // are merged, a range that is free lies wholly inside it.
    auto block = m_blocks.upper_bound(offset);
    if (block == m_blocks.begin())
        return false;
    --block;
    const uint64_t blockStart = block->first;
    const uint64_t blockEnd = blockStart + block->second;
    const uint64_t end = uint64_t{offset} + length;
    if (end > blockEnd)
        return false;
    RemoveBlock(block);
    // Taking {20, 10} out of {10, 50} leaves {10, 10} and {30, 30}.
    if (offset > blockStart)
        AddBlock(static_cast<uint32_t>(blockStart), static_cast<uint32_t>(offset - blockStart));
    if (blockEnd > end)
        AddBlock(static_cast<uint32_t>(end), static_cast<uint32_t>(blockEnd - end));
    m_uiFreeTotal -= length;
    return true;
}

// Picks the shortest block that is long enough, and the lowest offset among equal lengths. Nothing
// is reserved, and offset keeps its value on failure.
bool MemMappedSpaceTable::FindBestSpace(uint32_t& offset, uint32_t length) const {
    const auto best = m_bySize.lower_bound({length, 0});
    if (best == m_bySize.end())
        return false;
    offset = best->second;
    return true;
}

uint32_t RandomUint(uint32_t n) {
    if (n == 0)
        return 0;
    return static_cast<uint32_t>(std::rand()) % n;
}
