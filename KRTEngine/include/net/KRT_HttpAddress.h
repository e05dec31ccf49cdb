#pragma once
// An http address taken apart, and the resolution of a reference (a redirect's Location)
// against it as RFC 3986 section 5 resolves them. Only plain http addresses come out:
// nothing here speaks TLS, and a reference to another scheme (file, ftp, https, ...) or
// to a local path never leaves the http server it came from.
#include <optional>
#include <string>

class KRT_HttpAddress {
public:
    // "http://host[:port]/path[?query]" (scheme letters in any case; a fragment is
    // dropped); nothing for any other text.
    static std::optional<KRT_HttpAddress> Parse(const std::string& text);
    // The address of a request: target is the path with its leading "/" and an optional
    // "?query".
    static KRT_HttpAddress FromParts(const std::string& host, const std::string& port,
                                     const std::string& target);

    // The address reference points to when read against this one; nothing when it names
    // another scheme, holds user information or characters that cannot stand in a
    // request, or has no host.
    std::optional<KRT_HttpAddress> Resolve(const std::string& reference) const;

    // "http://host[:port]/path[?query]", the port only when it is not 80.
    std::string ToString() const;

    const std::string& GetHost() const { return m_sHost; }
    const std::string& GetPort() const { return m_sPort; }
    // The path from its leading "/", with "?query" when there is one.
    std::string GetTarget() const;

    // Whether text can stand in a request line or header as it is: printable ASCII, no
    // blank (which would split the line), no control character (which could add a line).
    static bool CanStandInRequest(const std::string& text);

private:
    bool IsValid() const;

    std::string m_sHost;
    std::string m_sPort = "80";
    std::string m_sPath = "/";
    std::optional<std::string> m_sQuery;
};
