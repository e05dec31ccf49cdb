#pragma once
// The collector's message cipher: Blowfish in CBC mode with PKCS #5 padding, every message
// starting from the same initialisation vector, the cipher text in Base64 (KRT_Base64).
// The key and the vector come from the settings; they are never logged.
#include "KRTSingleton.h"

#include <array>
#include <cstdint>
#include <string>

class KRT_Blowfish : public KRT_Singleton<KRT_Blowfish> {
public:
    static constexpr size_t kKeyLength = 16;
    static constexpr size_t kIvLength = 8;

    // The settings' key and vector (their defaults when there are no settings).
    KRT_Blowfish();
    ~KRT_Blowfish();

    // Enciphers plain and replaces out with the Base64 text; the third argument has no
    // effect. Answers 1.
    int encode(const std::string& plain, std::string& out, const std::string& unused = {}) const;

    // Decode hexadecimal text and take its first 16 (key) or 8 (vector) bytes. Text that is
    // not hexadecimal or too short leaves the value as it was and answers false.
    bool setKey(const std::string& hex);
    bool setIv(const std::string& hex);

private:
    std::array<uint8_t, kKeyLength> m_key{};
    std::array<uint8_t, kIvLength> m_iv{};
};
