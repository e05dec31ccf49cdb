/*
 * Prepares text for logging in two independent ways, a cut to a maximum length that notes the
 * original size and an escaping of control characters; Command applies only the cut.
 */
#include "KRTLoggedText.h"

#include "KRTConfig.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace KRTLoggedText {

std::wstring Cut(const std::wstring& text, size_t maxChars) {
    if (text.size() <= maxChars)
        return text;
    // The note comes on top of maxChars: "abcdefghij" cut at 4 gives "abcd... (10 characters)".
    return text.substr(0, maxChars) + L"... (" + std::to_wstring(text.size()) + L" characters)";
}

bool IsControl(wchar_t c) {
    // Values that are no character at all (below 0) are the UTF-8 encoder's to replace.
    const auto code = static_cast<uint32_t>(c);
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
}

std::wstring Escaped(const std::wstring& text) {
    if (std::none_of(text.begin(), text.end(), IsControl))
        return text;
    std::wstring escaped;
    escaped.reserve(text.size() + 16);
    for (const wchar_t c : text) {
        if (!IsControl(c)) {
            escaped += c;
        } else if (c == L'\n') {
            escaped += L"\\n";
        } else if (c == L'\r') {
            escaped += L"\\r";
        } else if (c == L'\t') {
            escaped += L"\\t";
        } else {
            wchar_t code[16];
            std::swprintf(code, 16, L"\\u%04X", static_cast<unsigned int>(c));
            escaped += code;
        }
    }
    return escaped;
}

std::wstring Command(const std::wstring& text) {
    const KRTConfig* const config = KRTConfig::getSingletonPtr();
    // Without a configuration object the built-in default limit applies.
    return Cut(text, config ? config->m_uiLoggedCommandLength.load()
                            : KRTConfig::kDefaultLoggedCommandLength);
}

} // namespace KRTLoggedText
