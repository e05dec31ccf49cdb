#pragma once
// The director service's five operations as SOAP 1.2 calls over HTTP: one connection per
// call, closed at its end, with the cookies the service set on earlier calls through this
// proxy sent back to it. Every call ends within the time-out (resolve, connect, write and
// read together), and at once when the stop flag is raised.
#include "KRTSoapCookieJar.h"
#include "KRTWebServiceEnvelope.h"
#include "KRTWebServiceMessages.h"

#include <atomic>
#include <cstdint>
#include <string>

class KRTClientServiceSoapProxy {
public:
    static constexpr size_t kMaxReplyHeader = 16384;
    static constexpr size_t kMaxReplyBody = 1 << 20;
    static constexpr const char* kContentType = "application/soap+xml; charset=utf-8";

    // The default endpoint and the service namespace come from the settings.
    KRTClientServiceSoapProxy();

    // The call's address; an empty one is replaced by the default endpoint at the call.
    std::string soap_endpoint;

    void SetDefaultEndpoint(const std::string& endpoint) { m_sDefaultEndpoint = endpoint; }
    void SetServiceNamespace(const std::string& uri) { m_sNamespace = uri; }
    const std::string& GetServiceNamespace() const { return m_sNamespace; }
    // 0 (the default): the settings' network time-out at the time of each call.
    void SetTimeout(uint32_t ms) { m_uiTimeoutMs = ms; }
    // May be null; the flag must outlive the proxy's calls.
    void SetStopFlag(const std::atomic<bool>* flag) { m_pStop = flag; }
    // An HTTP proxy the calls go through; an empty host goes direct.
    void SetHttpProxy(const std::string& host, const std::string& port);

    // 0, or the krt_webservice::SoapError of the failure.
    int GetChallengeCode(const _KRTWebService__GetChallengeCode& request,
                         _KRTWebService__GetChallengeCodeResponse& response);
    int Login(const _KRTWebService__Login& request, _KRTWebService__LoginResponse& response);
    int Register(const _KRTWebService__Register& request,
                 _KRTWebService__RegisterResponse& response);
    int Unregister(const _KRTWebService__Unregister& request,
                   _KRTWebService__UnregisterResponse& response);
    int UpdateProfile(const _KRTWebService__UpdateProfile& request,
                      _KRTWebService__UpdateProfileResponse& response);

    // The reason of the last call's SOAP fault; empty when it had none.
    const std::string& soap_fault_string() const { return m_sFault; }
    const KRTSoapCookieJar& GetCookies() const { return m_cCookies; }

private:
    template <class Request, class Response>
    int Call(const char* operation, const Request& request, Response& response);

    std::string m_sDefaultEndpoint;
    std::string m_sNamespace;
    uint32_t m_uiTimeoutMs = 0;
    const std::atomic<bool>* m_pStop = nullptr;
    std::string m_sProxyHost;
    std::string m_sProxyPort;
    std::string m_sFault;
    KRTSoapCookieJar m_cCookies;
};
