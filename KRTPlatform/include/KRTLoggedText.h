#pragma once
// Texts from outside as log lines carry them. A command that a peer pushes may be a megabyte
// long, and every line naming it would be as long: a text past the bound is cut, and the line
// says how long it was. A text may also hold line breaks that would start made-up lines of
// their own: every log line's text is escaped where the line is made.
#include <cstddef>
#include <string>

namespace KRTLoggedText {

// text itself when it has at most maxChars characters; else its first maxChars characters
// followed by "... (N characters)", N the length of the whole text.
std::wstring Cut(const std::wstring& text, size_t maxChars);

// C0 controls, DEL, C1 controls and the Unicode line and paragraph separators: what may
// break a line or rewrite a terminal, so no log line carries it as it is.
bool IsControl(wchar_t c);

// text with each control character written as an escape: "\n", "\r", "\t", others as
// "\u" and four hexadecimal digits. The line still shows what came, on one line.
std::wstring Escaped(const std::wstring& text);

// A command cut to the settings' logged command length (its default without settings).
std::wstring Command(const std::wstring& text);

} // namespace KRTLoggedText
