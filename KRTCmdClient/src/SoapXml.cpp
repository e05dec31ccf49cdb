/*
 * Finds the parts of a SOAP envelope in a pugixml tree and converts member text to C++ values.
 * Parse fills the document, BodyContent checks the envelope and gives the first element of its
 * Body, and Child and the Read functions go on from there. Members are matched by local name, so
 * the sender's choice of prefix does not matter; envelope elements have their namespace checked as
 * well. An absent member counts as success and keeps the caller's value, while malformed numbers
 * and booleans are refused and also leave that value alone.
 */
#include "SoapXml.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace soap_xml {
namespace {

constexpr std::string_view kEnvelope11 = "http://schemas.xmlsoap.org/soap/envelope/";
// SOAP 1.2 editions differ only in the dated folder between these two.
constexpr std::string_view kW3Prefix = "http://www.w3.org/";
constexpr std::string_view kEnvelope12Tail = "/soap-envelope";

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && std::strchr(" \t\r\n", text.front()))
        text.remove_prefix(1);
    while (!text.empty() && std::strchr(" \t\r\n", text.back()))
        text.remove_suffix(1);
    return text;
}

bool IsEnvelopeNamespace(std::string_view uri) {
    if (uri == kEnvelope11)
        return true;
    // The size test demands at least one character between the 18 of the prefix and the 14 of the
    // tail, so the two can neither touch nor overlap.
    return uri.size() > kW3Prefix.size() + kEnvelope12Tail.size() && uri.starts_with(kW3Prefix) &&
           uri.ends_with(kEnvelope12Tail);
}

} // namespace

// The view points into the node's own name, so it must not outlive the document. "SOAP-ENV:Body"
// has its colon at index 8 and gives "Body".
std::string_view LocalName(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string NamespaceOf(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    const size_t colon = name.find(':');
    const std::string attribute =
        colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
    // Walks from the node outwards, so the nearest declaration wins, as XML scoping requires; an
    // undeclared prefix gives an empty string.
    for (pugi::xml_node at = node; at; at = at.parent())
        if (const pugi::xml_attribute declared = at.attribute(attribute.c_str()))
            return declared.value();
    return {};
}

bool IsEnvelopeElement(const pugi::xml_node& node, std::string_view local) {
    return LocalName(node) == local && IsEnvelopeNamespace(NamespaceOf(node));
}

pugi::xml_node Child(const pugi::xml_node& parent, std::string_view local) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && LocalName(child) == local)
            return child;
    return {};
}

pugi::xml_node FirstElement(const pugi::xml_node& parent) {
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            return child;
    return {};
}

pugi::xml_node BodyContent(const pugi::xml_document& document, bool& isEnvelope) {
    isEnvelope = false;
    const pugi::xml_node envelope = document.document_element();
    if (!IsEnvelopeElement(envelope, "Envelope"))
        return {};
    // A later Body replaces an earlier one, so the last decides.
    pugi::xml_node body;
    for (pugi::xml_node child = FirstElement(envelope); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && IsEnvelopeElement(child, "Body"))
            body = child;
    if (!body)
        return {};
    // Set before the content is looked up: an empty Body gives a null node with isEnvelope true,
    // which callers can tell from a document that is no envelope.
    isEnvelope = true;
    return FirstElement(body);
}

bool ParseInt(std::string_view text, int32_t& value) {
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // from_chars does not accept a leading plus, hence its removal above. The end check refuses
    // trailing characters, as in "12x", and the separate variable keeps value unchanged on
    // failure.
    int32_t parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

bool ReadInt(const pugi::xml_node& parent, std::string_view local, int32_t& value) {
    const pugi::xml_node member = Child(parent, local);
    return !member || ParseInt(member.text().get(), value);
}

bool ReadDouble(const pugi::xml_node& parent, std::string_view local, double& value) {
    const pugi::xml_node member = Child(parent, local);
    if (!member)
        return true;
    // strtod needs a terminated string, which a view does not promise, so the trimmed text is
    // copied.
    const std::string text(Trimmed(member.text().get()));
    if (text == "INF") {
        value = HUGE_VAL;
        return true;
    }
    if (text == "-INF") {
        value = -HUGE_VAL;
        return true;
    }
    // strtod takes words XML Schema does not ("inf", hexadecimal): only digits, signs, a
    // point and an exponent.
    if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return text == "NaN" ? (value = NAN, true) : false;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // Text such as "1-2" passes the character check, but strtod stops after the 1; the leftover
    // makes it invalid.
    if (end != text.c_str() + text.size())
        return false;
    value = parsed;
    return true;
}

bool ReadBool(const pugi::xml_node& parent, std::string_view local, bool& value) {
    const pugi::xml_node member = Child(parent, local);
    if (!member)
        return true;
    const std::string_view text = Trimmed(member.text().get());
    if (text == "true" || text == "1")
        value = true;
    else if (text == "false" || text == "0")
        value = false;
    else
        return false;
    return true;
}

void ReadString(const pugi::xml_node& parent, std::string_view local, std::string& value) {
    if (const pugi::xml_node member = Child(parent, local))
        value = member.text().get();
}

bool Parse(pugi::xml_document& document, const std::string& text) {
    return document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
}

} // namespace soap_xml
