#include "JsonLinesLog.h"

#include <fstream>

namespace quelm::test {

std::vector<nlohmann::json> ReadJsonLines(const std::string& path) {
    std::vector<nlohmann::json> records;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            records.push_back(nlohmann::json::parse(line));
    return records;
}

} // namespace quelm::test
