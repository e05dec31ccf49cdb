/*
 * Decides whether a name can stand as a single path component: no separators, no NUL, no leading
 * dot and a bounded length in UTF-8.
 */
#include "anim/KRT_ArchiveFileName.h"

#include <cstdint>

namespace KRT_ArchiveFileName {

namespace {

// UTF-8 bytes of a character; 0 for what UTF-8 cannot carry (surrogates, past U+10FFFF).
size_t Utf8Bytes(wchar_t character) {
    const uint32_t value = static_cast<uint32_t>(character);
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
}

} // namespace

bool IsPlain(const std::wstring& name) {
    // Two dots are refused anywhere, so "a..b" fails as well.
    if (name.empty() || name.front() == L'.' ||
        name.find_first_of(L"/\\") != std::wstring::npos ||
        name.find(L"..") != std::wstring::npos || name.find(L'\0') != std::wstring::npos)
        return false;
    size_t bytes = 0;
    for (const wchar_t character : name) {
        const size_t size = Utf8Bytes(character);
        if (size == 0)
            return false;
        bytes += size;
    }
    // The limit counts encoded bytes, not characters: "é" adds 2 and "€" adds 3.
    return bytes <= MAXIMUM_NAME_BYTES;
}

} // namespace KRT_ArchiveFileName
