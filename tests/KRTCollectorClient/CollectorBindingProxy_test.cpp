/*
 * Checks the collector client's SOAP text without a server. Envelopes built by the proxy are
 * parsed by Python's ElementTree, so the writer is judged by an independent reader, with a few
 * direct searches for details that parsing hides. Handwritten replies go straight to the static
 * read functions, which must return the right error code and leave no old result behind. The last
 * test calls Register itself, but only with endpoints that must be refused.
 */
#include "CollectorBindingProxy.h"
#include "PythonOracle.h"

#include <gtest/gtest.h>

#include <string>

namespace CollectorBindingProxy_test {

namespace {

using Proxy = KRTCollector_::CollectorBindingProxy;
using quelm::test::RunPython;

// Python's ElementTree reads the envelope: each body element with its namespace-qualified
// tag, its children's tags and its text.
std::string DescribeBody(const std::string& envelope) {
    // The first line printed holds the root tag and its encodingStyle. Each body element follows
    // with its child count and text, and its children are indented below it. Python prints None
    // where an element has no text, which is why the expected strings contain that word.
    return RunPython(
        "import sys, xml.etree.ElementTree as ET\n"
        "root = ET.fromstring(sys.stdin.buffer.read())\n"
        "print(root.tag, root.get('{http://schemas.xmlsoap.org/soap/envelope/}encodingStyle'))\n"
        "body = root.find('{http://schemas.xmlsoap.org/soap/envelope/}Body')\n"
        "for e in body:\n"
        "    print(e.tag, len(list(e)), repr(e.text))\n"
        "    for c in e:\n"
        "        print(' ', c.tag, len(list(c)), repr(c.text))\n",
        envelope);
}

TEST(CollectorBindingProxy, RegisterBodyIsOneEmptyElementWithoutNamespace) {
    Proxy proxy;
    // The namespace is declared on the envelope, but the Register element must not belong to it.
    // ElementTree would show a namespace in braces before the tag, and the expected line has none.
    // Since the parsed description does not show unused declarations, the declaration is searched
    // for in the raw text.
    proxy.SetSchemaNamespace("http://collector.test/wsdl");
    const std::string envelope = proxy.RegisterEnvelope();
    EXPECT_EQ(DescribeBody(envelope), "{http://schemas.xmlsoap.org/soap/envelope/}Envelope "
                                      "http://schemas.xmlsoap.org/soap/encoding/\n"
                                      "Register 0 None\n");
    EXPECT_NE(envelope.find("xmlns:KRTCollector=\"http://collector.test/wsdl\""),
              std::string::npos);
}

TEST(CollectorBindingProxy, SendMessageEscapesMarkupInTheMessage) {
    Proxy proxy;
    const std::string envelope = proxy.SendMessageEnvelope("a<b&c");
    // The raw text must hold the escaped form, and the parsed text below must give back the
    // original a<b&c. Together they show that the message is escaped exactly once.
    EXPECT_NE(envelope.find("<message>a&lt;b&amp;c</message>"), std::string::npos) << envelope;
    EXPECT_EQ(DescribeBody(envelope), "{http://schemas.xmlsoap.org/soap/envelope/}Envelope "
                                      "http://schemas.xmlsoap.org/soap/encoding/\n"
                                      "SendMessage 1 None\n  message 0 'a<b&c'\n");
    // Everything up to the first line break is cut off, which removes the envelope line and leaves
    // the body. An empty message still produces its message element, whose text Python reports as
    // None.
    EXPECT_EQ(DescribeBody(proxy.SendMessageEnvelope(""))
                  .substr(DescribeBody(proxy.SendMessageEnvelope("")).find('\n') + 1),
              "SendMessage 1 None\n  message 0 None\n");
}

// Builds a reply whose elements may use the t prefix or none, since the cases below contain both
// forms. The second argument replaces the envelope namespace.
std::string Wrap(const std::string& body,
                 const std::string& envelopeNs = "http://schemas.xmlsoap.org/soap/envelope/") {
    return "<?xml version='1.0'?><e:Envelope xmlns:e='" + envelopeNs +
           "' xmlns:t='http://collector.test/wsdl'><e:Body>" + body + "</e:Body></e:Envelope>";
}

TEST(CollectorBindingProxy, ReadsRegisterResponses) {
    // Each entry gives a reply, the expected error and, if a result is expected, its fields. An
    // empty response element succeeds without a result, while an empty body or another operation's
    // response gives SOAP_NO_METHOD. The value " -5 " is read with its spaces ignored, and
    // 99999999999 is refused because it does not fit in 32 bits. Where hasResult is false, the
    // remaining values are placeholders that are not compared.
    const struct {
        std::string reply;
        int error;
        bool hasResult;
        int32_t seq;
        int32_t code;
        std::string description;
    } cases[] = {
        {Wrap("<t:RegisterResponse><t:return><t:seq_no>17</t:seq_no><t:error_code>0</t:error_code>"
              "</t:return></t:RegisterResponse>"),
         soap_call::SOAP_OK, true, 17, 0, ""},
        {Wrap("<RegisterResponse><return><seq_no> -5 </seq_no><error_code>3</error_code>"
              "<description>x &amp; y</description></return></RegisterResponse>",
              "http://www.w3.org/2003/05/soap-envelope"),
         soap_call::SOAP_OK, true, -5, 3, "x & y"},
        {Wrap("<t:RegisterResponse/>"), soap_call::SOAP_OK, false, 0, 0, ""},
        {Wrap("<e:Fault><faultcode>e:Server</faultcode><faultstring>no</faultstring></e:Fault>"),
         soap_call::SOAP_FAULT, false, 0, 0, ""},
        {Wrap("<t:SendMessageResponse/>"), soap_call::SOAP_NO_METHOD, false, 0, 0, ""},
        {Wrap(""), soap_call::SOAP_NO_METHOD, false, 0, 0, ""},
        {Wrap("<t:RegisterResponse><return><seq_no>99999999999</seq_no></return></"
              "t:RegisterResponse>"),
         soap_call::SOAP_SYNTAX_ERROR, false, 0, 0, ""},
        {Wrap("<t:RegisterResponse><return><error_code>zero</error_code></return></"
              "t:RegisterResponse>"),
         soap_call::SOAP_SYNTAX_ERROR, false, 0, 0, ""},
        {Wrap("<t:RegisterResponse/>", "urn:not-an-envelope"), soap_call::SOAP_SYNTAX_ERROR, false, 0,
         0, ""},
        {"<<<garbage", soap_call::SOAP_SYNTAX_ERROR, false, 0, 0, ""},
        {"", soap_call::SOAP_SYNTAX_ERROR, false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        KRTCollector2__RegisterResponse response;
        // The old result must disappear in every case, including the successful reply that carries
        // none. Otherwise a caller could take values from an earlier call for the new answer.
        response.result = KRTCollector__RegisterResult{1, 1, "stale"};
        EXPECT_EQ(Proxy::ReadRegisterResponse(c.reply, response), c.error) << c.reply;
        ASSERT_EQ(response.result.has_value(), c.hasResult) << c.reply;
        if (c.hasResult) {
            EXPECT_EQ(response.result->seq_no, c.seq);
            EXPECT_EQ(response.result->error_code, c.code);
            EXPECT_EQ(response.result->description, c.description);
        }
    }
}

TEST(CollectorBindingProxy, ReadsSendMessageResponses) {
    KRTCollector2__SendMessageResponse response;
    EXPECT_EQ(Proxy::ReadSendMessageResponse(
                  Wrap("<t:SendMessageResponse><t:return><t:error_code>1</t:error_code>"
                       "</t:return></t:SendMessageResponse>"),
                  response),
              soap_call::SOAP_OK);
    ASSERT_TRUE(response.result);
    EXPECT_EQ(response.result->error_code, 1);
    // The same response object is used again and still holds the result of the first read, so the
    // check after this call shows that a mismatched reply clears it.
    EXPECT_EQ(Proxy::ReadSendMessageResponse(Wrap("<t:RegisterResponse/>"), response),
              soap_call::SOAP_NO_METHOD);
    EXPECT_FALSE(response.result);
}

TEST(CollectorBindingProxy, AnEndpointThatIsNotHttpIsRefusedWithoutTraffic) {
    Proxy proxy;
    KRTCollector2__RegisterResponse response;
    // The list covers another web scheme, a local file, an address without a scheme, and the right
    // scheme with no host. Each must be refused with SOAP_BAD_ENDPOINT, which is distinct from the
    // error for a failed HTTP exchange.
    for (const char* endpoint :
         {"https://127.0.0.1/x", "file:///etc/passwd", "127.0.0.1:80", "http://"}) {
        proxy.soap_endpoint = endpoint;
        EXPECT_EQ(proxy.Register(response), soap_call::SOAP_BAD_ENDPOINT) << endpoint;
    }
}

} // namespace

} // namespace CollectorBindingProxy_test
