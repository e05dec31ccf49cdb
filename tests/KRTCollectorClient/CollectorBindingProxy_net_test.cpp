#include "CollectorBindingProxy.h"
#include "CollectorService.h"
#include "OversizedReplyProxy.h"

#include <gtest/gtest.h>

#include <string>

namespace CollectorBindingProxy_net_test {

namespace {

using Proxy = KRTCollector_::CollectorBindingProxy;
using namespace quelm::test;

constexpr size_t kCap = Proxy::kMaxReplyBody;
// Far more than the socket buffers of the loopback hold: a client that stops reading at its
// cap closes the connection before the peer has written it all.
constexpr size_t kHuge = 16u << 20;

// The real service's registration reply, padded after its end by the peer: within the cap it
// is an ordinary reply, past it the call fails without reading on, however it arrives.
TEST(CollectorBindingProxyNet, AReplyPastTheCapFailsTheCallHoweverItArrives) {
    CollectorService service("ok", 41);
    const OversizedReplyProxy peer(service.Endpoint());

    for (const char* shape : {"one-write", "chunked", "no-length"}) {
        Proxy proxy;
        proxy.soap_endpoint = peer.Endpoint(shape, kCap);
        KRTCollector2__RegisterResponse response;
        ASSERT_EQ(proxy.Register(response), soap_call::SOAP_OK) << shape;
        ASSERT_TRUE(response.result) << shape;
        EXPECT_EQ(response.result->seq_no, 41) << shape;
    }

    for (const std::string& shape : OversizedReplyProxy::Shapes()) {
        Proxy proxy;
        proxy.soap_endpoint = peer.Endpoint(shape, kHuge);
        KRTCollector2__RegisterResponse response;
        EXPECT_EQ(proxy.Register(response), soap_call::SOAP_HTTP_ERROR) << shape;
        EXPECT_FALSE(response.result) << shape;
        const auto reply = peer.LastReply(shape, kHuge);
        ASSERT_TRUE(reply) << shape;
        EXPECT_EQ((*reply)["status"], 200) << shape;
        EXPECT_EQ((*reply)["complete"], false) << shape << ": the client read on past its cap";
    }
}

} // namespace

} // namespace CollectorBindingProxy_net_test
