/*
 * Builds the collector's SOAP requests, posts them and turns the replies into response structures.
 * Register and SendMessage follow one path: Envelope writes the XML, Call posts it, and Finish
 * weighs the transport error, the HTTP status and the parsed reply against each other. The two
 * Read functions share OpenResponse, which separates malformed replies, faults and unexpected
 * elements before members are read. Calls share the proxy's endpoint, time-out and stop flag
 * without a lock. A response is emptied before it is filled, so an earlier answer cannot pass for
 * a new one.
 */
#include "CollectorBindingProxy.h"

#include "KRTConfig.h"
#include "SoapHttpCall.h"
#include "SoapXml.h"
#include "net/KRT_HttpAddress.h"

#include <pugixml.hpp>

#include <sstream>

namespace collector_soap {

constexpr const char* kEnvelope11 = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kEncoding11 = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kSchema = "http://www.w3.org/2001/XMLSchema";

using namespace soap_xml;

// The response element's "return" member, or the error that keeps the caller from it.
// found is false when the response element has no "return".
int OpenResponse(const pugi::xml_document& document, bool parsed, std::string_view operation,
                 pugi::xml_node& result) {
    bool isEnvelope = false;
    const pugi::xml_node first = BodyContent(document, isEnvelope);
    // A document that failed to parse may still hold a partial tree, so the parse result counts
    // even when an envelope was found.
    if (!parsed || !isEnvelope)
        return soap_call::SOAP_SYNTAX_ERROR;
    // Tested before the operation name, since a fault would otherwise be reported as
    // SOAP_NO_METHOD.
    if (first && IsEnvelopeElement(first, "Fault"))
        return soap_call::SOAP_FAULT;
    // For "Register" the element must have the local name "RegisterResponse"; its namespace is not
    // compared.
    if (!first || LocalName(first) != std::string(operation) + "Response")
        return soap_call::SOAP_NO_METHOD;
    // May be null, which still returns SOAP_OK; the readers then leave the response without a
    // result.
    result = Child(first, "return");
    return soap_call::SOAP_OK;
}

} // namespace collector_soap

namespace KRTCollector_ {

using namespace collector_soap;

// The settings are copied here, so a change to them later does not reach a proxy that already
// exists. Without a settings object the built-in defaults apply.
CollectorBindingProxy::CollectorBindingProxy() {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    m_sDefaultEndpoint =
        config ? config->m_sCollectorEndpoint : KRTConfig::kDefaultCollectorEndpoint;
    m_sNamespace = config ? config->m_sCollectorNamespace : KRTConfig::kDefaultCollectorNamespace;
    m_uiTimeoutMs = config ? config->GetNetworkTimeout() : KRTConfig::kDefaultNetworkTimeout;
}

// A null message means the operation has no message element, while a pointer to an empty string
// still writes one. Building the tree with pugixml leaves the escaping to it: an ampersand in the
// message goes out as an entity and cannot break the envelope.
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
    // Raw format adds no indentation or line breaks between the elements.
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
    // The default is stored in the public member, so later calls keep using it until another
    // address is assigned, even if SetDefaultEndpoint is called in between.
    if (soap_endpoint.empty())
        soap_endpoint = m_sDefaultEndpoint;
    // An address that cannot be parsed ends the call before any network work.
    const std::optional<KRT_HttpAddress> address = KRT_HttpAddress::Parse(soap_endpoint);
    if (!address)
        return soap_call::SOAP_BAD_ENDPOINT;
    soap_http::Request request;
    request.host = address->GetHost();
    request.port = address->GetPort();
    request.target = address->GetTarget();
    request.contentType = "text/xml; charset=utf-8";
    // The action names the default endpoint whatever address the call goes to.
    request.soapAction = m_sDefaultEndpoint + "/" + action;
    request.body = envelope;
    request.timeoutMs = m_uiTimeoutMs;
    request.stop = m_pStop;
    request.maxHeader = kMaxReplyHeader;
    request.maxBody = kMaxReplyBody;
    soap_http::Reply answer;
    // SOAP_OK is zero, so the branch is taken for errors only. reply and status are then left as
    // the caller set them and must not be used.
    if (const int error = soap_call::ErrorOf(soap_http::Post(request, answer)))
        return error;
    // Moved rather than copied, as a body may be as large as kMaxReplyBody, 1,048,576 bytes.
    reply = std::move(answer.body);
    status = answer.status;
    return soap_call::SOAP_OK;
}

