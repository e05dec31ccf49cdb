#pragma once
// The director service of director_soap_service.py on 127.0.0.1, with the log of the
// requests it got (see the script for the modes and settings). It speaks the settings'
// default service namespace and checks hashes with the default hash affixes.
#include "LoopbackServer.h"
#include "TempDir.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quelm::test {

class DirectorService {
public:
    // settings: "key=value" texts for the login reply.
    explicit DirectorService(const std::string& mode,
                             const std::vector<std::string>& settings = {});

    std::string Endpoint() const {
        return m_server->Url("/krtdirector/services/krtclientservice.asmx");
    }
    // Plays another mode from the next request on (not for the modes without spyne).
    void SetMode(const std::string& mode, const std::vector<std::string>& settings = {});

    // Every request so far, oldest first.
    std::vector<nlohmann::json> Records() const;
    // The requests of one operation.
    std::vector<nlohmann::json> Records(const std::string& operation) const;

private:
    TempDir m_dir;
    std::string m_log;
    std::unique_ptr<LoopbackServer> m_server;
};

} // namespace quelm::test
