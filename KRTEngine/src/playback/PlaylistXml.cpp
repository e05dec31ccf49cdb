#include "PlaylistXml.h"

#include "UtfConverter.h"

#include <fstream>
#include <vector>

namespace PlaylistXml {
namespace {

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names are ASCII; a byte of a multi-byte character only ever equals itself.
bool SameName(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (AsciiLower(*a) != AsciiLower(*b))
            return false;
    }
    return *a == *b;
}

pugi::xml_node FirstElementFrom(pugi::xml_node node, const char* name) {
    for (; node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && SameName(node.name(), name))
            return node;
    }
    return {};
}

} // namespace

bool ReadDocument(const std::wstring& path, uint64_t maxSize, pugi::xml_document& document) {
    const std::string narrowPath = UtfConverter::ToUtf8(path);
    if (narrowPath.empty())
        return false;
    std::ifstream file(narrowPath, std::ios::binary);
    if (!file)
        return false;
    std::vector<char> bytes;
    char buffer[65536];
    while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
        if (bytes.size() + static_cast<uint64_t>(file.gcount()) > maxSize)
            return false;
        bytes.insert(bytes.end(), buffer, buffer + file.gcount());
    }
    if (file.bad())
        return false;
    // parse_default leaves the document type out: its internal subset is skipped, so
    // entities it declares stay unexpanded text.
    const pugi::xml_parse_result result = document.load_buffer(
        bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    return static_cast<bool>(result);
}

pugi::xml_node FindChild(const pugi::xml_node& parent, const char* name) {
    return FirstElementFrom(parent.first_child(), name);
}

pugi::xml_node FindNextSibling(const pugi::xml_node& node, const char* name) {
    return FirstElementFrom(node.next_sibling(), name);
}

pugi::xml_attribute FindAttribute(const pugi::xml_node& node, const char* name) {
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
        if (SameName(attribute.name(), name))
            return attribute;
    }
    return {};
}

std::wstring Text(const pugi::xml_attribute& attribute) {
    return UtfConverter::FromUtf8(attribute.value());
}

} // namespace PlaylistXml
