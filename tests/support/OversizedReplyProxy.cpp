/*
 * Places a Python proxy between a client and a loopback service to produce replies of a chosen
 * size and shape. The constructor splits the upstream address into a port for the script and a
 * path that Endpoint appends to its own URLs. The script logs its replies to a file, which
 * LastReply polls.
 */
#include "OversizedReplyProxy.h"

#include "JsonLinesLog.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace quelm::test {
namespace {

constexpr auto kReplyWait = std::chrono::seconds(15);

} // namespace

// m_log is built from m_dir, which is declared before it and so exists already. m_server is
// declared last and thus stopped first, while the log's directory is still there.
OversizedReplyProxy::OversizedReplyProxy(const std::string& upstream)
    : m_log((m_dir.path() / "replies.jsonl").string()) {
    const std::string origin = "http://127.0.0.1:";
    if (upstream.rfind(origin, 0) != 0)
        throw std::invalid_argument("not a loopback endpoint: " + upstream);
    const size_t slash = upstream.find('/', origin.size());
    const std::string port = upstream.substr(origin.size(), slash - origin.size());
    m_path = slash == std::string::npos ? "/" : upstream.substr(slash);
    m_server = std::make_unique<LoopbackServer>("oversized_reply_proxy.py",
                                                std::vector<std::string>{m_log, port});
}

const std::vector<std::string>& OversizedReplyProxy::Shapes() {
    static const std::vector<std::string> shapes = {"one-write", "pieces", "chunked", "no-length",
                                                    "endless-header"};
    return shapes;
}

std::string OversizedReplyProxy::Endpoint(const std::string& shape, size_t size) const {
    return m_server->Url("/" + shape + "/" + std::to_string(size) + m_path);
}

std::optional<nlohmann::json> OversizedReplyProxy::LastReply(const std::string& shape,
                                                             size_t size) const {
    const auto deadline = std::chrono::steady_clock::now() + kReplyWait;
    for (;;) {
        const std::vector<nlohmann::json> replies = ReadJsonLines(m_log);
        // Searched from the end, so the newest of several matching records wins.
        for (auto reply = replies.rbegin(); reply != replies.rend(); ++reply)
            if ((*reply)["shape"] == shape && (*reply)["size"] == size)
                return *reply;
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace quelm::test
