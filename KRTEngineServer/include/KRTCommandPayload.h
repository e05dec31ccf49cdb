#pragma once
// The "$" payloads of "setvar" and "setcontrol" entries, and the field splitting that the
// text commands share with them. Texts of any length: nothing passes through a fixed buffer.
#include "KRT_CommandEntry.h"

#include <string>
#include <vector>

namespace KRTCommandPayload {

// The name (or key) and the value escaped separately ("$" as "$$", ":" as "::") and joined
// by one "$". A value that begins with "$" and a name that ends with "$" give the same
// payload, which splits as the name with its "$"; the format is the stations' too, so it
// stays.
std::wstring Make(const std::wstring& name, const std::wstring& value);

// Splits text at separator. With '$' the escapes "$$" and "::" stand for "$" and ":" inside
// a field; any other separator splits without escapes. Empty fields at the front are
// dropped; with '|' the first field is lowered (command words are case-insensitive). One
// empty field is appended at the end.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator);

// The name and value pairs of a payload, in order, up to the first empty name.
std::vector<KeyValPair> Pairs(const std::wstring& payload);

} // namespace KRTCommandPayload
