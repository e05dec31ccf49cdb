/*
 * Checks the text of a channel request before it is sent or logged: how Compose builds the request
 * line and headers, how a proxy list yields its first entry, which characters IsSafeText accepts,
 * and how Redact masks values. All calls work on plain strings, so no socket is involved. The two
 * halves meet in the proxy test, where the host parsed by FirstOf becomes the third argument of
 * Compose; an empty third argument asks for a direct request.
 */
#include "KRT_ChannelRequest.h"
#include "KRT_ProxyEntry.h"

#include <gtest/gtest.h>

namespace KRT_ChannelRequest_test {

namespace {

TEST(KRT_ChannelRequest, DirectRequestNamesPathAndHost) {
    EXPECT_EQ(KRT_ChannelRequest::Compose("chan/sid=1&hash=2", "director.example", "", "8080"),
              "GET /chan/sid=1&hash=2 HTTP/1.1\r\n"
              "Host: director.example\r\n"
              "Keep-Alive: 3000\r\n"
              "User-Agent: Quelm Client\r\n"
              "Proxy-Connection: Keep-Alive\r\n"
              "Connection: Keep-Alive\r\n"
              "\r\n");
}

TEST(KRT_ChannelRequest, ThroughTheFirstProxyTheRequestNamesTheWholeAddress) {
    const KRT_ProxyEntry proxy = KRT_ProxyEntry::FirstOf("p1:8080;p2:3128");
    EXPECT_EQ(proxy.m_sHost, "p1");
    EXPECT_EQ(proxy.m_sPort, "8080");
    // Port 81 belongs to the director and appears in the address and in Host. The proxy's own port
    // is not passed in.
    const std::string request = KRT_ChannelRequest::Compose("p", "director", proxy.m_sHost, "81");
    EXPECT_EQ(request.substr(0, request.find("Keep-Alive: 3000")),
              "GET http://director:81/p HTTP/1.1\r\nHost: director:81\r\n");
}

TEST(KRT_ProxyEntry, FirstEntryOfTheList) {
    struct Case {
        const char* list;
        const char* host;
        const char* port;
    };
    // An empty first entry, as in ";p2:1", gives an empty result and does not move on to p2. A
    // missing port and a bare colon both give port 80.
    for (const Case& c : {Case{"", "", ""}, Case{"p1:8080;p2:3128", "p1", "8080"},
                          Case{"p1", "p1", "80"}, Case{"p1:", "p1", "80"}, Case{";p2:1", "", ""}}) {
        const KRT_ProxyEntry entry = KRT_ProxyEntry::FirstOf(c.list);
        EXPECT_EQ(entry.m_sHost, c.host) << c.list;
        EXPECT_EQ(entry.m_sPort, c.port) << c.list;
        EXPECT_EQ(entry.IsEmpty(), std::string(c.host).empty()) << c.list;
    }
}

TEST(KRT_ChannelRequest, OnlyTextThatStaysInItsLineIsSafe) {
    EXPECT_TRUE(KRT_ChannelRequest::IsSafeText("chan/sid=AZaz09-._~%&hash=F00"));
    EXPECT_TRUE(KRT_ChannelRequest::IsSafeText(""));
    for (const char* unsafe : {"a b", "a\r\nX-Evil: 1", "a\nb", "a\tb", "caf\xc3\xa9"})
        EXPECT_FALSE(KRT_ChannelRequest::IsSafeText(unsafe)) << unsafe;
    // The length 3 keeps the NUL inside the string; the bare literal would end after "a" and be
    // accepted.
    EXPECT_FALSE(KRT_ChannelRequest::IsSafeText(std::string("a\0b", 3)));
}

TEST(KRT_ChannelRequest, SessionIdAndHashNeverReachTheLog) {
    struct Case {
        const char* request;
        const char* logged;
    };
    // A value is masked from its equals sign up to the next "&", space or end of text, even when
    // it is empty. The name must match whole, so "mysid=1" stays readable.
    for (const Case& c :
         {Case{"GET /chan/sid=S3CRET&hash=ABCDEF HTTP/1.1\r\nHost: h\r\n\r\n",
               "GET /chan/sid=*&hash=* HTTP/1.1\r\nHost: h\r\n\r\n"},
          Case{"GET /sid=S3CRET&hash=ABCDEF HTTP/1.1\r\n", "GET /sid=*&hash=* HTTP/1.1\r\n"},
          Case{"GET /x?sid=S3CRET HTTP/1.1", "GET /x?sid=* HTTP/1.1"},
          Case{"GET /x?sid=", "GET /x?sid=*"},
          Case{"GET /chan/mysid=1 HTTP/1.1", "GET /chan/mysid=1 HTTP/1.1"}})
        EXPECT_EQ(KRT_ChannelRequest::Redact(c.request), c.logged);
}

} // namespace

} // namespace KRT_ChannelRequest_test
