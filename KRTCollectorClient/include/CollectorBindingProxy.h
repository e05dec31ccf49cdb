#pragma once
// The collector service's two operations, Register and SendMessage, as SOAP 1.1 calls over
// HTTP: one connection per call, closed at its end. Envelopes are written and read with
// pugixml; the exchange runs on an event loop of the call's own on the calling thread, so it
// does not depend on the network transport's lifetime (the engine server deletes the
// transport before the engine and its collector go).
//
// Every call ends within the time-out (resolve, connect, write and read together), and at
// once when the stop flag is raised.
#include "KRTCollectorMessages.h"
#include "SoapCallError.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace KRTCollector_ {

class CollectorBindingProxy {
public:

    static constexpr size_t kMaxReplyHeader = 16384;
    static constexpr size_t kMaxReplyBody = 1 << 20;

    CollectorBindingProxy();

    // The call's address; an empty one is replaced by the default endpoint at the call.
    std::string soap_endpoint;

    // Where the SOAP actions point and the URI of the schema's prefix (the settings' values
    // unless a caller sets others).
    void SetDefaultEndpoint(const std::string& endpoint) { m_sDefaultEndpoint = endpoint; }
    void SetSchemaNamespace(const std::string& uri) { m_sNamespace = uri; }
    void SetTimeout(uint32_t ms) { m_uiTimeoutMs = ms; }
    // May be null; the flag must outlive the proxy's calls.
    void SetStopFlag(const std::atomic<bool>* flag) { m_pStop = flag; }

    int Register(KRTCollector2__RegisterResponse& response);
    int SendMessage(const std::string& message, KRTCollector2__SendMessageResponse& response);

    // The request envelopes as they go on the wire.
    std::string RegisterEnvelope() const;
    std::string SendMessageEnvelope(const std::string& message) const;

    // Reads a reply's envelope into the response: 0, or the error.
    static int ReadRegisterResponse(const std::string& envelope,
                                    KRTCollector2__RegisterResponse& response);
    static int ReadSendMessageResponse(const std::string& envelope,
                                       KRTCollector2__SendMessageResponse& response);

private:
    int Call(const std::string& action, const std::string& envelope, std::string& reply,
             unsigned& status);
    std::string Envelope(const std::string& operation, const std::string* message) const;

    std::string m_sDefaultEndpoint;
    std::string m_sNamespace;
    uint32_t m_uiTimeoutMs;
    const std::atomic<bool>* m_pStop = nullptr;
};

} // namespace KRTCollector_
