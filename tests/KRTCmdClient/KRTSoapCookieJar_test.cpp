/*
 * Checks that the cookie jar returns cookies only to the exact host and port that set them, drops
 * malformed ones, and limits both their number and their size.
 */
#include "KRTSoapCookieJar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace KRTSoapCookieJar_test {

namespace {

TEST(KRTSoapCookieJar, CookiesGoBackOnlyToTheirOriginAndBadOnesAreRefused) {
    KRTSoapCookieJar jar;
    // The later sid replaces the first, whose attributes are not sent back. Names with spaces,
    // line breaks in a value, a missing equals sign, quotes and an empty name are all refused.
    jar.Store("a:80", {"sid=1; Path=/; HttpOnly", "lang=en", "sid=2", "bad name=x", "crlf=a\r\nb",
                       "noequals", "quoted=\"x\"", "=empty"});
    EXPECT_EQ(jar.HeaderFor("a:80"), "lang=en; sid=2");
    EXPECT_EQ(jar.HeaderFor("a:8080"), "");
    EXPECT_EQ(jar.HeaderFor("b:80"), "");

    // A Max-Age of zero deletes the stored cookie and leaves the others alone.
    jar.Store("a:80", {"lang=; Max-Age=0"});
    EXPECT_EQ(jar.HeaderFor("a:80"), "sid=2");
}

TEST(KRTSoapCookieJar, AnOriginKeepsABoundedNumberOfCookies) {
    KRTSoapCookieJar jar;
    std::vector<std::string> many;
    for (size_t i = 0; i < KRTSoapCookieJar::kMaxCookiesPerOrigin + 10; ++i)
        many.push_back(std::string(1, 'c').append(std::to_string(i)).append("=v"));
    // With its name and equals sign this cookie is four characters longer than kMaxCookieSize.
    many.push_back("big=" + std::string(KRTSoapCookieJar::kMaxCookieSize, 'x'));
    jar.Store("a:80", many);
    const std::string header = jar.HeaderFor("a:80");
    EXPECT_EQ(static_cast<size_t>(std::count(header.begin(), header.end(), '=')),
              KRTSoapCookieJar::kMaxCookiesPerOrigin);
    EXPECT_EQ(header.find("big="), std::string::npos);
}

} // namespace

} // namespace KRTSoapCookieJar_test
