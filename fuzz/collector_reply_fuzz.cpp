// Arbitrary bytes as a collector service's reply envelope (both operations) and as a usage
// message: every read ends in a known answer, and a result is filled only on success.
#include "CollectorBindingProxy.h"
#include "KRT_KRTCollectorClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

bool Known(int answer) {
    return answer >= soap_call::SOAP_OK &&
           answer <= soap_call::SOAP_BAD_ENDPOINT;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using Proxy = KRTCollector_::CollectorBindingProxy;
    const std::string text(reinterpret_cast<const char*>(data), size);

    KRTCollector2__RegisterResponse registered;
    const int first = Proxy::ReadRegisterResponse(text, registered);
    Check(Known(first));
    Check(first == soap_call::SOAP_OK || !registered.result);

    KRTCollector2__SendMessageResponse sent;
    const int second = Proxy::ReadSendMessageResponse(text, sent);
    Check(Known(second));
    Check(second == soap_call::SOAP_OK || !sent.result);

    const std::string plain = KRT_KRTCollectorClient::GenerateMessageText(1, text);
    Check(plain.empty() == !KRT_KRTCollectorClient::IsAcceptableMessage(text));
    return 0;
}
