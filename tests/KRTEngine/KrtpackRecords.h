#pragma once
// Record payloads and package files written by the package writer in tools/krtpack from
// JSON descriptions: an encoder written from the formats apart from the readers.
#include "PythonOracle.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace quelm::test::krtpack {

// The payload of each record description (one JSON object each, any layout), in order.
inline std::vector<std::vector<uint8_t>> Payloads(const std::vector<std::string>& records) {
    std::string input = "[";
    for (const std::string& record : records)
        input += (input.size() > 1 ? "," : "") + record;
    input += "]";
    const std::string output = RunPython(
        "import json, sys\n"
        "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
        "import krtpack\n"
        "for record in json.loads(sys.stdin.read()):\n"
        "    print(krtpack.record_payload(record).hex())\n",
        input);
    std::vector<std::vector<uint8_t>> payloads;
    std::istringstream lines(output);
    for (std::string hex; std::getline(lines, hex);) {
        const std::string bytes = FromHex(hex);
        payloads.emplace_back(bytes.begin(), bytes.end());
    }
    return payloads;
}

inline std::vector<uint8_t> Payload(const std::string& record) {
    return Payloads({record}).at(0);
}

// A whole package file (header, records, CRC-32 trailer) of a description.
inline std::string Package(const std::string& description) {
    return FromHex(RunPython("import json, sys\n"
                             "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
                             "import krtpack\n"
                             "print(krtpack.build_package(json.loads(sys.stdin.read())).hex())\n",
                             description));
}

} // namespace quelm::test::krtpack
