/*
 * Encodes bytes as Base64 text, broken into lines of kLineLength characters, in a Crypto++
 * pipeline whose source owns and deletes the attached filters.
 */
#include "KRT_Base64.h"

#include <crypto++/base64.h>
#include <crypto++/filters.h>

namespace KRT_Base64 {

std::string Encode(const std::string& bytes) {
    std::string out;
    CryptoPP::StringSource source(bytes, true,
                                  new CryptoPP::Base64Encoder(new CryptoPP::StringSink(out), true,
                                                              static_cast<int>(kLineLength)));
    return out;
}

} // namespace KRT_Base64
