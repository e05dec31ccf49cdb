#pragma once
// Reading a playlist file with pugixml: the file under a size limit, elements and
// attributes found by name without regard to letter case, and attribute texts as wide
// strings. No document type is processed, so no entity of the file is ever expanded.
#include <pugixml.hpp>

#include <cstdint>
#include <string>

namespace PlaylistXml {

// Parses the open file, read from its start; the encoding follows its byte-order mark or first characters (UTF-16
// in either order, UTF-8 with or without a mark). False when the file cannot be read, is
// larger than maxSize or is not well-formed.
bool ReadDocument(int fd, uint64_t maxSize, pugi::xml_document& document);

// The first child element of that name, letter case aside; empty when there is none.
pugi::xml_node FindChild(const pugi::xml_node& parent, const char* name);
// The next sibling element after node with that name, letter case aside.
pugi::xml_node FindNextSibling(const pugi::xml_node& node, const char* name);
// The attribute of that name, letter case aside; empty when there is none.
pugi::xml_attribute FindAttribute(const pugi::xml_node& node, const char* name);
// The attribute's text as a wide string.
std::wstring Text(const pugi::xml_attribute& attribute);

} // namespace PlaylistXml
