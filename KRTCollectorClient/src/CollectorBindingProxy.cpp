#include "CollectorBindingProxy.h"

#include "CollectorHttpCall.h"
#include "KRTConfig.h"
#include "net/KRT_HttpAddress.h"

#include <pugixml.hpp>

#include <array>
#include <charconv>
#include <cstring>
#include <sstream>

namespace collector_soap {

constexpr const char* kEnvelope11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kEncoding11 = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kSchema = "http://www.w3.org/2001/XMLSchema";

// Envelope namespaces a reply may use.
constexpr std::array<const char*, 2> kEnvelopes = {kEnvelope11,
                                                   "http://www.w3.org/2003/05/soap-envelope"};

std::string_view LocalName(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace URI of an element, from the declarations on it and its ancestors; empty
// when its prefix is declared nowhere.
std::string NamespaceOf(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    const size_t colon = name.find(':');
    const std::string attribute =
        colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
    for (pugi::xml_node at = node; at; at = at.parent())
        if (const pugi::xml_attribute declared = at.attribute(attribute.c_str()))
            return declared.value();
    return {};
}

bool IsEnvelopeElement(const pugi::xml_node& node, std::string_view local) {
    if (LocalName(node) != local)
        return false;
    const std::string uri = NamespaceOf(node);
    for (const char* known : kEnvelopes)
        if (uri == known)
            return true;
    return false;
}

// The first element child of the given local name, whatever its prefix.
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

// An optional xsd:int member: absent keeps the default; present must read whole.
bool ReadInt(const pugi::xml_node& parent, std::string_view local, int32_t& value) {
    const pugi::xml_node member = Child(parent, local);
    if (!member)
        return true;
    std::string_view text = member.text().get();
    while (!text.empty() && std::strchr(" \t\r\n", text.front()))
        text.remove_prefix(1);
    while (!text.empty() && std::strchr(" \t\r\n", text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int32_t parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

void ReadString(const pugi::xml_node& parent, std::string_view local, std::string& value) {
    if (const pugi::xml_node member = Child(parent, local))
        value = member.text().get();
}

using Proxy = KRTCollector_::CollectorBindingProxy;

// The response element's "return" member, or the error that keeps the caller from it.
// found is false when the response element has no "return".
int OpenResponse(const pugi::xml_document& document, bool parsed, std::string_view operation,
                 pugi::xml_node& result) {
    const pugi::xml_node envelope = document.document_element();
    if (!parsed || !IsEnvelopeElement(envelope, "Envelope"))
        return Proxy::SOAP_SYNTAX_ERROR;
    pugi::xml_node body;
    for (pugi::xml_node child = FirstElement(envelope); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && IsEnvelopeElement(child, "Body"))
            body = child;
    if (!body)
        return Proxy::SOAP_SYNTAX_ERROR;
    const pugi::xml_node first = FirstElement(body);
    if (first && IsEnvelopeElement(first, "Fault"))
        return Proxy::SOAP_FAULT;
    if (!first || LocalName(first) != std::string(operation) + "Response")
        return Proxy::SOAP_NO_METHOD;
    result = Child(first, "return");
    return Proxy::SOAP_OK;
}

bool Parse(pugi::xml_document& document, const std::string& text) {
    // No document type: a reply never needs one, and entity declarations are not expanded.
    return document.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
}

} // namespace collector_soap

namespace KRTCollector_ {

using namespace collector_soap;

CollectorBindingProxy::CollectorBindingProxy() {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    m_sDefaultEndpoint =
        config ? config->m_sCollectorEndpoint : KRTConfig::kDefaultCollectorEndpoint;
    m_sNamespace = config ? config->m_sCollectorNamespace : KRTConfig::kDefaultCollectorNamespace;
    m_uiTimeoutMs = config ? config->GetNetworkTimeout() : KRTConfig::kDefaultNetworkTimeout;
}

std::string CollectorBindingProxy::Envelope(const std::string& operation,
                                            const std::string* message) const {
    pugi::xml_document document;
    pugi::xml_node declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    pugi::xml_node envelope = document.append_child("SOAP-ENV:Envelope");
    envelope.append_attribute("xmlns:SOAP-ENV") = kEnvelope11;
    envelope.append_attribute("xmlns:SOAP-ENC") = kEncoding11;
    envelope.append_attribute("xmlns:xsi") = kSchemaInstance;
    envelope.append_attribute("xmlns:xsd") = kSchema;
    envelope.append_attribute("xmlns:KRTCollector") = m_sNamespace.c_str();
    envelope.append_attribute("SOAP-ENV:encodingStyle") = kEncoding11;
    // The operations' own prefix stands for no namespace, so their elements carry none.
    pugi::xml_node request = envelope.append_child("SOAP-ENV:Body").append_child(operation.c_str());
    if (message != nullptr)
        request.append_child("message").text().set(message->c_str());
    std::ostringstream out;
    document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

std::string CollectorBindingProxy::RegisterEnvelope() const {
    return Envelope("Register", nullptr);
}

std::string CollectorBindingProxy::SendMessageEnvelope(const std::string& message) const {
    return Envelope("SendMessage", &message);
}

int CollectorBindingProxy::Call(const std::string& action, const std::string& envelope,
                                std::string& reply, unsigned& status) {
    if (soap_endpoint.empty())
        soap_endpoint = m_sDefaultEndpoint;
    const std::optional<KRT_HttpAddress> address = KRT_HttpAddress::Parse(soap_endpoint);
    if (!address)
        return SOAP_BAD_ENDPOINT;
    collector_http::Request request;
    request.host = address->GetHost();
    request.port = address->GetPort();
    request.target = address->GetTarget();
    // The action names the default endpoint whatever address the call goes to.
    request.soapAction = m_sDefaultEndpoint + "/" + action;
    request.body = envelope;
    request.timeoutMs = m_uiTimeoutMs;
    request.stop = m_pStop;
    request.maxHeader = kMaxReplyHeader;
    request.maxBody = kMaxReplyBody;
    collector_http::Reply answer;
    switch (collector_http::Post(request, answer)) {
    case collector_http::Outcome::Replied:
        break;
    case collector_http::Outcome::BadReply:
        return SOAP_HTTP_ERROR;
    case collector_http::Outcome::Stopped:
        return SOAP_ABORTED;
    case collector_http::Outcome::Failed:
    case collector_http::Outcome::TimedOut:
        return SOAP_TCP_ERROR;
    }
    reply = std::move(answer.body);
    status = answer.status;
    return SOAP_OK;
}

int CollectorBindingProxy::ReadRegisterResponse(const std::string& envelope,
                                                KRTCollector2__RegisterResponse& response) {
    response.result.reset();
    pugi::xml_document document;
    pugi::xml_node member;
    if (const int error = OpenResponse(document, Parse(document, envelope), "Register", member))
        return error;
    if (!member)
        return SOAP_OK;
    KRTCollector__RegisterResult result;
    if (!ReadInt(member, "seq_no", result.seq_no) ||
        !ReadInt(member, "error_code", result.error_code))
        return SOAP_SYNTAX_ERROR;
    ReadString(member, "description", result.description);
    response.result = std::move(result);
    return SOAP_OK;
}

int CollectorBindingProxy::ReadSendMessageResponse(const std::string& envelope,
                                                   KRTCollector2__SendMessageResponse& response) {
    response.result.reset();
    pugi::xml_document document;
    pugi::xml_node member;
    if (const int error = OpenResponse(document, Parse(document, envelope), "SendMessage", member))
        return error;
    if (!member)
        return SOAP_OK;
    KRTCollector__Result result;
    if (!ReadInt(member, "error_code", result.error_code))
        return SOAP_SYNTAX_ERROR;
    ReadString(member, "description", result.description);
    response.result = std::move(result);
    return SOAP_OK;
}

namespace {

// A reply that is not 200 counts as its fault when it carries one, else as an HTTP error.
template <typename Response, typename Reader>
int Finish(int called, unsigned status, const std::string& reply, Response& response, Reader read) {
    response.result.reset();
    if (called != CollectorBindingProxy::SOAP_OK)
        return called;
    const int error = read(reply, response);
    if (status != 200 && error != CollectorBindingProxy::SOAP_FAULT) {
        response.result.reset();
        return CollectorBindingProxy::SOAP_HTTP_ERROR;
    }
    return error;
}

} // namespace

int CollectorBindingProxy::Register(KRTCollector2__RegisterResponse& response) {
    std::string reply;
    unsigned status = 0;
    const int called = Call("Register", RegisterEnvelope(), reply, status);
    return Finish(called, status, reply, response, &ReadRegisterResponse);
}

int CollectorBindingProxy::SendMessage(const std::string& message,
                                       KRTCollector2__SendMessageResponse& response) {
    std::string reply;
    unsigned status = 0;
    const int called = Call("SendMessage", SendMessageEnvelope(message), reply, status);
    return Finish(called, status, reply, response, &ReadSendMessageResponse);
}

} // namespace KRTCollector_
