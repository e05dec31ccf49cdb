// Normalising the path of a download address, judged against Python's urllib.parse.
#include "net/KRT_UrlPath.h"

#include "PythonOracle.h"
#include "UtfConverter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace KRT_UrlPath_test {

namespace {

struct Case {
    const wchar_t* path;
    std::optional<std::string> expected;
};

TEST(UrlPathTest, NormalisesWithoutChangingWhatThePathNames) {
    const Case cases[] = {
        {L"dir/file.krt", "dir/file.krt"},
        {L"", ""},
        {L"a b/c.krt", "a%20b/c.krt"},
        {L"a%20b/c.krt", "a%20b/c.krt"},
        // Escaped unreserved characters are read; lower-case escapes come out upper-case.
        {L"%41%7e%2d/%e4", std::nullopt}, // %e4 alone is no UTF-8
        {L"%41%7e%2d/x%c3%a9", "A~-/x%C3%A9"},
        {L"\u00e9t\u00e9/\u6f22.krt", "%C3%A9t%C3%A9/%E6%BC%A2.krt"},
        // An escaped separator, query mark, fragment mark or percent sign stays escaped.
        {L"a%2Fb%3Fc%23d%25e", "a%2Fb%3Fc%23d%25e"},
        {L"get.php?id=3&x=a:b@c", "get.php?id=3&x=a:b@c"},
        {L"a#b", "a%23b"},
        {L"q\"<>\\^`{|}[]", "q%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
        {L"tab\there\r\n", "tab%09here%0D%0A"},
        // Broken escapes, a NUL, and text that is no Unicode are refused.
        {L"100%", std::nullopt},
        {L"100%.krt", std::nullopt},
        {L"%4", std::nullopt},
        {L"%zz", std::nullopt},
        {L"a%00b", std::nullopt},
        {L"%ff%fe", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KRT_UrlPath::Normalise(c.path), c.expected) << UtfConverter::ToUtf8(c.path);
}

TEST(UrlPathTest, AgreesWithPythonOnEveryByteOfTheAsciiRange) {
    // The path made of every printable ASCII character but '%', each escaped and not.
    std::wstring plain;
    std::wstring escaped;
    for (wchar_t c = 0x20; c < 0x7F; ++c) {
        if (c == L'%')
            continue;
        plain += c;
        wchar_t hex[4];
        swprintf(hex, 4, L"%%%02X", static_cast<unsigned>(c));
        escaped += hex;
    }
    const auto ours = KRT_UrlPath::Normalise(plain);
    ASSERT_TRUE(ours);
    // What may stand as it is in a path: unreserved, sub-delimiters, ':', '@', '/', '?'.
    const std::string python = quelm::test::RunPython(
        "import sys, urllib.parse\n"
        "text = sys.stdin.read()\n"
        "sys.stdout.write(urllib.parse.quote(text, safe=\"!$&'()*+,;=:@/?\"))\n",
        UtfConverter::ToUtf8(plain));
    EXPECT_EQ(*ours, python);
    // Escaped, only the unreserved characters come back as themselves.
    const auto decoded = KRT_UrlPath::Normalise(escaped);
    ASSERT_TRUE(decoded);
    const std::string pythonDecoded = quelm::test::RunPython(
        "import sys, urllib.parse\n"
        "text = sys.stdin.read()\n"
        "sys.stdout.write(urllib.parse.quote(text, safe=''))\n",
        UtfConverter::ToUtf8(plain));
    EXPECT_EQ(*decoded, pythonDecoded);
}

TEST(UrlPathTest, PathMustFitItsBuffer) {
    const std::wstring fits(KRT_UrlPath::kMaxPathBytes - 1, L'a');
    EXPECT_EQ(KRT_UrlPath::Normalise(fits), std::string(fits.size(), 'a'));
    EXPECT_FALSE(KRT_UrlPath::Normalise(fits + L"a"));
    // Escaping counts: 400 blanks become 1,200 bytes.
    EXPECT_FALSE(KRT_UrlPath::Normalise(std::wstring(400, L' ')));
    EXPECT_FALSE(KRT_UrlPath::Normalise(std::wstring(100000, L'x')));
}

} // namespace

} // namespace KRT_UrlPath_test
