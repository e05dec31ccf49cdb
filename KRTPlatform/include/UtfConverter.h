#pragma once
#include <string>

// Strict conversions; any failure gives an empty string.
namespace UtfConverter {
std::wstring FromUtf8(const std::string& text);
std::string ToUtf8(const std::wstring& text);
// Each wide character of `units` holds one UTF-16 unit. The result keeps the input
// length plus one: the converted characters followed by U+0000 padding.
std::wstring Utf16ToUtf32(const std::wstring& units);
std::wstring Utf16ToUtf32(const unsigned short* units, int count);
} // namespace UtfConverter
