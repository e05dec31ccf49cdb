#pragma once
// The command channel's opening HTTP request: its exact lines, the check that no part of
// it can break out of its line, and the form it takes in the log.
#include <string>

namespace KRT_ChannelRequest {

// The request for path (without its leading "/"): a direct request names the path and the
// HTTP host; through a proxy (proxyHost not empty) it names the whole address with the
// target port. Each line ends in CR LF, and an empty line ends the header.
std::string Compose(const std::string& path, const std::string& httpHost,
                    const std::string& proxyHost, const std::string& targetPort);

// True when text can stand in a request line or header value: printable ASCII without
// blanks, so that text from a peer can neither end the line nor add a header.
bool IsSafeText(const std::string& text);

// The request with the values of "sid=" and "hash=" replaced by "*": the session id and
// its hash grant the channel and never appear in a log.
std::string Redact(const std::string& request);

} // namespace KRT_ChannelRequest
