/*
 * Turns the request records of the web service into SOAP 1.2 envelopes and reads its replies back
 * into records. The Write overloads fill the operation element of a RequestWriter and save it as
 * text. The Read overloads hand over to ReadReply, which checks the envelope, sorts out faults and
 * lets the type of the response's result field choose the matching ReadResult. No state is kept
 * between calls; a reply's outcome is the returned SOAP code, with the fault text beside it.
 */
#include "KRTWebServiceEnvelope.h"

#include "SoapXml.h"

#include <pugixml.hpp>

#include <sstream>

namespace krt_webservice {
namespace {

using namespace soap_xml;

constexpr const char* kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";
constexpr const char* kSchema = "http://www.w3.org/2001/XMLSchema";
// Has to match the "xmlns:KRTWebService" attribute that the RequestWriter constructor puts on the
// envelope, or the element names would carry an undeclared prefix.
constexpr const char* kPrefix = "KRTWebService:";

// Owns the document of one request. Nodes handed out point into it, so they may be used only while
// the writer lives, and elements have to be added before Save.
class RequestWriter {
public:
    RequestWriter(const char* operation, const std::string& serviceNamespace) {
        pugi::xml_node declaration = m_cDocument.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "UTF-8";
        pugi::xml_node envelope = m_cDocument.append_child("SOAP-ENV:Envelope");
        // The service namespace is joined as it stands, so it has to bring its own trailing
        // separator: "urn:x/" gives "urn:x/KRTClientServiceSoap".
        const std::pair<const char*, std::string> table[] = {
            {"xmlns:SOAP-ENV", kEnvelope12},
            {"xmlns:SOAP-ENC", kEncoding12},
            {"xmlns:xsi", kSchemaInstance},
            {"xmlns:xsd", kSchema},
            {"xmlns:KRTWebService2", serviceNamespace + "KRTClientServiceSoap"},
            {"xmlns:KRTWebService", serviceNamespace},
            {"xmlns:KRTWebService3", serviceNamespace + "KRTClientServiceSoap12"},
        };
        for (const auto& [attribute, uri] : table)
            envelope.append_attribute(attribute) = uri.c_str();
        // pugixml copies the name, so the temporary string may go at the end of the statement.
        m_cOperation = envelope.append_child("SOAP-ENV:Body").append_child(Name(operation).c_str());
    }

    pugi::xml_node Operation() const { return m_cOperation; }

    static std::string Name(const char* local) { return std::string(kPrefix) + local; }

    // An unset value writes no element, while a set but empty one still does. Markup in the text
    // is escaped on saving: a profile "<Profile/>" travels as "&lt;Profile/&gt;", as text and not
    // as child elements. The node is a light handle, so passing it by value still changes the
    // writer's document.
    static void Text(pugi::xml_node parent, const char* local,
                     const std::optional<std::string>& value) {
        if (value)
            parent.append_child(Name(local).c_str()).text().set(value->c_str());
    }

    static void Value(pugi::xml_node parent, const char* local, const std::string& value) {
        parent.append_child(Name(local).c_str()).text().set(value.c_str());
    }

