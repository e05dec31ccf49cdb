/*
 * Writes repeatable random files, reads files back whole and sets up the served folder.
 */
#include "ServedFiles.h"

#include <fstream>
#include <random>
#include <sstream>

namespace quelm::test {

void WriteRandomFile(const std::filesystem::path& path, size_t size, unsigned seed) {
    // The standard fixes this generator's sequence, so a seed gives the same bytes on each run.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    // The temporary stream closes at the end of the statement, flushing the file before anyone
    // reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ServedRandomFiles::ServedRandomFiles() {
    WriteRandomFile(root() / "small.bin", 1000, 1);
    WriteRandomFile(root() / "mid.bin", kMidSize, 2);
    WriteRandomFile(root() / "big.bin", kBigSize, 3);
    m_server = std::make_unique<LoopbackHttpServer>(m_root.str());
}

} // namespace quelm::test
