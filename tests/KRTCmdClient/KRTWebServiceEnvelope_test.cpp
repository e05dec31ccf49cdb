/*
 * Checks both directions of the director's SOAP messages: Write turns request structs into
 * envelope text, and Read fills response structs from replies. Requests are compared with the
 * expected text character for character, so element order, prefixes and escaping all count.
 * Replies are wrapped by a helper and read back field by field, including reordered, partial and
 * unknown content. Failing replies must give the right error code and leave no result in the
 * response.
 */
#include "KRTWebServiceEnvelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace KRTWebServiceEnvelope_test {

namespace {

using namespace krt_webservice;

// The replies bind their t prefix to this namespace and Write receives it as an argument. The
// expected request header spells it out again, so a change here must be made there too.
const std::string kNs = "http://director.test/krtdirector/";

// Builds a reply around a body, using the prefixes e and t. These differ from the prefixes Write
// produces, so a successful read shows that the reader does not depend on the prefix names. The
// second argument swaps the envelope namespace to test other SOAP editions or an invalid one.
std::string Envelope(const std::string& body,
                     const std::string& envelopeNs = "http://www.w3.org/2003/05/soap-envelope") {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><e:Envelope xmlns:e=\"" + envelopeNs +
           "\" xmlns:t=\"" + kNs + "\"><e:Body>" + body + "</e:Body></e:Envelope>";
}

// The exact opening that Write must produce, up to the body. Two of the declared namespaces are
// the service namespace with a suffix added. The order of the declarations matters because the
// tests compare whole strings.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope "
    "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
    "xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:KRTWebService2=\"http://director.test/krtdirector/KRTClientServiceSoap\" "
    "xmlns:KRTWebService=\"http://director.test/krtdirector/\" "
    "xmlns:KRTWebService3=\"http://director.test/krtdirector/KRTClientServiceSoap12\">"
    "<SOAP-ENV:Body>";
const std::string kTail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";

TEST(KRTWebServiceEnvelope, RequestsCarryTheNamespaceTableAndOnlyThePresentChildren) {
    // An operation without parameters is written as one self-closing element.
    EXPECT_EQ(Write(_KRTWebService__GetChallengeCode{}, kNs),
              kHead + "<KRTWebService:GetChallengeCode/>" + kTail);

    // Only three members are set, and the unset ones must leave no element at all, not an empty
    // one. The profile is itself XML but travels as escaped text, so its angle brackets become
    // entities and the director receives it as a string.
    _KRTWebService__Login login;
    login.clientVersion = "1.5.8.0";
    login.profile = "<Profile/>";
    login.deviceCap = "a & b";
    EXPECT_EQ(Write(login, kNs),
              kHead +
                  "<KRTWebService:Login><KRTWebService:clientVersion>1.5.8.0</"
                  "KRTWebService:clientVersion><KRTWebService:profile>&lt;Profile/&gt;</"
                  "KRTWebService:profile><KRTWebService:deviceCap>a &amp; b</"
                  "KRTWebService:deviceCap></KRTWebService:Login>" +
                  kTail);

    _KRTWebService__UpdateProfile update;
    update.sessionID = "S1";
    // The nested struct becomes a nested element with its children in a fixed order. The boolean
    // is written as the word true, and the empty optional at the end leaves no element.
    update.cmdServer = KRTWebService__CommandServer{"10.0.0.1", 5400, 5401, true, std::nullopt};
    EXPECT_EQ(Write(update, kNs),
              kHead +
                  "<KRTWebService:UpdateProfile><KRTWebService:sessionID>S1</"
                  "KRTWebService:sessionID><KRTWebService:cmdServer><KRTWebService:ExternalIP>10.0."
                  "0.1</KRTWebService:ExternalIP><KRTWebService:Port>5400</"
                  "KRTWebService:Port><KRTWebService:SendingPort>5401</"
                  "KRTWebService:SendingPort><KRTWebService:Active>true</KRTWebService:Active></"
                  "KRTWebService:cmdServer></KRTWebService:UpdateProfile>" +
                  kTail);
}

TEST(KRTWebServiceEnvelope, LoginReplyIsReadInAnyOrderSkippingUnknownChildren) {
    // The children come in a different order from the struct, with an unknown element among them.
    // The SID inside that unknown element must be skipped along with its parent, and of the two
    // direct SIDs the first one, S42, wins.
    const std::string reply = Envelope(
        "<t:LoginResponse><t:LoginResult>"
        "<t:KeepAlive>1500.5</t:KeepAlive><t:Unknown><t:SID>not this</t:SID></t:Unknown>"
        "<t:Status><t:Description>fine</t:Description><t:ErrorCode>0</t:ErrorCode></t:Status>"
        "<t:SID>S42</t:SID><t:SID>second</t:SID>"
        "<t:CommandServer><t:Active>1</t:Active><t:Port>5400</t:Port>"
        "<t:ExternalIP>10.1.2.3</t:ExternalIP></t:CommandServer>"
        "<t:GroupID>g_1</t:GroupID><t:StationID>7</t:StationID>"
        "</t:LoginResult></t:LoginResponse>");
    _KRTWebService__LoginResponse response;
    std::string fault;
    ASSERT_EQ(Read(reply, response, fault), SOAP_OK);
    ASSERT_TRUE(response.LoginResult);
    const KRTWebService__LoginResult& result = *response.LoginResult;
    ASSERT_TRUE(result.Status);
    EXPECT_EQ(result.Status->ErrorCode, 0);
    EXPECT_EQ(result.Status->Description, "fine");
    EXPECT_EQ(result.SID, "S42");
    EXPECT_DOUBLE_EQ(result.KeepAlive, 1500.5);
    ASSERT_TRUE(result.CommandServer);
    EXPECT_TRUE(result.CommandServer->Active);
    EXPECT_EQ(result.CommandServer->Port, 5400);
    // The reply has no SendingPort, so the plain number reads as 0, while the absent optional Path
    // stays empty and can be told apart from an empty string.
    EXPECT_EQ(result.CommandServer->SendingPort, 0);
    EXPECT_FALSE(result.CommandServer->Path);
    EXPECT_EQ(result.StationID, 7);
    EXPECT_FALSE(result.Channels);
    EXPECT_FALSE(result.Warning);
}

TEST(KRTWebServiceEnvelope, RepliesOfEveryOperationAndEveryEnvelopeEdition) {
    // The same reply must be read under each of the three envelope namespaces. The value -17 also
    // shows that the challenge data is read as a signed number.
    for (const char* edition :
         {"http://www.w3.org/2003/05/soap-envelope", "http://www.w3.org/2001/12/soap-envelope",
          "http://schemas.xmlsoap.org/soap/envelope/"}) {
        _KRTWebService__GetChallengeCodeResponse challenge;
        std::string fault;
        ASSERT_EQ(Read(Envelope("<t:GetChallengeCodeResponse><t:GetChallengeCodeResult><t:Data>"
                                "-17</t:Data><t:Status><t:ErrorCode>3</t:ErrorCode></t:Status>"
                                "</t:GetChallengeCodeResult></t:GetChallengeCodeResponse>",
                                edition),
                       challenge, fault),
                  SOAP_OK)
            << edition;
        EXPECT_EQ(challenge.GetChallengeCodeResult->Data, -17);
        EXPECT_EQ(challenge.GetChallengeCodeResult->Status->ErrorCode, 3);
    }

    _KRTWebService__RegisterResponse registered;
    std::string fault;
    // The unknown element between the two RegisterSet entries is skipped without ending the list,
    // so two entries remain. The second one carries only a Variable, so its ChannelID stays unset
    // instead of becoming an empty string.
    ASSERT_EQ(Read(Envelope("<t:RegisterResponse><t:RegisterResult><t:List>"
                            "<t:RegisterSet><t:ChannelID>5</t:ChannelID></t:RegisterSet>"
                            "<t:Other/><t:RegisterSet><t:Variable>v</t:Variable></t:RegisterSet>"
                            "</t:List></t:RegisterResult></t:RegisterResponse>"),
                   registered, fault),
              SOAP_OK);
    ASSERT_EQ(registered.RegisterResult->List->RegisterSet.size(), 2u);
    EXPECT_EQ(registered.RegisterResult->List->RegisterSet[0].ChannelID, "5");
    EXPECT_FALSE(registered.RegisterResult->List->RegisterSet[1].ChannelID);
    EXPECT_FALSE(registered.RegisterResult->Status);

    _KRTWebService__UpdateProfileResponse profile;
    ASSERT_EQ(Read(Envelope("<t:UpdateProfileResponse><t:UpdateProfileResult><t:HashProfile>H"
                            "</t:HashProfile></t:UpdateProfileResult></t:UpdateProfileResponse>"),
                   profile, fault),
              SOAP_OK);
    EXPECT_EQ(profile.UpdateProfileResult->HashProfile, "H");

    _KRTWebService__UnregisterResponse unregistered;
    // A response element with no content is a success without a result. This differs from a body
    // that lacks the response element, which gives SOAP_NO_METHOD.
    ASSERT_EQ(Read(Envelope("<t:UnregisterResponse/>"), unregistered, fault), SOAP_OK);
    EXPECT_FALSE(unregistered.UnregisterResult);
}

TEST(KRTWebServiceEnvelope, FaultsAndMalformedRepliesAreErrorsWithNothingFilled) {
    // Each entry pairs a reply with the error that reading it as a login response must give. The
    // first is a fault, followed by broken XML and envelopes without a known namespace. Next come
    // a body holding another operation's response and an empty body. The rest are well formed but
    // hold a bad value: one such as 9x fails the whole reply although the 5 before it is valid,
    // and 99999999999 does not fit in 32 bits.
    const struct {
        std::string text;
        int error;
    } cases[] = {
        {Envelope("<e:Fault><e:Code><e:Value>e:Receiver</e:Value></e:Code><e:Reason><e:Text "
                  "xml:lang=\"en\">login refused</e:Text></e:Reason></e:Fault>"),
         SOAP_FAULT},
        {"<<<not xml", SOAP_SYNTAX_ERROR},
        {"<Envelope><Body><t:LoginResponse/></Body></Envelope>", SOAP_SYNTAX_ERROR},
        {Envelope("", "http://example.com/not-an-envelope"), SOAP_SYNTAX_ERROR},
        {Envelope("<t:RegisterResponse/>"), SOAP_NO_METHOD},
        {Envelope(""), SOAP_NO_METHOD},
        {Envelope("<t:LoginResponse><t:LoginResult><t:Status><t:ErrorCode>zero</t:ErrorCode>"
                  "</t:Status></t:LoginResult></t:LoginResponse>"),
         SOAP_SYNTAX_ERROR},
        {Envelope("<t:LoginResponse><t:LoginResult><t:Channels><t:int>5</t:int><t:int>9x</t:int>"
                  "</t:Channels></t:LoginResult></t:LoginResponse>"),
         SOAP_SYNTAX_ERROR},
        {Envelope("<t:LoginResponse><t:LoginResult><t:KeepAlive>inf</t:KeepAlive>"
                  "</t:LoginResult></t:LoginResponse>"),
         SOAP_SYNTAX_ERROR},
        {Envelope("<t:LoginResponse><t:LoginResult><t:CommandServer><t:Active>yes</t:Active>"
                  "</t:CommandServer></t:LoginResult></t:LoginResponse>"),
         SOAP_SYNTAX_ERROR},
        {Envelope("<t:LoginResponse><t:LoginResult><t:CommandServer><t:Port>99999999999</t:Port>"
                  "</t:CommandServer></t:LoginResult></t:LoginResponse>"),
         SOAP_SYNTAX_ERROR},
    };
    for (const auto& c : cases) {
        _KRTWebService__LoginResponse response;
        // The result is filled beforehand so that the check below proves Read clears it on
        // failure, and does not merely leave an empty response untouched.
        response.LoginResult.emplace();
        std::string fault;
        EXPECT_EQ(Read(c.text, response, fault), c.error) << c.text;
        EXPECT_FALSE(response.LoginResult) << c.text;
        // For a fault, the message handed back is the text inside the Reason element, not the
        // fault code.
        if (c.error == SOAP_FAULT) {
            EXPECT_EQ(fault, "login refused");
        }
    }
}

TEST(KRTWebServiceEnvelope, ChannelsAndSpecialNumbersRead) {
    _KRTWebService__LoginResponse response;
    std::string fault;
    // Spaces around a number are ignored, so " 5 " reads as 5. Infinity is accepted in the XML
    // Schema spelling -INF, whereas the lower-case inf is rejected in the failure cases above.
    ASSERT_EQ(Read(Envelope("<t:LoginResponse><t:LoginResult><t:Channels><t:int> 5 </t:int>"
                            "<t:int>-9</t:int></t:Channels><t:KeepAlive>-INF</t:KeepAlive>"
                            "<t:CommandServer><t:Active>false</t:Active></t:CommandServer>"
                            "</t:LoginResult></t:LoginResponse>"),
                   response, fault),
              SOAP_OK);
    EXPECT_EQ(response.LoginResult->Channels->int_, (std::vector<int32_t>{5, -9}));
    EXPECT_TRUE(std::isinf(response.LoginResult->KeepAlive));
    EXPECT_FALSE(response.LoginResult->CommandServer->Active);
}

} // namespace

} // namespace KRTWebServiceEnvelope_test
