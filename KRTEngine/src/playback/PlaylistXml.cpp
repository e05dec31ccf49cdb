/*
 * Loads a playlist into a pugixml document and looks up its elements and attributes by name,
 * taking upper and lower case ASCII letters as equal. Both element lookups share one forward walk
 * over siblings, started at the first child or just behind the given node. A loop over equally
 * named elements is therefore FindChild followed by FindNextSibling until the node comes back
 * empty.
 */
#include "PlaylistXml.h"

#include "KRTCacheFile.h"
#include "UtfConverter.h"

#include <optional>
#include <string>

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
    // Equal only if both names ended together: "item" against "items" stops at '\0' against 's'.
    return *a == *b;
}

pugi::xml_node FirstElementFrom(pugi::xml_node node, const char* name) {
    // An empty start node ends the walk at once, so lookups on missing elements can be chained.
    for (; node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && SameName(node.name(), name))
            return node;
    }
    return {};
}

} // namespace

bool ReadDocument(int fd, uint64_t maxSize, pugi::xml_document& document) {
    const std::optional<std::string> bytes = KRTCacheFile::ReadBounded(fd, maxSize);
    if (!bytes)
        return false;
    // parse_default leaves the document type out: its internal subset is skipped, so
    // entities it declares stay unexpanded text.
    const pugi::xml_parse_result result = document.load_buffer(
        bytes->data(), bytes->size(), pugi::parse_default, pugi::encoding_auto);
    // After a parse error the document may still hold the part read before it.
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
