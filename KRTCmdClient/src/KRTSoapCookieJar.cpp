/*
 * Keeps the cookies that servers set and gives them back as one header value per origin. Store
 * takes raw Set-Cookie values, passes them through the checks in soap_cookies and writes what is
 * left to m_cCookies. HeaderFor reads that same map, so a cookie stored for one origin is not sent
 * to another.
 */
#include "KRTSoapCookieJar.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace soap_cookies {

std::string Trim(const std::string& text) {
    const size_t start = text.find_first_not_of(" \t");
    // Text of blanks alone ends here: substr with npos as its start would throw.
    if (start == std::string::npos)
        return {};
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// RFC 6265: a name is a token; a value has no blanks, quotes, commas, semicolons,
// backslashes or control characters.
bool IsToken(const std::string& text) {
    if (text.empty())
        return false;
    for (const unsigned char c : text)
        if (c <= 0x20 || c >= 0x7F ||
            std::string_view("()<>@,;:\\\"/[]?={}").find(c) != std::string_view::npos)
            return false;
    return true;
}

bool IsValue(const std::string& text) {
    for (const unsigned char c : text)
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == ',' || c == ';' || c == '\\')
            return false;
    return true;
}

// Whether the attributes after the first ";" end the cookie now.
bool Expires(const std::string& attributes) {
    size_t at = 0;
    while (at < attributes.size()) {
        // For the last attribute find gives npos, and min turns it into the length. Otherwise end
        // + 1 would wrap to 0 and the loop would start over.
        const size_t end = std::min(attributes.find(';', at), attributes.size());
        const std::string attribute = Trim(attributes.substr(at, end - at));
        at = end + 1;
        const size_t equals = attribute.find('=');
        std::string name = Trim(attribute.substr(0, equals));
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "max-age" && equals != std::string::npos) {
            const std::string value = Trim(attribute.substr(equals + 1));
            // "Path=/; Max-Age=0" ends the cookie in the second round, while "Max-Age=3600" lets
            // it stay.
            if (!value.empty() &&
                (value[0] == '-' || std::strtoll(value.c_str(), nullptr, 10) <= 0))
                return true;
        }
    }
    return false;
}

} // namespace soap_cookies

void KRTSoapCookieJar::Store(const std::string& origin,
                             const std::vector<std::string>& setCookies) {
    using namespace soap_cookies;
    for (const std::string& header : setCookies) {
        if (header.size() > kMaxCookieSize)
            continue;
        const size_t semicolon = header.find(';');
        const std::string pair = header.substr(0, semicolon);
        const size_t equals = pair.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = Trim(pair.substr(0, equals));
        const std::string value = Trim(pair.substr(equals + 1));
        if (!IsToken(name) || !IsValue(value))
            continue;
        auto& cookies = m_cCookies[origin];
        // Comes before the limit below, so a full origin can still drop a cookie.
        if (semicolon != std::string::npos && Expires(header.substr(semicolon + 1))) {
            cookies.erase(name);
            continue;
        }
        // The limit stops new names only; a name already held still gets its new value.
        if (cookies.count(name) == 0 && cookies.size() >= kMaxCookiesPerOrigin)
            continue;
        cookies[name] = value;
    }
}

std::string KRTSoapCookieJar::HeaderFor(const std::string& origin) const {
    const auto found = m_cCookies.find(origin);
    if (found == m_cCookies.end())
        return {};
    std::string header;
    // Cookies a=1 and b=2 give "a=1; b=2", with no separator at either end.
    for (const auto& [name, value] : found->second)
        header += (header.empty() ? "" : "; ") + name + "=" + value;
    return header;
}
