#pragma once
// Reading SOAP replies with pugixml, shared by the web-service clients: elements are matched
// by local name (a reply may use any prefix), the envelope by its namespace, and numbers and
// booleans by their XML Schema forms.
#include <pugixml.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace soap_xml {

std::string_view LocalName(const pugi::xml_node& node);
// The namespace URI of an element, from the declarations on it and its ancestors; empty
// when its prefix is declared nowhere.
std::string NamespaceOf(const pugi::xml_node& node);
// An element of the SOAP envelope: SOAP 1.1, or SOAP 1.2 of any W3C edition.
bool IsEnvelopeElement(const pugi::xml_node& node, std::string_view local);
// The first element child of the given local name, whatever its prefix.
pugi::xml_node Child(const pugi::xml_node& parent, std::string_view local);
pugi::xml_node FirstElement(const pugi::xml_node& parent);
// The body's first element, or an empty node when the text is no envelope with a body.
pugi::xml_node BodyContent(const pugi::xml_document& document, bool& isEnvelope);
// An optional xsd:int member: absent keeps the default; present must read whole.
bool ReadInt(const pugi::xml_node& parent, std::string_view local, int32_t& value);
// An optional xsd:double member, as ReadInt.
bool ReadDouble(const pugi::xml_node& parent, std::string_view local, double& value);
// An optional xsd:boolean member ("true", "false", "1", "0"), as ReadInt.
bool ReadBool(const pugi::xml_node& parent, std::string_view local, bool& value);
void ReadString(const pugi::xml_node& parent, std::string_view local, std::string& value);
// An xsd:int in text: true when the whole text (blanks around it allowed) is one.
bool ParseInt(std::string_view text, int32_t& value);
// Loads a reply without a document type (entity declarations are never expanded).
bool Parse(pugi::xml_document& document, const std::string& text);

} // namespace soap_xml
