#pragma once
// The free space of the cache file: free blocks by offset, neighbours always merged, and
// the sum of their lengths. Best fit is answered from a second index ordered by length and
// then offset, which gives the same block as a scan in offset order (an exact fit first,
// else the smallest surplus, the lowest offset on ties) without walking every block.
#include <cstdint>
#include <map>
#include <set>
#include <utility>

class MemMappedSpaceTable {
public:
    using BlockMap = std::map<uint32_t, uint32_t>; // offset -> length

    // One free block of length 0 at offset 0, total size 0.
    MemMappedSpaceTable();

    // One free block over the whole total size.
    void Clear();
    // A larger size adds the bytes from the old end as free space (merged with a block that
    // ends there); a smaller one drops the free space past the new end.
    void SetSize(uint32_t size);
    uint32_t GetSize() const { return m_uiTotalSize; }
    uint32_t GetFreeTotal() const { return m_uiFreeTotal; }

    // Frees a range that is not free yet, merging it with the blocks that touch it.
    void InsertFreeBlock(uint32_t offset, uint32_t length);
    // Takes a range out of the free space; false (and nothing changes) when the range is not
    // wholly inside one free block.
    bool MarkDataBlock(uint32_t offset, uint32_t length);
    // The best-fitting free block for length bytes; false when none is long enough.
    bool FindBestSpace(uint32_t& offset, uint32_t length) const;

    const BlockMap& GetFreeBlocks() const { return m_blocks; }

private:
    void AddBlock(uint32_t offset, uint32_t length);
    void RemoveBlock(BlockMap::iterator block);

    BlockMap m_blocks;
    std::set<std::pair<uint32_t, uint32_t>> m_bySize; // (length, offset)
    uint32_t m_uiTotalSize = 0;
    uint32_t m_uiFreeTotal = 0;
};

// A pseudo-random integer from 0 to n - 1 from the C library generator (0 when n is 0).
uint32_t RandomUint(uint32_t n);