int CollectorBindingProxy::ReadRegisterResponse(const std::string& envelope,
                                                KRTCollector2__RegisterResponse& response) {
    // Cleared first, so each early return below leaves no result from a previous call.
    response.result.reset();
    pugi::xml_document document;
    pugi::xml_node member;
    // The document is passed by reference and Parse runs while the arguments are evaluated, so
    // OpenResponse already sees the loaded tree.
    if (const int error = OpenResponse(document, Parse(document, envelope), "Register", member))
        return error;
    if (!member)
        return soap_call::SOAP_OK;
    // Filled apart from the response, so a malformed number leaves the response empty instead of
    // half written. Numbers missing from the reply stay 0.
    KRTCollector__RegisterResult result;
    if (!ReadInt(member, "seq_no", result.seq_no) ||
        !ReadInt(member, "error_code", result.error_code))
        return soap_call::SOAP_SYNTAX_ERROR;
    ReadString(member, "description", result.description);
    response.result = std::move(result);
    return soap_call::SOAP_OK;
}

int CollectorBindingProxy::ReadSendMessageResponse(const std::string& envelope,
                                                   KRTCollector2__SendMessageResponse& response) {
    response.result.reset();
    pugi::xml_document document;
    pugi::xml_node member;
    if (const int error = OpenResponse(document, Parse(document, envelope), "SendMessage", member))
        return error;
    // An empty result with SOAP_OK tells the caller that the service answered without a "return"
    // element.
    if (!member)
        return soap_call::SOAP_OK;
    KRTCollector__Result result;
    // An absent error_code is accepted and stays 0; only text that is not a 32-bit integer is a
    // syntax error.
    if (!ReadInt(member, "error_code", result.error_code))
        return soap_call::SOAP_SYNTAX_ERROR;
    ReadString(member, "description", result.description);
    response.result = std::move(result);
    return soap_call::SOAP_OK;
}

namespace {

// A reply that is not 200 counts as its fault when it carries one, else as an HTTP error.
template <typename Response, typename Reader>
int Finish(int called, unsigned status, const std::string& reply, Response& response, Reader read) {
    // Needed here as well as in the readers, because a failed call returns before a reader runs.
    response.result.reset();
    if (called != soap_call::SOAP_OK)
        return called;
    // The body is read whatever the status, since that is the only way to find a fault in an error
    // reply.
    const int error = read(reply, response);
    // Status 500 with a Fault gives SOAP_FAULT; status 500 with a well-formed response gives
    // SOAP_HTTP_ERROR, and the result just read is dropped.
    if (status != 200 && error != soap_call::SOAP_FAULT) {
        response.result.reset();
        return soap_call::SOAP_HTTP_ERROR;
    }
    return error;
}

} // namespace

int CollectorBindingProxy::Register(KRTCollector2__RegisterResponse& response) {
    std::string reply;
    unsigned status = 0;
    // status keeps its initial 0 when the call fails, but Finish returns the call's error before
    // looking at it.
    const int called = Call("Register", RegisterEnvelope(), reply, status);
    return Finish(called, status, reply, response, &ReadRegisterResponse);
}

int CollectorBindingProxy::SendMessage(const std::string& message,
                                       KRTCollector2__SendMessageResponse& response) {
    std::string reply;
    unsigned status = 0;
    const int called = Call("SendMessage", SendMessageEnvelope(message), reply, status);
    // The reader passed here must match the response type, as Finish hands it that same response
    // object to fill.
    return Finish(called, status, reply, response, &ReadSendMessageResponse);
}

} // namespace KRTCollector_
