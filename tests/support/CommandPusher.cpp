#include "CommandPusher.h"

#include "KRTConfig.h"
#include "PythonOracle.h"

#include <nlohmann/json.hpp>

#include <fstream>

namespace quelm::test {

std::string CommandPusher::Frame(const std::string& payload) {
    return "[" + std::to_string(payload.size()) + "]" + payload;
}

CommandPusher::CommandPusher(const std::vector<std::string>& chunks, bool close, double gap) {
    nlohmann::json scenario{{"prefix", KRTConfig::kDefaultHashPrefix},
                            {"suffix", KRTConfig::kDefaultHashSuffix},
                            {"path", kChannelPath},
                            {"sid", kSessionId},
                            {"close", close},
                            {"gap", gap},
                            {"chunks", nlohmann::json::array()}};
    for (const std::string& chunk : chunks)
        scenario["chunks"].push_back(ToHex(chunk.data(), chunk.size()));
    const std::string file = (m_dir.path() / "scenario.json").string();
    std::ofstream(file) << scenario.dump();
    m_server =
        std::make_unique<LoopbackServer>("command_pusher.py", std::vector<std::string>{file});
}

std::wstring CommandPusher::Port() const {
    const std::string port = m_server->PortText();
    return std::wstring(port.begin(), port.end());
}

} // namespace quelm::test
