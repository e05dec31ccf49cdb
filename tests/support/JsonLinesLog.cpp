#include "JsonLinesLog.h"

#include <fstream>

namespace quelm::test {

std::vector<nlohmann::json> ReadJsonLines(const std::string& path) {
    std::vector<nlohmann::json> records;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // A last line without its new line is still being written (tests poll these logs).
        if (in.eof())
            break;
        if (!line.empty())
            records.push_back(nlohmann::json::parse(line));
    }
    return records;
}

} // namespace quelm::test
