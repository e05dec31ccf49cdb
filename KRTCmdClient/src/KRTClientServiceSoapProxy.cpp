/*
 * Each public operation only names itself and hands its records to the shared Call template, whose
 * request and response types select the matching Write and Read overloads. Call settles the
 * address, posts the envelope, stores the reply's cookies and reads the body into the response.
 * The endpoint, fault text and cookies are members changed without a lock, so calls on one proxy
 * must not overlap.
 */
#include "KRTClientServiceSoapProxy.h"

#include "KRTConfig.h"
#include "SoapHttpCall.h"
#include "net/KRT_HttpAddress.h"

using namespace krt_webservice;

// Both texts are copied here, so a later change of the settings does not reach this proxy; without
// a settings object the built-in defaults apply.
KRTClientServiceSoapProxy::KRTClientServiceSoapProxy() {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    m_sDefaultEndpoint = config ? config->m_sDirectorEndpoint : KRTConfig::kDefaultDirectorEndpoint;
    m_sNamespace = config ? config->m_sDirectorNamespace : KRTConfig::kDefaultDirectorNamespace;
}

void KRTClientServiceSoapProxy::SetHttpProxy(const std::string& host, const std::string& port) {
    m_sProxyHost = host;
    m_sProxyPort = port;
}

template <class Request, class Response>
int KRTClientServiceSoapProxy::Call(const char* operation, const Request& request,
                                    Response& response) {
    // Cleared before the first return, so a call that fails early leaves no fault or data of an
    // earlier one.
    m_sFault.clear();
    response = Response();
    // The default is stored in the public field, so a later SetDefaultEndpoint takes effect only
    // once that field is emptied again.
    if (soap_endpoint.empty())
        soap_endpoint = m_sDefaultEndpoint;
    const std::optional<KRT_HttpAddress> address = KRT_HttpAddress::Parse(soap_endpoint);
    if (!address)
        return SOAP_BAD_ENDPOINT;
    // Built from the service's address even when an HTTP proxy carries the call, so cookies stay
    // tied to the service.
    const std::string origin = address->GetHost() + ":" + address->GetPort();

    soap_http::Request post;
    if (m_sProxyHost.empty()) {
        post.host = address->GetHost();
        post.port = address->GetPort();
        post.target = address->GetTarget();
    } else {
        post.host = m_sProxyHost;
        post.port = m_sProxyPort;
        // An HTTP proxy needs the whole address in the request line to know where to forward.
        post.target = address->ToString();
    }
    post.contentType = kContentType;
    post.soapAction = m_sNamespace + operation;
    post.cookies = m_cCookies.HeaderFor(origin);
    post.body = Write(request, m_sNamespace);
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    post.timeoutMs = m_uiTimeoutMs != 0 ? m_uiTimeoutMs
                     : config           ? config->GetNetworkTimeout()
                                        : KRTConfig::kDefaultNetworkTimeout;
    post.stop = m_pStop;
    post.maxHeader = kMaxReplyHeader;
    post.maxBody = kMaxReplyBody;

    soap_http::Reply reply;
    if (const int error = soap_call::ErrorOf(soap_http::Post(post, reply)))
        return error;
    // Stored before the body is judged, so cookies sent with a fault or an error status are kept
    // too.
    m_cCookies.Store(origin, reply.setCookies);
    const int read = Read(reply.body, response, m_sFault);
    // A fault comes with an error status; any other answer must come with 200.
    if (read != SOAP_FAULT && reply.status != 200) {
        // A body that read well under status 500, say, has already filled the response; it is
        // emptied so no data accompanies the error.
        response = Response();
        return SOAP_HTTP_ERROR;
    }
    return read;
}

int KRTClientServiceSoapProxy::GetChallengeCode(
    const _KRTWebService__GetChallengeCode& request,
    _KRTWebService__GetChallengeCodeResponse& response) {
    return Call("GetChallengeCode", request, response);
}

int KRTClientServiceSoapProxy::Login(const _KRTWebService__Login& request,
                                     _KRTWebService__LoginResponse& response) {
    return Call("Login", request, response);
}

int KRTClientServiceSoapProxy::Register(const _KRTWebService__Register& request,
                                        _KRTWebService__RegisterResponse& response) {
    return Call("Register", request, response);
}

int KRTClientServiceSoapProxy::Unregister(const _KRTWebService__Unregister& request,
                                          _KRTWebService__UnregisterResponse& response) {
    return Call("Unregister", request, response);
}

int KRTClientServiceSoapProxy::UpdateProfile(const _KRTWebService__UpdateProfile& request,
                                             _KRTWebService__UpdateProfileResponse& response) {
    return Call("UpdateProfile", request, response);
}
