#pragma once
// Counts the package records whose headers go by while a package arrives block by block,
// for progress by records. Each block is walked where it lies; only the few bytes of a
// record header cut by a block boundary are kept for the next block, so blocks of any
// size are counted.
#include <cstddef>
#include <cstdint>

class KRT_ReadTokenCounter {
public:
    static constexpr uint64_t kPackageHeaderSize = 24;
    static constexpr size_t kRecordHeaderSize = 14;
    // A record is counted once this many of its bytes are at hand.
    static constexpr size_t kCountedFrom = kRecordHeaderSize + 1;

    // The records whose headers appear in this block; first starts a new package.
    int Count(const unsigned char* data, size_t length, bool first);

private:
    uint64_t m_ui64Seen = 0;
    // Payload bytes of the last record counted that lie beyond the blocks seen.
    uint64_t m_ui64Skip = 0;
    unsigned char m_aKept[kRecordHeaderSize] = {};
    size_t m_uiKept = 0;
};
