#pragma once
// The request logs that the Python peers of tests/support write: one JSON record a line.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace quelm::test {

// Every record of the log so far, oldest first (none when the file is not there yet).
std::vector<nlohmann::json> ReadJsonLines(const std::string& path);

} // namespace quelm::test
