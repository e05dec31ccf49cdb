#pragma once
// Files for the network tests: random bytes written to disk, files read back whole, and a
// temporary folder of three such files served by the loopback HTTP server.
#include "LoopbackServer.h"
#include "TempDir.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace quelm::test {

// size bytes of a fixed pseudo-random sequence chosen by seed.
void WriteRandomFile(const std::filesystem::path& path, size_t size, unsigned seed);
std::string ReadWholeFile(const std::filesystem::path& path);

// "small.bin" (1,000 bytes), "mid.bin" and "big.bin" (the sizes below; big spans several
// reads), served from a temporary folder under "/files/".
class ServedRandomFiles {
public:
    static constexpr size_t kMidSize = 250000;
    static constexpr size_t kBigSize = 3 * 1024 * 1024 + 17;

    ServedRandomFiles();
    const std::filesystem::path& root() const { return m_root.path(); }
    LoopbackHttpServer& server() { return *m_server; }

private:
    TempDir m_root;
    std::unique_ptr<LoopbackHttpServer> m_server;
};

} // namespace quelm::test
