#include "DirectorService.h"
#include "KRTClientServiceSoapProxy.h"
#include "OversizedReplyProxy.h"

#include <gtest/gtest.h>

#include <string>

namespace KRTClientServiceSoapProxy_net_test {

namespace {

using namespace quelm::test;

constexpr size_t kCap = KRTClientServiceSoapProxy::kMaxReplyBody;
// Far more than the socket buffers of the loopback hold: a client that stops reading at its
// cap closes the connection before the peer has written it all.
constexpr size_t kHuge = 16u << 20;

// The real service's challenge reply, padded after its end by the peer: within the cap it
// is an ordinary reply, past it the call fails without reading on, however it arrives.
TEST(KRTClientServiceSoapProxyNet, AReplyPastTheCapFailsTheCallHoweverItArrives) {
    DirectorService service("ok"); // challenge 48213
    const OversizedReplyProxy peer(service.Endpoint());

    for (const char* shape : {"one-write", "chunked", "no-length"}) {
        KRTClientServiceSoapProxy proxy;
        proxy.soap_endpoint = peer.Endpoint(shape, kCap);
        _KRTWebService__GetChallengeCodeResponse response;
        ASSERT_EQ(proxy.GetChallengeCode({}, response), krt_webservice::SOAP_OK) << shape;
        ASSERT_TRUE(response.GetChallengeCodeResult) << shape;
        EXPECT_EQ(response.GetChallengeCodeResult->Data, 48213) << shape;
    }

    for (const std::string& shape : OversizedReplyProxy::Shapes()) {
        KRTClientServiceSoapProxy proxy;
        proxy.soap_endpoint = peer.Endpoint(shape, kHuge);
        _KRTWebService__GetChallengeCodeResponse response;
        EXPECT_EQ(proxy.GetChallengeCode({}, response), krt_webservice::SOAP_HTTP_ERROR) << shape;
        EXPECT_FALSE(response.GetChallengeCodeResult) << shape;
        const auto reply = peer.LastReply(shape, kHuge);
        ASSERT_TRUE(reply) << shape;
        EXPECT_EQ((*reply)["status"], 200) << shape;
        EXPECT_EQ((*reply)["complete"], false) << shape << ": the client read on past its cap";
    }
}

} // namespace

} // namespace KRTClientServiceSoapProxy_net_test
