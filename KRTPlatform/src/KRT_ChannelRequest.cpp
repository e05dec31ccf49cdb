/*
 * Builds the text of an HTTP GET request, tests text for printable ASCII without spaces, and
 * copies a request with two parameter values masked. The three functions share no state and do not
 * call each other.
 */
#include "KRT_ChannelRequest.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace KRT_ChannelRequest {

std::string Compose(const std::string& path, const std::string& httpHost,
                    const std::string& proxyHost, const std::string& targetPort) {
    std::string request;
    // Through a proxy the request line carries the absolute URL. proxyHost only selects that form
    // and does not appear in the text; path comes without its leading slash in both.
    if (proxyHost.empty()) {
        request = "GET /" + path + " HTTP/1.1\r\n";
        request += "Host: " + httpHost + "\r\n";
    } else {
        const std::string authority = httpHost + ":" + targetPort;
        request = "GET http://" + authority + "/" + path + " HTTP/1.1\r\n";
        request += "Host: " + authority + "\r\n";
    }
    request += "Keep-Alive: 3000\r\n";
    request += "User-Agent: Quelm Client\r\n";
    request += "Proxy-Connection: Keep-Alive\r\n";
    request += "Connection: Keep-Alive\r\n\r\n";
    return request;
}

bool IsSafeText(const std::string& text) {
    // Bytes from 0x80 up fail whether char is signed or not, and empty text passes.
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

std::string Redact(const std::string& request) {
    static constexpr std::array<std::string_view, 2> kSecrets = {"sid=", "hash="};
    std::string out;
    out.reserve(request.size());
    size_t at = 0;
    while (at < request.size()) {
        // Only a whole parameter name: after the path's "/", "?" or "&".
        const bool afterSeparator = at > 0 && (request[at - 1] == '/' || request[at - 1] == '?' ||
                                               request[at - 1] == '&');
        const auto secret = std::find_if(kSecrets.begin(), kSecrets.end(), [&](std::string_view name) {
            return afterSeparator && request.compare(at, name.size(), name) == 0;
        });
        if (secret == kSecrets.end()) {
            out += request[at++];
            continue;
        }
        out.append(*secret);
        out += '*';
        // "/a?sid=12&x=1" becomes "/a?sid=*&x=1": copying resumes at the "&". A value that runs to
        // the end gives npos, which min turns into the size.
        at = std::min(request.find_first_of("& \r\n", at + secret->size()), request.size());
    }
    return out;
}

} // namespace KRT_ChannelRequest
