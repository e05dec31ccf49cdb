/*
 * Writes a push scenario to a JSON file, starts the command server script on it and reads back
 * what the script logged. The log lies beside the scenario file, and each accessor rereads it,
 * picking its records by the key they contain. Results therefore grow while connections come and
 * go.
 */
#include "CommandPusher.h"

#include "JsonLinesLog.h"
#include "KRTConfig.h"
#include "PythonOracle.h"

#include <fstream>
#include <utility>

namespace quelm::test {

// The length counts bytes, not characters: "hello" gives "[5]hello".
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
    // A negative count leaves the key out.
    if (scenario.answered >= 0)
        text["answer"] = scenario.answered;
    // Chunks may hold arbitrary bytes, and dump throws on strings that are not valid UTF-8, hence
    // the hexadecimal form.
    for (const std::string& chunk : scenario.chunks)
        text["chunks"].push_back(ToHex(chunk.data(), chunk.size()));
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // server starts.
    std::ofstream(m_scenario) << text.dump();
    m_server = std::make_unique<LoopbackServer>("command_pusher.py",
                                                std::vector<std::string>{m_scenario});
}

std::wstring CommandPusher::Port() const {
    const std::string port = m_server->PortText();
    // Widening each character is enough for a port number's digits.
    return std::wstring(port.begin(), port.end());
}

namespace {

std::vector<nlohmann::json> RecordsWith(const std::string& path, const char* key) {
    std::vector<nlohmann::json> found;
    for (nlohmann::json& record : ReadJsonLines(path))
        if (record.contains(key))
            found.push_back(std::move(record));
    return found;
}

} // namespace

std::vector<nlohmann::json> CommandPusher::Handshakes() const {
    return RecordsWith(m_scenario + ".log", "expected");
}

std::vector<std::string> CommandPusher::Ends() const {
    std::vector<std::string> ends;
    for (const nlohmann::json& record : RecordsWith(m_scenario + ".log", "ended"))
        ends.push_back(record["ended"].get<std::string>());
    return ends;
}

std::vector<nlohmann::json> CommandPusher::Closes() const {
    return RecordsWith(m_scenario + ".log", "closed");
}

} // namespace quelm::test
