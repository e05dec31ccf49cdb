#pragma once
// The text form of a station's user profile, as the director service receives it:
//
//   <Profile>
//   \t<Item key="..." value="..."/>
//   </Profile>
//
// one Item per entry in key order, every line ending in a line feed; an empty profile is the
// single line <Profile/>. Keys and values are escaped so that no text can change the
// document's structure, and they read back unchanged from any XML parser.
#include <map>
#include <string>

namespace KRT_UserProfileXml {

std::wstring Write(const std::map<std::wstring, std::wstring>& profile);

// Appends text as the inside of a double-quoted attribute value: the five markup characters
// as entities; tab, line feed and carriage return as character references, because a parser
// would otherwise turn them into spaces; characters XML 1.0 does not allow at all as U+FFFD.
void AppendAttributeValue(std::wstring& out, const std::wstring& text);

} // namespace KRT_UserProfileXml
