/*
 * Starts the service script through LoopbackServer and talks to it by files in one temporary
 * folder: the request log, which Records reads back, and a file of the same name with ".mode"
 * added, by which SetMode switches the mode.
 */
#include "DirectorService.h"

#include "JsonLinesLog.h"
#include "KRTConfig.h"

#include <filesystem>
#include <fstream>

namespace quelm::test {

DirectorService::DirectorService(const std::string& mode, const std::vector<std::string>& settings)
    : m_log((m_dir.path() / "requests.jsonl").string()) {
    std::vector<std::string> args = {m_log, mode, KRTConfig::kDefaultDirectorNamespace,
                                     KRTConfig::kDefaultHashPrefix, KRTConfig::kDefaultHashSuffix};
    args.insert(args.end(), settings.begin(), settings.end());
    m_server = std::make_unique<LoopbackServer>("director_soap_service.py", args);
}

void DirectorService::SetMode(const std::string& mode, const std::vector<std::string>& settings) {
    // Written whole under another name and renamed, so the service never reads half of it.
    const std::string next = m_log + ".mode.next";
    {
        // The inner scope closes the stream, and so flushes it, before the rename puts the file in
        // place.
        std::ofstream out(next, std::ios::trunc);
        out << mode;
        for (const std::string& setting : settings)
            out << '\t' << setting;
    }
    std::filesystem::rename(next, m_log + ".mode");
}

std::vector<nlohmann::json> DirectorService::Records() const {
    return ReadJsonLines(m_log);
}

std::vector<nlohmann::json> DirectorService::Records(const std::string& operation) const {
    std::vector<nlohmann::json> chosen;
    // Records() reads the log afresh, so these records are this function's own and can be moved
    // from.
    for (nlohmann::json& record : Records())
        if (record["op"] == operation)
            chosen.push_back(std::move(record));
    return chosen;
}

} // namespace quelm::test
