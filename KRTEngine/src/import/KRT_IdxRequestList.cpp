/*
 * Writes indexes as a comma-separated list in which consecutive missing ones become ranges, and
 * hands it out behind a checksum. Missing 3, 4, 5 and 9 give "3-5,9". A range's end is written
 * only once it is known, so an open range must be closed before AddItem or GetRequest, which
 * assert this.
 */
#include "import/KRT_IdxRequestList.h"

#include "CRC32.h"
#include "KRTAssert.h"

#include <cstdio>

void KRT_IdxRequestList::AddMissing(uint32_t index) {
    if (m_bHasMissing && index == m_uiLastMissing + 1) {
        m_bRangeOpen = true;
    } else {
        if (m_bRangeOpen)
            (m_list += '-') += std::to_string(m_uiLastMissing);
        if (!m_list.empty())
            m_list += ',';
        m_list += std::to_string(index);
        m_bRangeOpen = false;
    }
    m_uiLastMissing = index;
    m_bHasMissing = true;
}

void KRT_IdxRequestList::AddItem(uint32_t index) {
    KRT_ASSERT(!m_bRangeOpen);
    if (!m_list.empty())
        m_list += ",";
    m_list += std::to_string(index);
    // An AddMissing(index + 1) that follows opens a range starting at this item.
    m_uiLastMissing = index;
    m_bHasMissing = true;
}

void KRT_IdxRequestList::CloseOpenRange() {
    if (m_bRangeOpen)
        CloseOpenRangeAt(m_uiLastMissing);
}

void KRT_IdxRequestList::CloseOpenRangeAt(uint32_t end) {
    KRT_ASSERT(m_bRangeOpen);
    (m_list += '-') += std::to_string(end);
    m_bRangeOpen = false;
}

std::wstring KRT_IdxRequestList::GetRequest() const {
    KRT_ASSERT(!m_bRangeOpen);
    CRC32 crc;
    crc.Update(reinterpret_cast<const unsigned char*>(m_list.data()), m_list.size());
    char checksum[16];
    // The inverted CRC covers the list alone and is written in hex without leading zeros.
    std::snprintf(checksum, sizeof checksum, "%x$", ~crc.m_crc);
    const std::string request = checksum + m_list;
    return std::wstring(request.begin(), request.end());
}
