#pragma once
// A client identifier kept in a file: a UUID in its 36-character text form.
#include <string>

namespace KRTClientId {

constexpr size_t CLIENT_ID_LENGTH = 36;

// Appends a newly generated UUID in its text form to text; 1.
int GenerateClientID(std::wstring& text);
// The first 36 characters of the file into text: 1; 0 (text unchanged) when the file is
// missing or shorter.
int ReadClientIDFromFile(const std::wstring& path, std::wstring& text);
// The first length characters of text (at most all of it) into the file: 1; 0 when it cannot
// be written.
int WriteClientIDtoFile(const std::wstring& path, const std::wstring& text, size_t length);

} // namespace KRTClientId
