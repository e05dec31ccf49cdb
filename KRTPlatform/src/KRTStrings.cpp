/*
 * Converts text between UTF-8 byte strings and wide strings, with UtfConverter doing the
 * conversion. The ForceTo overloads accept whichever form the caller has: text already in the
 * wanted form is copied unchanged, and a null pointer gives an empty string instead of a crash.
 */
#include "KRTStrings.h"

#include "UtfConverter.h"

namespace KRTPlatform {

const std::string NULL_STRING;
const std::wstring NULL_WSTRING;

std::string GetMultipleByteFromWideChar(const std::wstring& text) {
    return UtfConverter::ToUtf8(text);
}

std::wstring GetWideCharFromMultipleByte(const std::string& text) {
    return UtfConverter::FromUtf8(text);
}

// Nothing is checked here: bytes that are not valid UTF-8 come out just as they went in.
std::string ForceToMultiByte(const std::string& text) {
    return text;
}

std::string ForceToMultiByte(const std::wstring& text) {
    return UtfConverter::ToUtf8(text);
}

std::string ForceToMultiByte(const char* text) {
    return text == nullptr ? NULL_STRING : std::string(text);
}

std::string ForceToMultiByte(const wchar_t* text) {
    return text == nullptr ? NULL_STRING : UtfConverter::ToUtf8(text);
}

std::string ForceToMultiByte(const unsigned char* text) {
    return text == nullptr ? NULL_STRING : std::string(reinterpret_cast<const char*>(text));
}

std::wstring ForceToWideChar(const std::wstring& text) {
    return text;
}

std::wstring ForceToWideChar(const std::string& text) {
    return UtfConverter::FromUtf8(text);
}

std::wstring ForceToWideChar(const wchar_t* text) {
    return text == nullptr ? NULL_WSTRING : std::wstring(text);
}

std::wstring ForceToWideChar(const char* text) {
    return text == nullptr ? NULL_WSTRING : UtfConverter::FromUtf8(text);
}

// The cast selects the const char* overload, which also handles null.
std::wstring ForceToWideChar(const unsigned char* text) {
    return ForceToWideChar(reinterpret_cast<const char*>(text));
}

std::wstring GetVersionStringW(uint32_t version) {
    return UtfConverter::FromUtf8(GetVersionStringA(version));
}

std::string GetVersionStringA(uint32_t version) {
    return std::to_string((version >> 28) & 0xF) + '.' + std::to_string((version >> 24) & 0xF) +
           '.' + std::to_string((version >> 16) & 0xFF) + '.' + std::to_string(version & 0xFFFF);
}

std::wstring StringOfW(unsigned int value) { return std::to_wstring(value); }

} // namespace KRTPlatform
