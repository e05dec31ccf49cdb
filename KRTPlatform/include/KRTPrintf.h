#pragma once
// Wide printf with one format for every platform: "%s" in an engine format means a wide
// string, so each exact "%s" is rewritten to "%ls" before the standard function runs.
// A text from outside is always an argument, never the format.
#include <cstdarg>
#include <cstddef>
#include <cstdio>

// A new array (release with delete[]) holding format with every "%s" turned into "%ls".
wchar_t* krt_convert_format_string_to_linux_form(const wchar_t* format);

int krt_vfwprintf(FILE* stream, const wchar_t* format, va_list args);
int krt_fwprintf(FILE* stream, const wchar_t* format, ...);
int krt_vswprintf(wchar_t* buffer, size_t size, const wchar_t* format, va_list args);
int krt_swprintf(wchar_t* buffer, size_t size, const wchar_t* format, ...);
int krt_vwprintf(const wchar_t* format, va_list args);
int krt_wprintf(const wchar_t* format, ...);
