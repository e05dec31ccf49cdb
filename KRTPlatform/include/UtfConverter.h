#pragma once
#include <string>
#include <string_view>

namespace UtfConverter {

// Strict conversions; any failure gives an empty string. Trailing U+0000 characters
// (or 0 bytes) are dropped from the results of FromUtf8 and ToUtf8.
std::wstring FromUtf8(const std::string& text);
std::string ToUtf8(const std::wstring& text);

// Each wide character of `units` holds one UTF-16 unit. The result keeps the input
// length plus one: the converted characters followed by U+0000 padding. A character
// above 0xFFFF is not a UTF-16 unit and fails the conversion.
std::wstring Utf16ToUtf32(const std::wstring& units);
std::wstring Utf16ToUtf32(const unsigned short* units, int count);

// For output that must not vanish over one bad character (log lines): surrogates and
// values above U+10FFFF become U+FFFD; every character is kept, U+0000 included.
std::string ToUtf8Lenient(std::wstring_view text);

} // namespace UtfConverter
