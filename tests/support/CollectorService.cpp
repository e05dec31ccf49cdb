/*
 * Runs the collector script on a loopback server and reads back the requests it logged in a
 * temporary folder.
 */
#include "CollectorService.h"

#include "JsonLinesLog.h"

namespace quelm::test {

CollectorService::CollectorService(const std::string& mode, int sequenceNumber,
                                   const std::string& key, const std::string& iv)
    : m_log((m_dir.path() / "requests.jsonl").string()) {
    std::vector<std::string> args = {m_log, mode, std::to_string(sequenceNumber)};
    // Without a key the iv is dropped too, and the script gets three arguments.
    if (!key.empty()) {
        args.push_back(key);
        args.push_back(iv);
    }
    m_server = std::make_unique<LoopbackServer>("collector_soap_service.py", args);
}

std::vector<nlohmann::json> CollectorService::Records() const {
    return ReadJsonLines(m_log);
}

} // namespace quelm::test
