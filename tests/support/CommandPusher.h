#pragma once
// The command server of command_pusher.py on 127.0.0.1: it checks the command channel's
// opening request (path, session id and hash, by hashlib) and then pushes the bytes a test
// gives it, in the pieces given.
#include "LoopbackServer.h"
#include "TempDir.h"

#include <memory>
#include <string>
#include <vector>

namespace quelm::test {

class CommandPusher {
public:
    static constexpr const char* kSessionId = "S3ss10n-42";
    static constexpr const char* kChannelPath = "channel";

    // One pushed command as the channel frames it: "[<length>]" and the bytes.
    static std::string Frame(const std::string& payload);

    // Every connection is served the same way: chunks, one write each with gap seconds
    // before it; then the connection closes (close) or stays open.
    explicit CommandPusher(const std::vector<std::string>& chunks, bool close = false,
                           double gap = 0.05);
    std::wstring Port() const;

private:
    TempDir m_dir;
    std::unique_ptr<LoopbackServer> m_server;
};

} // namespace quelm::test
