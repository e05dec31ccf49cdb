#include "KRTConfig.h"
#include "KRT_Base64.h"
#include "KRT_Blowfish.h"
#include "PythonOracle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace KRT_Blowfish_test {

namespace {

using quelm::test::FromHex;
using quelm::test::RunPython;
using quelm::test::ToHex;

// Python's base64 with the collector's wrap (a line feed after every 72 characters and one
// at the end), for each input line of hexadecimal bytes: the texts as a JSON list.
const char* const kWrappedBase64 =
    "import base64, binascii, json, sys\n"
    "def wrap(text):\n"
    "    return ''.join(text[i:i + 72] + '\\n' for i in range(0, len(text), 72)) or '\\n'\n"
    "print(json.dumps([wrap(base64.b64encode(binascii.unhexlify(line.strip())).decode())\n"
    "                  for line in sys.stdin]))\n";

std::string Decode(const std::string& base64Text) {
    return FromHex(
        RunPython("import base64, binascii, sys\n"
                  "print(binascii.hexlify(base64.b64decode(sys.stdin.read())).decode(), end='')\n",
                  base64Text));
}

TEST(KRT_Base64, WrapsAt72LikePythonsBase64) {
    // Lengths around one and several full lines (54 bytes make exactly 72 characters).
    const std::vector<size_t> lengths = {0, 1, 2, 3, 53, 54, 55, 108, 216, 1000};
    std::vector<std::string> inputs;
    std::string hexLines;
    for (const size_t length : lengths) {
        std::string bytes(length, '\0');
        for (size_t i = 0; i < length; ++i)
            bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        inputs.push_back(bytes);
        hexLines += ToHex(bytes.data(), bytes.size()) + "\n";
    }
    const auto expected = nlohmann::json::parse(RunPython(kWrappedBase64, hexLines));
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(KRT_Base64::Encode(inputs[i]), expected[i].get<std::string>()) << lengths[i];
}

TEST(KRT_Blowfish, PublishedCbcVectorMatchesInItsFullBlocks) {
    KRT_Blowfish cipher;
    ASSERT_TRUE(cipher.setKey("0123456789ABCDEFF0E1D2C3B4A59687"));
    ASSERT_TRUE(cipher.setIv("FEDCBA9876543210"));
    // "7654321 Now is the time for " and its terminator: 29 bytes. The vector pads with zeros
    // to 32; PKCS #5 pads with three 3s, so only the first three blocks are the vector's.
    const std::string plain("7654321 Now is the time for \0", 29);
    std::string out;
    EXPECT_EQ(cipher.encode(plain, out, "ignored"), 1);
    const std::string enciphered = Decode(out);
    ASSERT_EQ(enciphered.size(), 32u);
    EXPECT_EQ(ToHex(enciphered.data(), 24), "6b77b4d63006dee605b156e27403979358deb9e7154616d9");
}

TEST(KRT_Blowfish, MatchesOpensslWithTheSettingsPair) {
    KRTConfig config;
    KRT_Blowfish cipher;
    const std::vector<std::string> plains = {
        "",
        "abc",
        "exactly8",
        std::string(56, 'x'),
        "<Tables><sequence_number>7</sequence_number>\xC3\xA9t\xC3\xA9</Tables>",
        std::string(300, '\xA5')};
    for (const std::string& plain : plains) {
        std::string out;
        cipher.encode(plain, out);
        const std::string expected = RunPython(
            "import base64, subprocess, sys\n"
            "raw = subprocess.run(['openssl', 'enc', '-bf-cbc', '-K', '" +
                config.m_sCollectorKey + "', '-iv', '" + config.m_sCollectorIv +
                "', '-provider', 'legacy', '-provider', 'default'],\n"
                "    input=sys.stdin.buffer.read(), capture_output=True, check=True).stdout\n"
                "text = base64.b64encode(raw).decode()\n"
                "print(''.join(text[i:i + 72] + '\\n' for i in range(0, len(text), 72)), end='')\n",
            plain);
        EXPECT_EQ(out, expected) << plain.size();
        // A whole block of padding when the text fills its blocks.
        EXPECT_EQ(Decode(out).size(), (plain.size() / 8 + 1) * 8);
    }
}

TEST(KRT_Blowfish, KeepsItsPairWhenTheNewTextIsNotHexOrTooShort) {
    KRT_Blowfish cipher;
    std::string before;
    cipher.encode("message", before);
    for (const char* bad :
         {"", "0123", "0123456789ABCDEFF0E1D2C3B4A5968", "0123456789ABCDEFF0E1D2C3B4A5968G"}) {
        EXPECT_FALSE(cipher.setKey(bad)) << bad;
        EXPECT_FALSE(cipher.setIv(std::string(bad).substr(0, 15) + "Z")) << bad;
    }
    std::string after;
    cipher.encode("message", after);
    EXPECT_EQ(after, before);
    // Longer text: only the first 16 and 8 bytes count.
    EXPECT_TRUE(cipher.setKey(std::string(KRTConfig::kDefaultCollectorKey) + "FFFF"));
    EXPECT_TRUE(cipher.setIv(std::string(KRTConfig::kDefaultCollectorIv) + "00"));
    cipher.encode("message", after);
    EXPECT_EQ(after, before);
}

} // namespace

} // namespace KRT_Blowfish_test
