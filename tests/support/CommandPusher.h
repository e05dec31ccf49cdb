#pragma once
// The command server of command_pusher.py on 127.0.0.1: it checks the channel's opening
// request (path, session id and its hash with the default hash affixes) with hashlib and
// pushes what the scenario says on every connection; see the script.
#include "LoopbackServer.h"
#include "TempDir.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace quelm::test {

struct PushScenario {
    std::string sessionId;
    std::string channelPath;
    std::vector<std::string> chunks; // bytes pushed after the handshake, one write each
    bool close = false;              // close the connection after the chunks and garbage
    double gap = 0.05;               // seconds before each chunk
    size_t garbage = 0;              // pseudo-random bytes pushed after the chunks
    bool refuse = false;             // answer every handshake "[0]" and push all the same
    int answered = -1;               // opening requests answered; the later ones never are
                                     // (-1: all)
};

// One command frame: "[" + the payload's length + "]" + the payload.
std::string CommandFrame(const std::string& payload);

class CommandPusher {
public:
    explicit CommandPusher(const PushScenario& scenario);

    std::wstring Port() const;
    std::string PortText() const { return m_server->PortText(); }
    // One record per opening request so far: whether it was the expected one, and when.
    std::vector<nlohmann::json> Handshakes() const;
    // How each connection ended so far, once everything was pushed on it, in order: "refused",
    // "closed", "peer closed", "timed out" or "failed" (see the script).
    std::vector<std::string> Ends() const;
    // One record per connection the client closed while the server held it, and when.
    std::vector<nlohmann::json> Closes() const;

private:
    TempDir m_dir;
    std::string m_scenario;
    std::unique_ptr<LoopbackServer> m_server;
};

} // namespace quelm::test
