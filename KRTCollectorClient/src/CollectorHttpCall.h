#pragma once
// One HTTP POST of a SOAP envelope and its reply, on an event loop of its own on the
// calling thread: resolve, connect, write, read, close. The whole exchange ends within the
// time-out, and at once when the stop flag is raised.
#include <atomic>
#include <cstdint>
#include <string>

namespace collector_http {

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
    std::string soapAction;
    std::string body;
    uint32_t timeoutMs = 0;
    const std::atomic<bool>* stop = nullptr;
    size_t maxHeader = 0;
    size_t maxBody = 0;
};

struct Reply {
    unsigned status = 0;
    std::string body;
};

Outcome Post(const Request& request, Reply& reply);

} // namespace collector_http
