/*
 * Lowers text in place, for strings and for terminated character arrays, with each character
 * replaced by exactly one other so that lengths stay the same. Narrow forms share LowerAscii and
 * wide forms share LowerWide, which follows the C locale in force.
 */
#include "KRTAssert.h"
#include "KRTStrings.h"

#include <cwctype>

namespace {

// Narrow text is UTF-8: a locale's single-byte mapping could rewrite bytes of a multi-byte
// sequence, so only ASCII letters change.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

wchar_t LowerWide(wchar_t c) {
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

} // namespace

namespace KRTPlatform {

void ConvertToLowerStringW(std::wstring* text) {
    KRT_ASSERT(text != nullptr);
    for (wchar_t& c : *text)
        c = LowerWide(c);
}

void ConvertToLowerStringA(std::string* text) {
    KRT_ASSERT(text != nullptr);
    for (char& c : *text)
        c = LowerAscii(c);
}

} // namespace KRTPlatform

char* _strlwr(char* s) {
    // A null pointer ends the loop at once and is returned as it came.
    for (char* c = s; c != nullptr && *c != '\0'; ++c)
        *c = LowerAscii(*c);
    return s;
}

wchar_t* _wcslwr(wchar_t* s) {
    for (wchar_t* c = s; c != nullptr && *c != L'\0'; ++c)
        *c = LowerWide(*c);
    return s;
}

char* _strlwr_s(char* s, unsigned int size) {
    // size is tested before s[i] is read, so an array without a terminator is not read past size
    // elements.
    for (unsigned int i = 0; s != nullptr && i < size && s[i] != '\0'; ++i)
        s[i] = LowerAscii(s[i]);
    return s;
}

wchar_t* _wcslwr_s(wchar_t* s, unsigned int size) {
    for (unsigned int i = 0; s != nullptr && i < size && s[i] != L'\0'; ++i)
        s[i] = LowerWide(s[i]);
    return s;
}
