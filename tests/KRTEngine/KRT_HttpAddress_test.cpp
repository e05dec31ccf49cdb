/*
 * Checks which addresses a parse accepts, how references resolve against a base address, and which
 * ones are refused. Two tables of Case rows go through ExpectResolves, which compares the printed
 * form of each result with the expected text, so a row exercises resolving and printing together.
 * One table starts from a parsed base, the other from a base put together from host, port and
 * target. The last test reads the single parts that a parse yields.
 */
#include "net/KRT_HttpAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace KRT_HttpAddress_test {

namespace {

struct Case {
    const char* reference;
    const char* resolved; // null: refused
};

// Runs one row. A fatal assertion in here returns from this helper only, so the remaining rows of
// the caller's table still run.
void ExpectResolves(const KRT_HttpAddress& base, const Case& c) {
    const std::optional<KRT_HttpAddress> got = base.Resolve(c.reference);
    if (!c.resolved) {
        // The message asks got first because it is built on failure, when got does hold an
        // address, and must not dereference an empty optional otherwise.
        EXPECT_FALSE(got) << c.reference << " -> " << (got ? got->ToString() : "");
        return;
    }
    ASSERT_TRUE(got) << c.reference;
    EXPECT_EQ(got->ToString(), c.resolved) << c.reference;
}

// RFC 3986, section 5.4: the published examples, for a base of "http://a/b/c/d;p?q". A
// fragment is dropped (a download has no use for it), and a reference to another scheme
// is refused rather than resolved.
TEST(KRT_HttpAddress, ResolvesTheExamplesOfRfc3986) {
    const auto base = KRT_HttpAddress::Parse("http://a/b/c/d;p?q");
    // Has to be fatal: the loop below dereferences base for each row.
    ASSERT_TRUE(base);
    // The base directory is /b/c/, so "../g" drops c and gives /b/g. Surplus ".." steps stop at
    // the root: "../../../g" still gives /g. Dots after a "?" belong to the query and stay as they
    // are.
    for (const Case& c : {
             Case{"g:h", nullptr},
             Case{"g", "http://a/b/c/g"},
             Case{"./g", "http://a/b/c/g"},
             Case{"g/", "http://a/b/c/g/"},
             Case{"/g", "http://a/g"},
             Case{"//g", "http://g/"},
             Case{"?y", "http://a/b/c/d;p?y"},
             Case{"g?y", "http://a/b/c/g?y"},
             Case{"#s", "http://a/b/c/d;p?q"},
             Case{"g#s", "http://a/b/c/g"},
             Case{"g?y#s", "http://a/b/c/g?y"},
             Case{";x", "http://a/b/c/;x"},
             Case{"g;x", "http://a/b/c/g;x"},
             Case{"g;x?y#s", "http://a/b/c/g;x?y"},
             Case{"", "http://a/b/c/d;p?q"},
             Case{".", "http://a/b/c/"},
             Case{"./", "http://a/b/c/"},
             Case{"..", "http://a/b/"},
             Case{"../", "http://a/b/"},
             Case{"../g", "http://a/b/g"},
             Case{"../..", "http://a/"},
             Case{"../../", "http://a/"},
             Case{"../../g", "http://a/g"},
             Case{"../../../g", "http://a/g"},
             Case{"../../../../g", "http://a/g"},
             Case{"/./g", "http://a/g"},
             Case{"/../g", "http://a/g"},
             Case{"g.", "http://a/b/c/g."},
             Case{".g", "http://a/b/c/.g"},
             Case{"g..", "http://a/b/c/g.."},
             Case{"..g", "http://a/b/c/..g"},
             Case{"./../g", "http://a/b/g"},
             Case{"./g/.", "http://a/b/c/g/"},
             Case{"g/./h", "http://a/b/c/g/h"},
             Case{"g/../h", "http://a/b/c/h"},
             Case{"g;x=1/./y", "http://a/b/c/g;x=1/y"},
             Case{"g;x=1/../y", "http://a/b/c/y"},
             Case{"g?y/./x", "http://a/b/c/g?y/./x"},
             Case{"g?y/../x", "http://a/b/c/g?y/../x"},
             Case{"g#s/./x", "http://a/b/c/g"},
             Case{"g#s/../x", "http://a/b/c/g"},
             Case{"http:g", nullptr}, // strict reading: a scheme without an authority
         })
        ExpectResolves(*base, c);
}

TEST(KRT_HttpAddress, OnlyPlainHttpTargetsComeOut) {
    // The port goes in as text, and the target carries its query along with the path.
    const KRT_HttpAddress base = KRT_HttpAddress::FromParts("127.0.0.1", "8080", "/dir/file.krt?x=1");
    EXPECT_EQ(base.ToString(), "http://127.0.0.1:8080/dir/file.krt?x=1");
    // Port 80 is left out of the printed form, while 0 and 65536 lie just outside the valid range
    // of 1 to 65535. The scheme is printed in lower case but the host keeps its spelling. A space
    // or a line break is refused, since either would end a field of an HTTP request early.
    for (const Case& c : {
             Case{"HTTP://Other:81/p", "http://Other:81/p"},
             Case{"http://other/p", "http://other/p"},
             Case{"http://other:80/p", "http://other/p"},
             Case{"/etc/passwd", "http://127.0.0.1:8080/etc/passwd"}, // stays on the server
             Case{"other.krt", "http://127.0.0.1:8080/dir/other.krt"},
             Case{"https://other/p", nullptr},
             Case{"file:///etc/passwd", nullptr},
             Case{"ftp://other/p", nullptr},
             Case{"mms://other/p", nullptr},
             Case{"javascript:alert(1)", nullptr},
             Case{"http://user@other/p", nullptr},
             Case{"http://[::1]/p", nullptr},
             Case{"http:///p", nullptr},
             Case{"http://other:0/p", nullptr},
             Case{"http://other:65536/p", nullptr},
             Case{"http://other:x/p", nullptr},
             Case{"a b", nullptr},
             Case{"a\r\nSet-Cookie: x", nullptr},
         })
        ExpectResolves(base, c);
}

TEST(KRT_HttpAddress, ParseSplitsHostPortAndTarget) {
    const auto address = KRT_HttpAddress::Parse("http://host:8080/dir/./file.krt?idx=1#top");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->GetHost(), "host");
    EXPECT_EQ(address->GetPort(), "8080");
    // The "./" step is removed and "#top" is dropped, but the query remains part of the target.
    EXPECT_EQ(address->GetTarget(), "/dir/file.krt?idx=1");
    // With neither port nor path given, the parse fills in port 80 and the target "/".
    const auto bare = KRT_HttpAddress::Parse("http://host");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->GetPort(), "80");
    EXPECT_EQ(bare->GetTarget(), "/");
    // Parse has no base to lean on, so text without a scheme and host is refused here, although
    // Resolve accepts the same kind of path.
    EXPECT_FALSE(KRT_HttpAddress::Parse("/local/file.krt"));
    EXPECT_FALSE(KRT_HttpAddress::Parse("host/file.krt"));
}

} // namespace

} // namespace KRT_HttpAddress_test
