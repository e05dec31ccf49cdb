// Arbitrary bytes as a director service's reply envelope, read as every operation's
// response: every read ends in a known answer, and a result is filled only on success.
#include "KRTWebServiceEnvelope.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

template <class Response, class Member>
void ReadAs(const std::string& text, Member Response::*result) {
    Response response;
    std::string fault;
    const int answer = krt_webservice::Read(text, response, fault);
    Check(answer >= krt_webservice::SOAP_OK && answer <= krt_webservice::SOAP_BAD_ENDPOINT);
    Check(answer == krt_webservice::SOAP_OK || !(response.*result));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ReadAs(text, &_KRTWebService__GetChallengeCodeResponse::GetChallengeCodeResult);
    ReadAs(text, &_KRTWebService__LoginResponse::LoginResult);
    ReadAs(text, &_KRTWebService__RegisterResponse::RegisterResult);
    ReadAs(text, &_KRTWebService__UnregisterResponse::UnregisterResult);
    ReadAs(text, &_KRTWebService__UpdateProfileResponse::UpdateProfileResult);
    return 0;
}
