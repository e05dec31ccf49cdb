/*
 * Enciphers text with Blowfish in CBC mode and hands it back as Base64, using a key and an
 * initialisation vector kept as raw bytes. The constructor reads both as hexadecimal text from the
 * configuration, or from the built-in defaults when there is no configuration object. Each encode
 * call starts a new cipher from the stored pair, so one call does not affect the next.
 */
#include "KRT_Blowfish.h"

#include "KRTConfig.h"
#include "KRT_Base64.h"

#include <crypto++/blowfish.h>
#include <crypto++/filters.h>
#include <crypto++/modes.h>

#include <optional>
#include <vector>

namespace blowfish_keys {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The first count bytes of the hexadecimal text; nothing when it holds fewer or a
// character that is not a hexadecimal digit.
std::optional<std::vector<uint8_t>> Decode(const std::string& hex, size_t count) {
    if (hex.size() < 2 * count)
        return std::nullopt;
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        const int high = HexDigit(hex[2 * i]);
        const int low = HexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // Two digits make one byte: "3f" gives 3 * 16 + 15 = 63.
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return bytes;
}

} // namespace blowfish_keys

KRT_Blowfish::KRT_Blowfish() {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    setKey(config ? config->m_sCollectorKey : KRTConfig::kDefaultCollectorKey);
    setIv(config ? config->m_sCollectorIv : KRTConfig::kDefaultCollectorIv);
}

KRT_Blowfish::~KRT_Blowfish() {
    m_key.fill(0);
    m_iv.fill(0);
}

int KRT_Blowfish::encode(const std::string& plain, std::string& out, const std::string&) const {
    CryptoPP::CBC_Mode<CryptoPP::Blowfish>::Encryption cipher(m_key.data(), m_key.size(),
                                                              m_iv.data());
    std::string enciphered;
    // Passing true pumps the whole input through inside the constructor, so enciphered is complete
    // by the next statement. Padding is added even to full blocks: 8 bytes of plain text become
    // 16.
    CryptoPP::StringSource source(
        plain, true,
        new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(enciphered),
                                                 CryptoPP::BlockPaddingSchemeDef::PKCS_PADDING));
    out = KRT_Base64::Encode(enciphered);
    return 1;
}

bool KRT_Blowfish::setKey(const std::string& hex) {
    // Decoding finishes before anything is copied, so malformed text leaves the current key as it
    // was.
    const auto bytes = blowfish_keys::Decode(hex, kKeyLength);
    if (!bytes)
        return false;
    std::copy(bytes->begin(), bytes->end(), m_key.begin());
    return true;
}

bool KRT_Blowfish::setIv(const std::string& hex) {
    const auto bytes = blowfish_keys::Decode(hex, kIvLength);
    if (!bytes)
        return false;
    std::copy(bytes->begin(), bytes->end(), m_iv.begin());
    return true;
}
