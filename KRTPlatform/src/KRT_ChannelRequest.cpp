#include "KRT_ChannelRequest.h"

#include <algorithm>
#include <array>

namespace KRT_ChannelRequest {

std::string Compose(const std::string& path, const std::string& httpHost,
                    const std::string& proxyHost, const std::string& targetPort) {
    std::string request;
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
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

std::string Redact(const std::string& request) {
    static constexpr std::array<const char*, 2> kSecrets = {"sid=", "hash="};
    std::string out = request;
    for (const char* key : kSecrets) {
        const std::string name = key;
        for (size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + 1)) {
            // Only a whole parameter name: after the path's "/", "?" or "&".
            if (at > 0 && out[at - 1] != '/' && out[at - 1] != '?' && out[at - 1] != '&')
                continue;
            const size_t value = at + name.size();
            const size_t end = out.find_first_of("& \r\n", value);
            out.replace(value, (end == std::string::npos ? out.size() : end) - value, "*");
        }
    }
    return out;
}

} // namespace KRT_ChannelRequest
