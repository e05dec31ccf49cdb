/*
 * Turns address text into a host, port, path and query that can stand in a plain http request, and
 * resolves references against such an address. Parse and Resolve cut their text with Split, tidy
 * the path with RemoveDotSegments and hand out a value only if IsValid accepts it, while FromParts
 * takes its parts unchecked. Resolve changes a copy, so the base address stays as it was.
 * GetTarget and ToString join the parts again.
 */
#include "net/KRT_HttpAddress.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace http_address {

// The five parts of a reference (RFC 3986, appendix B); the fragment is never kept.
struct Reference {
    // An absent part differs from an empty one: "/a?" has an empty query, "/a" has none.
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
};

Reference Split(const std::string& text) {
    Reference ref;
    std::string rest = text.substr(0, text.find('#'));
    const size_t colon = rest.find(':');
    const size_t delimiter = rest.find_first_of("/?");
    // A colon ends a scheme only if it comes before the first "/" or "?" and follows a letter and
    // scheme characters: "a/b:c" is a path, not a scheme "a/b".
    if (colon != std::string::npos && colon > 0 && (delimiter == std::string::npos || colon < delimiter) &&
        std::isalpha(static_cast<unsigned char>(rest[0])) &&
        std::all_of(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        })) {
        ref.scheme = rest.substr(0, colon);
        rest.erase(0, colon + 1);
    }
    if (rest.rfind("//", 0) == 0) {
        // The search starts behind the two slashes: "//h:81/p" gives the authority "h:81" and
        // leaves "/p".
        const size_t end = rest.find_first_of("/?", 2);
        ref.authority = rest.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        rest.erase(0, end == std::string::npos ? rest.size() : end);
    }
    const size_t question = rest.find('?');
    if (question != std::string::npos) {
        ref.query = rest.substr(question + 1);
        rest.erase(question);
    }
    ref.path = rest;
    return ref;
}

// RFC 3986, section 5.2.4.
std::string RemoveDotSegments(const std::string& path) {
    std::vector<std::string> out;
    size_t at = 0;
    const bool absolute = !path.empty() && path[0] == '/';
    if (absolute)
        at = 1;
    bool trailingSlash = false;
    // The position may equal the size: after a final "/" one empty segment is still taken, and
    // joining it keeps that slash in the result.
    while (at <= path.size()) {
        const size_t slash = path.find('/', at);
        const std::string segment =
            path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        const bool last = slash == std::string::npos;
        if (segment == "..") {
            if (!out.empty())
                out.pop_back();
            // A dot segment at the end names a folder: "/a/b/.." becomes "/a/". A further ".." at
            // the root finds nothing to remove and stays at "/".
            trailingSlash = true;
        } else if (segment == ".") {
            trailingSlash = true;
        } else {
            out.push_back(segment);
            trailingSlash = false;
        }
        if (last)
            break;
        at = slash + 1;
    }
    std::string result = absolute ? "/" : "";
    for (size_t i = 0; i < out.size(); ++i) {
        if (i)
            result += '/';
        result += out[i];
    }
    if (trailingSlash && !out.empty())
        result += '/';
    return result;
}

// RFC 3986, section 5.2.3, for a base that always has an authority.
std::string Merge(const std::string& basePath, const std::string& path) {
    // The last segment of the base gives way to the reference: "/a/b" and "c" make "/a/c".
    const size_t slash = basePath.rfind('/');
    return (slash == std::string::npos ? std::string("/") : basePath.substr(0, slash + 1)) + path;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace http_address

using namespace http_address;

std::optional<KRT_HttpAddress> KRT_HttpAddress::Parse(const std::string& text) {
    const Reference ref = Split(text);
    if (!ref.scheme || Lower(*ref.scheme) != "http" || !ref.authority)
        return std::nullopt;
    KRT_HttpAddress address;
    address.m_sHost = *ref.authority; // split into host and port below
    address.m_sPath = ref.path.empty() ? "/" : RemoveDotSegments(ref.path);
    address.m_sQuery = ref.query;
    // The last colon splits off the port, and "h:" falls back to 80. An IPv6 literal such as
    // "[::1]" is cut inside its brackets, but the "[" left in the host makes IsValid refuse it.
    const size_t colon = address.m_sHost.rfind(':');
    if (colon != std::string::npos) {
        address.m_sPort = address.m_sHost.substr(colon + 1);
        address.m_sHost.erase(colon);
        if (address.m_sPort.empty())
            address.m_sPort = "80";
    }
    if (!address.IsValid())
        return std::nullopt;
    return address;
}

KRT_HttpAddress KRT_HttpAddress::FromParts(const std::string& host, const std::string& port,
                                           const std::string& target) {
    KRT_HttpAddress address;
    address.m_sHost = host;
    address.m_sPort = port.empty() ? "80" : port;
    // A target of "?q" becomes the path "/" with the query "q".
    const size_t question = target.find('?');
    address.m_sPath = target.substr(0, question);
    if (address.m_sPath.empty() || address.m_sPath[0] != '/')
        address.m_sPath = '/' + address.m_sPath;
    if (question != std::string::npos)
        address.m_sQuery = target.substr(question + 1);
    return address;
}

std::optional<KRT_HttpAddress> KRT_HttpAddress::Resolve(const std::string& reference) const {
    const Reference ref = Split(reference);
    if (ref.scheme) {
        if (Lower(*ref.scheme) != "http")
            return std::nullopt;
        return Parse(reference);
    }
    if (ref.authority)
        return Parse("http:" + reference);

    KRT_HttpAddress target = *this;
    // An empty path keeps the base path, and the base query too unless the reference brings its
    // own: against "/a?x", "?y" gives "/a?y". A reference with a path drops the old query, so "b"
    // gives "/b".
    if (ref.path.empty()) {
        if (ref.query)
            target.m_sQuery = ref.query;
    } else {
        target.m_sPath = RemoveDotSegments(ref.path[0] == '/' ? ref.path : Merge(m_sPath, ref.path));
        target.m_sQuery = ref.query;
    }
    if (target.m_sPath.empty())
        target.m_sPath.assign(1, '/');
    if (!target.IsValid())
        return std::nullopt;
    return target;
}

bool KRT_HttpAddress::IsValid() const {
    if (m_sHost.empty() || !CanStandInRequest(m_sHost) || !CanStandInRequest(GetTarget()))
        return false;
    // User information has no place in a download address; an IPv6 literal cannot be
    // reached, since connections are made over IPv4.
    if (m_sHost.find_first_of("@[]:") != std::string::npos)
        return false;
    // At most five digits reach stoul, so it can neither throw nor overflow; the range test then
    // refuses 0 and 70000.
    if (m_sPort.empty() || m_sPort.size() > 5 ||
        !std::all_of(m_sPort.begin(), m_sPort.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    const unsigned long port = std::stoul(m_sPort);
    return port >= 1 && port <= 65535;
}

std::string KRT_HttpAddress::GetTarget() const {
    return m_sQuery ? m_sPath + "?" + *m_sQuery : m_sPath;
}

std::string KRT_HttpAddress::ToString() const {
    std::string text = "http://" + m_sHost;
    if (m_sPort != "80")
        text += ":" + m_sPort;
    return text + GetTarget();
}

bool KRT_HttpAddress::CanStandInRequest(const std::string& text) {
    // A space or a line break would end a part of the request line early, so both are refused, as
    // are other control characters and bytes beyond ASCII. Empty text passes, which is why IsValid
    // tests the host for emptiness itself.
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}
