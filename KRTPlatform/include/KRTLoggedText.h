#pragma once
// Texts from outside as log lines carry them. A command that a peer pushes may be a megabyte
// long, and every line naming it would be as long: a text past the bound is cut, and the line
// says how long it was.
#include <cstddef>
#include <string>

namespace KRTLoggedText {

// text itself when it has at most maxChars characters; else its first maxChars characters
// followed by "... (N characters)", N the length of the whole text.
std::wstring Cut(const std::wstring& text, size_t maxChars);

// A command cut to the settings' logged command length (its default without settings).
std::wstring Command(const std::wstring& text);

} // namespace KRTLoggedText
