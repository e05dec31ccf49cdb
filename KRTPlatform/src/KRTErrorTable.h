#pragma once
// The numeric code table of the log service. Codes are grouped by hundreds; the
// table is sorted by code so that a look-up is a binary search.
#include <cstdint>
#include <span>

namespace KRTErrorTable {

struct Entry {
    uint32_t m_uiCode;
    const wchar_t* m_szText;
};

std::span<const Entry> Entries();

// The text of code, or nullptr when the table has no entry for it.
const wchar_t* Find(uint32_t code);

} // namespace KRTErrorTable
