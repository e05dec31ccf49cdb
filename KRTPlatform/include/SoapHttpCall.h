#pragma once
// One HTTP POST of a SOAP envelope and its reply, on an event loop of its own on the
// calling thread: resolve, connect, write, read, close (one connection per call). The whole
// exchange ends within the time-out, and at once when the stop flag is raised. The web
// service clients of the collector and the director service share it.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace soap_http {

enum class Outcome {
    Replied,  // a whole reply arrived: status and body are set
    Failed,   // resolve, connect, write or read failed, or the connection closed early
    BadReply, // the reply does not parse as HTTP or is larger than the caps
    TimedOut,
    Stopped,
};

struct Request {
    std::string host;
    std::string port;
    std::string target;
    std::string contentType;
    // Sent quoted in the "SOAPAction" header.
    std::string soapAction;
    // The "Cookie" header's value; none is sent when empty.
    std::string cookies;
    std::string body;
    uint32_t timeoutMs = 0;
    const std::atomic<bool>* stop = nullptr;
    size_t maxHeader = 0;
    size_t maxBody = 0;
};

struct Reply {
    unsigned status = 0;
    std::string body;
    // The values of the reply's "Set-Cookie" headers, in order.
    std::vector<std::string> setCookies;
};

Outcome Post(const Request& request, Reply& reply);

} // namespace soap_http
