/*
 * Checks the parts of the collector client that need no service: how a message is wrapped and
 * numbered, which fragments are accepted, and how a client behaves before it is registered. The
 * wrapped text is also enciphered, to pin down the length and line breaks of the Base64 that
 * results.
 */
#include "KRTConfig.h"
#include "KRT_Blowfish.h"
#include "KRT_KRTCollectorClient.h"

#include <gtest/gtest.h>

#include <string>

namespace KRT_KRTCollectorClient_test {

namespace {

using Client = KRT_KRTCollectorClient;

TEST(KRT_KRTCollectorClient, ThreeLettersNumberedSevenMakeOneLineAndAHalfOfBase64) {
    const std::string plain = Client::GenerateMessageText(7, "abc");
    EXPECT_EQ(plain, "<Tables><sequence_number>7</sequence_number>abc</Tables>");
    // 8 + 17 + 1 + 18 + 3 + 9 characters. As 56 is a multiple of 8, the padding adds a whole block
    // and the cipher yields 64 bytes.
    EXPECT_EQ(plain.size(), 56u);

    KRTConfig config;
    KRT_Blowfish cipher;
    std::string text;
    cipher.encode(plain, text);
    // 64 enciphered bytes: 88 characters, a line feed after the 72nd and one at the end.
    ASSERT_EQ(text.size(), 90u);
    EXPECT_EQ(text[72], '\n');
    EXPECT_EQ(text.back(), '\n');
    // The first line feed is the one at 72; the second line holds the other 16 characters and its
    // own line feed, 73 + 17 = 90.
    EXPECT_EQ(text.find('\n'), 72u);
}

TEST(KRT_KRTCollectorClient, TakesOnlyWellFormedFragmentsThatLeaveTheNumberingAlone) {
    const struct {
        const char* message;
        bool accepted;
    } cases[] = {
        {"", true},
        {"plain words", true},
        {"<Field><key>a</key><value>1 &lt; 2</value></Field><Field/>", true},
        {"<!-- note --><![CDATA[ <raw> ]]>", true},
        {"<a>", false},                                  // unclosed
        {"</Tables><Tables>", false},                    // breaks out of the wrapper
        {"a < b & c", false},                            // unescaped markup characters
        {"<sequence_number>1</sequence_number>", false}, // a second number
        {"<x><Tables/></x>", false},                     // the wrapper's name, nested
        {"<!DOCTYPE x [<!ENTITY e \"boom\">]><x>&e;</x>", false},
        {"<?pi data?>", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Client::IsAcceptableMessage(c.message), c.accepted) << c.message;
        // GenerateMessageText applies the same check and answers a refused fragment with an empty
        // text. An accepted one is never empty, even for an empty message, because the wrapper is
        // there.
        EXPECT_EQ(Client::GenerateMessageText(1, c.message).empty(), !c.accepted) << c.message;
    }
}

TEST(KRT_KRTCollectorClient, IsNewUnregisteredAndRefusesToSendUntilRegistered) {
    KRTConfig config;
    KRT_Blowfish cipher;
    Client client;
    EXPECT_FALSE(client.IsRegistered());
    // -1 stands for "none yet", both for the number and for the endpoint index; 0 would be a valid
    // value of either.
    EXPECT_EQ(client.GetSequenceNumber(), -1);
    EXPECT_EQ(client.GetLastEndpointIndex(), -1);
    EXPECT_EQ(client.SendMessage("<m/>"), Client::RESULT_NOT_REGISTERED);
    // No endpoint at all: nothing to try.
    EXPECT_EQ(client.Register(""), Client::RESULT_REGISTER_FAILED);
    // A list of blanks alone holds no endpoints, so it fails like the empty one.
    EXPECT_EQ(client.Register("   \t "), Client::RESULT_REGISTER_FAILED);
    EXPECT_TRUE(client.GetEndpoints().empty());
}

} // namespace

} // namespace KRT_KRTCollectorClient_test
