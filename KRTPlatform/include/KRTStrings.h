#pragma once
// Text conversion between the engine's wide strings (UTF-32), UTF-8 and UTF-16, and the
// string utilities the engine shares.
#include <cstdint>
#include <string>
#include <type_traits>

static_assert(sizeof(wchar_t) == 4, "the engine keeps text as 32-bit characters");

namespace KRTPlatform {

extern const std::string NULL_STRING;
extern const std::wstring NULL_WSTRING;

std::string GetMultipleByteFromWideChar(const std::wstring& text);
std::wstring GetWideCharFromMultipleByte(const std::string& text);

// Narrow or wide text from any source type, so generic code need not know what the
// source holds. Narrow text is UTF-8; a null pointer gives the empty string.
std::string ForceToMultiByte(const std::string& text);
std::string ForceToMultiByte(const std::wstring& text);
std::string ForceToMultiByte(const char* text);
std::string ForceToMultiByte(const wchar_t* text);
std::string ForceToMultiByte(const unsigned char* text);
std::wstring ForceToWideChar(const std::wstring& text);
std::wstring ForceToWideChar(const std::string& text);
std::wstring ForceToWideChar(const wchar_t* text);
std::wstring ForceToWideChar(const char* text);
std::wstring ForceToWideChar(const unsigned char* text);

// Wide text follows the C library's wide mapping (towlower). Narrow text is UTF-8, so only
// its ASCII letters change: a byte of a multi-byte sequence is never touched.
void ConvertToLowerStringW(std::wstring* text);
void ConvertToLowerStringA(std::string* text);

// Version words: four fields from bits 28-31, 24-27, 16-23 and 0-15.
std::wstring GetVersionStringW(uint32_t version);
std::string GetVersionStringA(uint32_t version);

// The decimal text of value.
std::wstring StringOfW(unsigned int value);

// One value read from the start of the text with a wide string stream in the classic
// locale (leading white space skipped, reading stops at the first character that does not
// fit); 0 when nothing can be read, the stream's saturated value when the number is out of
// range. T is unsigned long, unsigned int, float or double; a null pointer gives 0.
template <typename T> T StringToType(const std::wstring& text);
template <typename T> T StringToType(const wchar_t* text);

} // namespace KRTPlatform

// Run-time library shims: lower-case in place (narrow: ASCII letters only, as above), the
// _s forms at most size characters; a null pointer is returned unchanged.
char* _strlwr(char* s);
wchar_t* _wcslwr(wchar_t* s);
char* _strlwr_s(char* s, unsigned int size);
wchar_t* _wcslwr_s(wchar_t* s, unsigned int size);
