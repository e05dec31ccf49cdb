#include "net/KRT_UrlPath.h"

#include "UtfConverter.h"

#include <cstring>

namespace KRT_UrlPath {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

// What a path may carry as it is: unreserved characters, the sub-delimiters, ':', '@', the
// segment separator and the start of a query. '#' would end the request target, '%' would
// start an escape.
bool StandsAsItIs(unsigned char c) {
    return IsUnreserved(c) || (c != 0 && std::strchr("!$&'()*+,;=:@/?", c) != nullptr);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void AppendEscaped(std::string& out, unsigned char c) {
    out += '%';
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0x0F];
}

} // namespace

std::optional<std::string> Normalise(const std::wstring& path) {
    const std::string text = UtfConverter::ToUtf8(path);
    if (text.empty() != path.empty())
        return std::nullopt;

    std::string decoded; // every escape read, to judge the text the path stands for
    std::string out;
    for (size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c != '%') {
            decoded += static_cast<char>(c);
            if (StandsAsItIs(c))
                out += static_cast<char>(c);
            else
                AppendEscaped(out, c);
            continue;
        }
        if (text.size() - at < 3)
            return std::nullopt;
        const int high = HexValue(text[at + 1]);
        const int low = HexValue(text[at + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        decoded += static_cast<char>(byte);
        if (IsUnreserved(byte))
            out += static_cast<char>(byte);
        else
            AppendEscaped(out, byte);
        at += 2;
    }
    if (decoded.find('\0') != std::string::npos ||
        UtfConverter::FromUtf8(decoded).empty() != decoded.empty())
        return std::nullopt;
    if (out.size() >= kMaxPathBytes)
        return std::nullopt;
    return out;
}

} // namespace KRT_UrlPath
