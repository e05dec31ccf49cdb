#pragma once
// The collector's SOAP service of collector_soap_service.py on 127.0.0.1, with the log of
// the requests it got (see the script for the modes).
#include "LoopbackServer.h"
#include "TempDir.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quelm::test {

class CollectorService {
public:
    // key and iv (hexadecimal) let the service decipher what it receives.
    CollectorService(const std::string& mode, int sequenceNumber = 0, const std::string& key = "",
                     const std::string& iv = "");

    // The address the client is given.
    std::string Endpoint() const { return m_server->Url("/collector/services/clientservice.php"); }
    // Every request so far, oldest first.
    std::vector<nlohmann::json> Records() const;

private:
    TempDir m_dir;
    std::string m_log;
    std::unique_ptr<LoopbackServer> m_server;
};

} // namespace quelm::test
