#pragma once
// Formatting of log messages and lines: wide formats through the engine's printf shims,
// cut (never overflowing) at a fixed size, and encoded as UTF-8 for narrow output.
#include <cstdarg>
#include <cstddef>
#include <string>

namespace KRTLogFormat {

// Room for a whole line around a message of the log service's format buffer: the
// module field, the longest code text and the brackets.
constexpr size_t kLineCapacity = 40960 + 256;

// Formats into buffer (size characters, size > 0). Output that does not fit is cut
// and the buffer is always terminated. Returns false when the output was cut or the
// formatting failed.
bool FormatCut(wchar_t* buffer, size_t size, const wchar_t* format, va_list args);

// One log line, at most kLineCapacity - 1 characters. A cut line keeps its final
// line end when the format has one, so that it never runs into the next line.
std::wstring FormatLine(const wchar_t* format, va_list args);

// UTF-8 bytes of text; characters that have no UTF-8 form (surrogates, values above
// U+10FFFF) become U+FFFD so that the rest of the line is not lost.
std::string EncodeUtf8(const std::wstring& text);

// What precedes a line in a log file: the local time as "[h:m:s]: ", not zero-padded.
std::string TimePrefix();

} // namespace KRTLogFormat
