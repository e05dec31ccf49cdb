#pragma once
// UTF-8 and UTF-16 for page texts, keeping every character: what does not encode becomes
// U+FFFD instead of failing the whole text (page texts may hold unpaired surrogates).
#include <string>
#include <string_view>

namespace hostkit::PageText {

std::u16string Utf16FromUtf8(std::string_view utf8);
std::string Utf8FromUtf16(std::u16string_view utf16);

} // namespace hostkit::PageText
