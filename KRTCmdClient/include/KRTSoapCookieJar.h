#pragma once
// The cookies a web service sets, kept per origin (host and port) and sent back only to the
// origin that set them. Names and values that could not stand in a header are refused, and
// an origin keeps a bounded number of cookies of bounded size.
#include <map>
#include <string>
#include <vector>

class KRTSoapCookieJar {
public:
    static constexpr size_t kMaxCookiesPerOrigin = 32;
    static constexpr size_t kMaxCookieSize = 4096;

    // Takes the values of a reply's "Set-Cookie" headers; a cookie set again replaces the
    // old one, one with "Max-Age" 0 or less is removed.
    void Store(const std::string& origin, const std::vector<std::string>& setCookies);
    // The "Cookie" header's value for a request to origin; empty when there is none.
    std::string HeaderFor(const std::string& origin) const;
    void Clear() { m_cCookies.clear(); }

private:
    std::map<std::string, std::map<std::string, std::string>> m_cCookies;
};