    std::string Save() const {
        std::ostringstream out;
        // The raw format adds no indentation or line breaks between the elements.
        m_cDocument.save(out, "", pugi::format_raw, pugi::encoding_utf8);
        return out.str();
    }

private:
    pugi::xml_document m_cDocument;
    pugi::xml_node m_cOperation;
};

// A missing element leaves the value as it was, and an empty one sets it to an empty string, so
// callers can tell the two apart.
void ReadText(const pugi::xml_node& parent, const char* local, std::optional<std::string>& value) {
    if (const pugi::xml_node member = Child(parent, local))
        value = member.text().get();
}

// A result without a Status is no read error: the record's Status stays unset, which Succeeded in
// KRTServerInterface.cpp counts as a failure. False means that the ErrorCode could not be read.
bool ReadStatus(const pugi::xml_node& result, KRTWebService__Result& record) {
    const pugi::xml_node node = Child(result, "Status");
    if (!node)
        return true;
    KRTWebService__Status status;
    if (!ReadInt(node, "ErrorCode", status.ErrorCode))
        return false;
    ReadText(node, "Description", status.Description);
    record.Status = std::move(status);
    return true;
}

// Fills a local record first, so a bad number leaves the caller's value untouched. The port's
// range is not checked here; TakeLoginReply does that.
bool ReadCommandServer(const pugi::xml_node& parent, const char* local,
                       std::optional<KRTWebService__CommandServer>& value) {
    const pugi::xml_node node = Child(parent, local);
    if (!node)
        return true;
    KRTWebService__CommandServer server;
    ReadText(node, "ExternalIP", server.ExternalIP);
    ReadText(node, "Path", server.Path);
    if (!ReadInt(node, "Port", server.Port) || !ReadInt(node, "SendingPort", server.SendingPort) ||
        !ReadBool(node, "Active", server.Active))
        return false;
    value = std::move(server);
    return true;
}

bool ReadResult(const pugi::xml_node& node, KRTWebService__SingleResultOfInt32& record) {
    return ReadStatus(node, record) && ReadInt(node, "Data", record.Data);
}

bool ReadResult(const pugi::xml_node& node, KRTWebService__LoginResult& record) {
    if (!ReadStatus(node, record) ||
        !ReadCommandServer(node, "CommandServer", record.CommandServer) ||
        !ReadInt(node, "StationID", record.StationID) ||
        !ReadDouble(node, "KeepAlive", record.KeepAlive))
        return false;
    ReadText(node, "SID", record.SID);
    ReadText(node, "GroupID", record.GroupID);
    ReadText(node, "Warning", record.Warning);
    // A missing Channels element leaves the list unset, which TakeLoginReply refuses. An empty one
    // gives a set list without ids: that login is accepted, but Register then fails.
    if (const pugi::xml_node channels = Child(node, "Channels")) {
        KRTWebService__ArrayOfInt list;
        for (pugi::xml_node item = channels.first_child(); item; item = item.next_sibling()) {
            if (item.type() != pugi::node_element || LocalName(item) != "int")
                continue;
            int32_t id = 0;
            // One unreadable id fails the whole reply, so the caller does not get a shortened list
            // of permitted channels.
            if (!ParseInt(item.text().get(), id))
                return false;
            list.int_.push_back(id);
        }
        record.Channels = std::move(list);
    }
    return true;
}

bool ReadResult(const pugi::xml_node& node, KRTWebService__RegisterResult& record) {
    if (!ReadStatus(node, record))
        return false;
    if (const pugi::xml_node list = Child(node, "List")) {
        KRTWebService__ArrayOfRegisterSet sets;
        for (pugi::xml_node item = list.first_child(); item; item = item.next_sibling()) {
            if (item.type() != pugi::node_element || LocalName(item) != "RegisterSet")
                continue;
            KRTWebService__RegisterSet set;
            ReadText(item, "ChannelID", set.ChannelID);
            ReadText(item, "Variable", set.Variable);
            // Entries keep their order and their unset fields, because
            // KRTServerInterface::Register fills a missing field from the entry before it.
            sets.RegisterSet.push_back(std::move(set));
        }
        record.List = std::move(sets);
    }
    return true;
}

bool ReadResult(const pugi::xml_node& node, KRTWebService__UnregisterResult& record) {
    return ReadStatus(node, record);
}

bool ReadResult(const pugi::xml_node& node, KRTWebService__UpdateProfileResult& record) {
    if (!ReadStatus(node, record))
        return false;
    ReadText(node, "HashProfile", record.HashProfile);
    return true;
}

// The fault's reason: SOAP 1.2 "Reason/Text", SOAP 1.1 "faultstring".
std::string FaultReason(const pugi::xml_node& fault) {
    if (const pugi::xml_node text = Child(Child(fault, "Reason"), "Text"))
        return text.text().get();
    // pugixml gives an empty string for a missing node, so a fault with neither form has an empty
    // reason.
    return Child(fault, "faultstring").text().get();
}

// For "Login" the body has to hold "LoginResponse", and the record is read from its child
// "LoginResult". The fault text is written only when SOAP_FAULT is returned.
template <class Result>
int ReadReply(const std::string& envelope, const char* operation, std::optional<Result>& slot,
              std::string& fault) {
    // Cleared first, so that no error return leaves the result of an earlier reply in the slot.
    slot.reset();
    pugi::xml_document document;
    bool isEnvelope = false;
    const bool parsed = Parse(document, envelope);
    const pugi::xml_node first = parsed ? BodyContent(document, isEnvelope) : pugi::xml_node();
    if (!parsed || !isEnvelope)
        return SOAP_SYNTAX_ERROR;
    // Tested before the operation's name, or a fault would be reported as SOAP_NO_METHOD.
    if (first && IsEnvelopeElement(first, "Fault")) {
        fault = FaultReason(first);
        return SOAP_FAULT;
    }
    const std::string name(operation);
    if (!first || LocalName(first) != name + "Response")
        return SOAP_NO_METHOD;
    // A response without its result element still returns SOAP_OK with an empty slot, so callers
    // have to test the slot as well as the code.
    if (const pugi::xml_node node = Child(first, name + "Result")) {
        Result result;
        if (!ReadResult(node, result))
            return SOAP_SYNTAX_ERROR;
        slot = std::move(result);
    }
    return SOAP_OK;
}

} // namespace

std::string Write(const _KRTWebService__GetChallengeCode&, const std::string& serviceNamespace) {
    // This request has no fields, so its operation element stays empty.
    return RequestWriter("GetChallengeCode", serviceNamespace).Save();
}

std::string Write(const _KRTWebService__Login& request, const std::string& serviceNamespace) {
    RequestWriter writer("Login", serviceNamespace);
    pugi::xml_node node = writer.Operation();
    RequestWriter::Text(node, "clientVersion", request.clientVersion);
    RequestWriter::Text(node, "profile", request.profile);
    RequestWriter::Text(node, "deviceCap", request.deviceCap);
    RequestWriter::Text(node, "hashString", request.hashString);
    return writer.Save();
}

std::string Write(const _KRTWebService__Register& request, const std::string& serviceNamespace) {
    RequestWriter writer("Register", serviceNamespace);
    RequestWriter::Text(writer.Operation(), "channelIDs", request.channelIDs);
    return writer.Save();
}

std::string Write(const _KRTWebService__Unregister& request, const std::string& serviceNamespace) {
    RequestWriter writer("Unregister", serviceNamespace);
    RequestWriter::Text(writer.Operation(), "channelIDs", request.channelIDs);
    RequestWriter::Text(writer.Operation(), "sessionID", request.sessionID);
    return writer.Save();
}

std::string Write(const _KRTWebService__UpdateProfile& request,
                  const std::string& serviceNamespace) {
    RequestWriter writer("UpdateProfile", serviceNamespace);
    pugi::xml_node node = writer.Operation();
    RequestWriter::Text(node, "sessionID", request.sessionID);
    RequestWriter::Text(node, "profile", request.profile);
    // Without a command server the whole element is left out. With one, the numbers and the flag
    // are always written, and ExternalIP and Path only if set.
    if (request.cmdServer) {
        const KRTWebService__CommandServer& server = *request.cmdServer;
        pugi::xml_node child = node.append_child(RequestWriter::Name("cmdServer").c_str());
        RequestWriter::Text(child, "ExternalIP", server.ExternalIP);
        RequestWriter::Value(child, "Port", std::to_string(server.Port));
        RequestWriter::Value(child, "SendingPort", std::to_string(server.SendingPort));
        RequestWriter::Value(child, "Active", server.Active ? "true" : "false");
        RequestWriter::Text(child, "Path", server.Path);
    }
    RequestWriter::Text(node, "checkSum", request.checkSum);
    return writer.Save();
}

int Read(const std::string& envelope, _KRTWebService__GetChallengeCodeResponse& response,
         std::string& fault) {
    return ReadReply(envelope, "GetChallengeCode", response.GetChallengeCodeResult, fault);
}

int Read(const std::string& envelope, _KRTWebService__LoginResponse& response, std::string& fault) {
    return ReadReply(envelope, "Login", response.LoginResult, fault);
}

int Read(const std::string& envelope, _KRTWebService__RegisterResponse& response,
         std::string& fault) {
    return ReadReply(envelope, "Register", response.RegisterResult, fault);
}

int Read(const std::string& envelope, _KRTWebService__UnregisterResponse& response,
         std::string& fault) {
    return ReadReply(envelope, "Unregister", response.UnregisterResult, fault);
}

int Read(const std::string& envelope, _KRTWebService__UpdateProfileResponse& response,
         std::string& fault) {
    return ReadReply(envelope, "UpdateProfile", response.UpdateProfileResult, fault);
}

} // namespace krt_webservice
