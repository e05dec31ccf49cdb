/*
 * Supplies BinReader with bytes from a memory block that it does not copy, so the block must
 * outlive the reads. SetReadLength() gives the limit for reads and skips and must not exceed the
 * block's size.
 */
#include "import/BinReaderMem.h"

#include <cstring>

void BinReaderMem::SetMemPtr(const char* block) {
    m_pBlock = block;
    m_uiTotalRead = 0;
    ClearFailed();
}

bool BinReaderMem::ReadData(void* buffer, uint32_t length) {
    if (!m_pBlock || length > GetBytesLeft()) {
        MarkFailed();
        return false;
    }
    std::memcpy(buffer, m_pBlock + m_uiTotalRead, length);
    m_uiTotalRead += length;
    return true;
}

bool BinReaderMem::ReadObject(void* buffer, uint32_t size, uint32_t count) {
    const uint64_t length = static_cast<uint64_t>(size) * count;
    if (!buffer || length > GetBytesLeft()) {
        MarkFailed();
        return false;
    }
    return ReadData(buffer, static_cast<uint32_t>(length));
}

int BinReaderMem::Skip(int n) {
    // A negative n moves back. With length 10 and position 4, Skip(6) reaches the end, while
    // Skip(7) fails.
    const int64_t target = static_cast<int64_t>(m_uiTotalRead) + n;
    if (!m_pBlock || target < 0 || target > static_cast<int64_t>(m_uiReadLength)) {
        MarkFailed();
        return 0;
    }
    m_uiTotalRead = static_cast<uint32_t>(target);
    return n;
}
