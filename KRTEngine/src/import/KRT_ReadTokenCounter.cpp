/*
 * Counts the records of a package that arrives in consecutive blocks, without holding any payload.
 * A call first passes the package header, then settles what the last block left open, either
 * payload bytes to skip or a partly received record header, and from there hops from header to
 * header by payload size. Bytes seen, bytes to skip and kept header bytes carry over between
 * calls, so blocks must come in package order, with first set on the opening one.
 */
#include "import/KRT_ReadTokenCounter.h"

#include <cstring>

namespace read_token {

// The payload size of a record header: the u32 at offset 10.
constexpr size_t kSizeOffset = 10;

uint32_t PayloadSize(const unsigned char* header) {
    const unsigned char* p = header + kSizeOffset;
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

} // namespace read_token

int KRT_ReadTokenCounter::Count(const unsigned char* data, size_t length, bool first) {
    if (first) {
        m_ui64Seen = 0;
        m_ui64Skip = 0;
        m_uiKept = 0;
    }
    if (!data)
        length = 0;
    const uint64_t before = m_ui64Seen;
    m_ui64Seen += length;
    if (m_ui64Seen <= kPackageHeaderSize)
        return 0;

    size_t at = 0;
    if (before < kPackageHeaderSize) {
        at = static_cast<size_t>(kPackageHeaderSize - before);
    } else if (m_ui64Skip > 0) {
        if (m_ui64Skip >= length) {
            m_ui64Skip -= length;
            return 0;
        }
        at = static_cast<size_t>(m_ui64Skip);
        m_ui64Skip = 0;
    }

    int count = 0;
    // Steps over the payload of the record just counted; false when it runs past the block.
    const auto stepOver = [&](uint32_t size) {
        if (size <= length - at) {
            at += size;
            return true;
        }
        // With 30 bytes left in the block, a payload of 100 leaves 70 to skip in later calls.
        m_ui64Skip = size - (length - at);
        at = length;
        return false;
    };

    // A header cut by the last block boundary, completed from this block.
    if (m_uiKept > 0) {
        if (m_uiKept + (length - at) < kCountedFrom) {
            std::memcpy(m_aKept + m_uiKept, data + at, length - at);
            m_uiKept += length - at;
            return 0;
        }
        const size_t missing = kRecordHeaderSize - m_uiKept;
        std::memcpy(m_aKept + m_uiKept, data + at, missing);
        at += missing;
        m_uiKept = 0;
        ++count;
        if (!stepOver(read_token::PayloadSize(m_aKept)))
            return count;
    }

    while (length - at >= kCountedFrom) {
        ++count;
        const uint32_t size = read_token::PayloadSize(data + at);
        at += kRecordHeaderSize;
        if (!stepOver(size))
            return count;
    }
    // Too few bytes to count a record: they wait in m_aKept, and the next call counts it once.
    m_uiKept = length - at;
    if (m_uiKept > 0)
        std::memcpy(m_aKept, data + at, m_uiKept);
    return count;
}
