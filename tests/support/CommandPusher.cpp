#include "CommandPusher.h"

#include "JsonLinesLog.h"
#include "KRTConfig.h"
#include "PythonOracle.h"

#include <fstream>
#include <utility>

namespace quelm::test {

std::string CommandFrame(const std::string& payload) {
    return "[" + std::to_string(payload.size()) + "]" + payload;
}

CommandPusher::CommandPusher(const PushScenario& scenario)
    : m_scenario((m_dir.path() / "scenario.json").string()) {
    nlohmann::json text{{"prefix", KRTConfig::kDefaultHashPrefix},
                        {"suffix", KRTConfig::kDefaultHashSuffix},
                        {"path", scenario.channelPath},
                        {"sid", scenario.sessionId},
                        {"close", scenario.close},
                        {"gap", scenario.gap},
                        {"garbage", scenario.garbage},
                        {"refuse", scenario.refuse},
                        {"chunks", nlohmann::json::array()}};
    for (const std::string& chunk : scenario.chunks)
        text["chunks"].push_back(ToHex(chunk.data(), chunk.size()));
    std::ofstream(m_scenario) << text.dump();
    m_server = std::make_unique<LoopbackServer>("command_pusher.py",
                                                std::vector<std::string>{m_scenario});
}

std::wstring CommandPusher::Port() const {
    const std::string port = m_server->PortText();
    return std::wstring(port.begin(), port.end());
}

std::vector<nlohmann::json> CommandPusher::Handshakes() const {
    std::vector<nlohmann::json> handshakes;
    for (nlohmann::json& record : ReadJsonLines(m_scenario + ".log"))
        if (record.contains("expected"))
            handshakes.push_back(std::move(record));
    return handshakes;
}

std::vector<std::string> CommandPusher::Ends() const {
    std::vector<std::string> ends;
    for (const nlohmann::json& record : ReadJsonLines(m_scenario + ".log"))
        if (record.contains("ended"))
            ends.push_back(record["ended"].get<std::string>());
    return ends;
}

} // namespace quelm::test
