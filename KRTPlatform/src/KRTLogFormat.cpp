/*
 * Turns a wide printf format and its arguments into one log line of bounded length, and wide text
 * into UTF-8 bytes. FormatLine lets FormatCut try a stack buffer first and formats again into a
 * heap buffer when that result is incomplete. Nothing is kept between calls.
 */
#include "KRTLogFormat.h"

#include "KRTAssert.h"
#include "KRTPrintf.h"
#include "UtfConverter.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <cstdint>
#include <cwchar>
#include <vector>

namespace KRTLogFormat {
namespace {

// Most lines fit here; only long ones pay for a heap buffer.
constexpr size_t kShortLine = 1024;

// Widening to a signed 64-bit value keeps a negative wchar_t negative, so that the range check
// refuses it.
bool IsEncodable(wchar_t c) {
    const auto value = static_cast<int64_t>(c);
    return value >= 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

} // namespace

bool FormatCut(wchar_t* buffer, size_t size, const wchar_t* format, va_list args) {
    KRT_ASSERT(buffer && size > 0);
    KRT_ASSERT(format);
    buffer[0] = L'\0';
    const int written = krt_vswprintf(buffer, size, format, args);
    // On overflow the C library fills the buffer without terminating it.
    buffer[size - 1] = L'\0';
    return written >= 0;
}

std::wstring FormatLine(const wchar_t* format, va_list args) {
    std::array<wchar_t, kShortLine> shortBuffer;
    va_list copy;
    va_copy(copy, args);
    const bool complete = FormatCut(shortBuffer.data(), shortBuffer.size(), format, copy);
    va_end(copy);
    if (complete)
        return std::wstring(shortBuffer.data());

    std::vector<wchar_t> longBuffer(kLineCapacity);
    // The first pass used up its own copy, so args still stands at the first argument.
    va_copy(copy, args);
    const bool longComplete = FormatCut(longBuffer.data(), longBuffer.size(), format, copy);
    va_end(copy);
    std::wstring line(longBuffer.data());
    const size_t formatLength = std::wcslen(format);
    // A line cut for length already has 41215 characters, so the line end replaces the last one
    // instead of being added.
    if (!longComplete && !line.empty() && formatLength > 0 && format[formatLength - 1] == L'\n')
        line.back() = L'\n';
    return line;
}

std::string EncodeUtf8(const std::wstring& text) {
    std::wstring clean(text);
    for (wchar_t& c : clean)
        if (!IsEncodable(c))
            c = static_cast<wchar_t>(0xFFFD);
    return UtfConverter::ToUtf8(clean);
}

std::string TimePrefix() {
    const time_t now = time(nullptr);
    struct tm local {};
    // A failed conversion leaves all fields zero and gives "[0:0:0]: ".
    if (!localtime_r(&now, &local))
        local = {};
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "[%d:%d:%d]: ", local.tm_hour, local.tm_min, local.tm_sec);
    return prefix;
}

} // namespace KRTLogFormat
