#pragma once
// The peer of oversized_reply_proxy.py on 127.0.0.1: it passes each request on to a real
// service (a spyne one of tests/support) and sends that service's reply back padded to a
// size, in one of several arrival shapes (see the script).
#include "LoopbackServer.h"
#include "TempDir.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quelm::test {

class OversizedReplyProxy {
public:
    // upstream: the service's endpoint, "http://127.0.0.1:<port>/<path>".
    explicit OversizedReplyProxy(const std::string& upstream);

    // "one-write", "pieces", "chunked", "no-length" and "endless-header".
    static const std::vector<std::string>& Shapes();

    // The address at which the upstream's reply comes back padded to size bytes in shape.
    std::string Endpoint(const std::string& shape, size_t size) const;

    // The log record of the last reply sent in shape and size ("complete" false when the
    // client closed the connection before it had all been written), waiting a few seconds for
    // it to end.
    std::optional<nlohmann::json> LastReply(const std::string& shape, size_t size) const;

private:
    TempDir m_dir;
    std::string m_log;
    std::string m_path;
    std::unique_ptr<LoopbackServer> m_server;
};

} // namespace quelm::test
