#pragma once
// Wide printf with one format for every platform: "%s" in an engine format means a wide
// string, so each "%s" pair is rewritten to "%ls" before the standard function runs.
// A "%s" with flags, width or precision stays narrow: such formats spell "%ls" themselves.
// A text from outside is always an argument, never the format.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

// A new array (release with delete[]) holding format with every "%s" turned into "%ls".
wchar_t* krt_convert_format_string_to_linux_form(const wchar_t* format);

// The stream forms format into memory and write the text as UTF-8 bytes (characters that
// UTF-8 cannot hold become U+FFFD), so they work on the byte-oriented streams the log
// service uses, where the C library's wide output would silently write nothing. A
// wide-oriented stream gets wide output. They return the number of wide characters
// formatted, or a negative value when formatting or writing fails.
int krt_vfwprintf(FILE* stream, const wchar_t* format, va_list args);
int krt_fwprintf(FILE* stream, const wchar_t* format, ...);
int krt_vwprintf(const wchar_t* format, va_list args);
int krt_wprintf(const wchar_t* format, ...);

// The standard vswprintf over the rewritten format: a negative result when the text does
// not fit; the buffer (size > 0) is then still terminated, holding the text cut to fit.
int krt_vswprintf(wchar_t* buffer, size_t size, const wchar_t* format, va_list args);
int krt_swprintf(wchar_t* buffer, size_t size, const wchar_t* format, ...);
