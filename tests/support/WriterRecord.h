#pragma once
// The payloads that the package writer (tools/krtpack, written from the record formats apart
// from the C++ readers) encodes for record descriptions, given as JSON in the writer's own
// terms. Lying descriptions ("vertices_count", "data_len", ...) give lying payloads.
#include "PythonOracle.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quelm::test {

// One payload per description, in order, from one run of the writer.
inline std::vector<std::vector<uint8_t>> WriterPayloads(const std::vector<std::string>& descriptions) {
    std::string input = "[";
    for (size_t i = 0; i < descriptions.size(); ++i)
        input += (i ? "," : "") + descriptions[i];
    input += "]";
    const std::string script = "import json, sys\n"
                               "sys.path.insert(0, '" QUELM_SOURCE_DIR "/tools/krtpack')\n"
                               "from kpack.package import Context\n"
                               "for r in json.loads(sys.stdin.read()):\n"
                               "    print(Context([r]).encode(r).payload.hex())\n";
    const std::string output = RunPython(script, input);
    std::vector<std::vector<uint8_t>> payloads;
    size_t at = 0;
    for (size_t end = output.find('\n'); end != std::string::npos; end = output.find('\n', at)) {
        const std::string bytes = FromHex(output.substr(at, end - at));
        payloads.emplace_back(bytes.begin(), bytes.end());
        at = end + 1;
    }
    return payloads;
}

inline std::vector<uint8_t> WriterPayload(const std::string& description) {
    return WriterPayloads({description}).at(0);
}

} // namespace quelm::test
