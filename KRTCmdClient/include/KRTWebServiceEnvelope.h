#pragma once
// The director service's envelopes: requests written as SOAP 1.2 document/literal with the
// service's namespace table, replies read leniently (children in any order, each taken
// once, unknown ones skipped, missing ones left at their defaults; the envelope namespace
// of any edition).
#include "KRTWebServiceMessages.h"
#include "SoapCallError.h"

#include <string>

namespace krt_webservice {

using soap_call::SoapError;
using enum soap_call::SoapError;

// The namespace table's URIs, prefixes as written on the envelope.
inline constexpr const char* kEnvelope12 = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* kEncoding12 = "http://www.w3.org/2003/05/soap-encoding";

// Request envelopes; serviceNamespace is the service's URI (ending in "/").
std::string Write(const _KRTWebService__GetChallengeCode& request,
                  const std::string& serviceNamespace);
std::string Write(const _KRTWebService__Login& request, const std::string& serviceNamespace);
std::string Write(const _KRTWebService__Register& request, const std::string& serviceNamespace);
std::string Write(const _KRTWebService__Unregister& request, const std::string& serviceNamespace);
std::string Write(const _KRTWebService__UpdateProfile& request,
                  const std::string& serviceNamespace);

// Reads a reply envelope into response (cleared first): SOAP_OK, SOAP_FAULT (fault then
// holds the fault's reason), SOAP_NO_METHOD or SOAP_SYNTAX_ERROR.
int Read(const std::string& envelope, _KRTWebService__GetChallengeCodeResponse& response,
         std::string& fault);
int Read(const std::string& envelope, _KRTWebService__LoginResponse& response, std::string& fault);
int Read(const std::string& envelope, _KRTWebService__RegisterResponse& response,
         std::string& fault);
int Read(const std::string& envelope, _KRTWebService__UnregisterResponse& response,
         std::string& fault);
int Read(const std::string& envelope, _KRTWebService__UpdateProfileResponse& response,
         std::string& fault);

} // namespace krt_webservice
