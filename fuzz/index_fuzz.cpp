// Arbitrary bytes as an index file: the first byte picks which 32-bit words of the rest
// the cache holds as record hashes beforehand (the word at offset p when bit p % 8 is set),
// so that entries are found cached and missing; the rest, its CRC-32 trailer recomputed,
// is the index file. The answer is one of the fixed texts or a request whose checksum
// matches its list of entry numbers and ranges, and the same index read twice against the
// same cache answers the same.
#include "CRC32.h"
#include "FuzzScratchFolder.h"
#include "KRTError.h"
#include "import/KrtObjectManager.h"
#include "import/MemMappedManager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr uint32_t kStation = 2;
constexpr uint32_t kScene = 41;
constexpr int kMaximumCachedWords = 256;

std::filesystem::path g_folder;
MemMappedManager* g_store = nullptr;

void Check(bool condition) {
    if (!condition)
        std::abort();
}

uint32_t Word(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void WriteIndex(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Check(fd >= 0);
    if (size >= 4) {
        CRC32 crc;
        crc.Update(data, size - 4);
        const uint32_t trailer = ~crc.m_crc;
        const uint8_t bytes[4] = {static_cast<uint8_t>(trailer), static_cast<uint8_t>(trailer >> 8),
                                  static_cast<uint8_t>(trailer >> 16),
                                  static_cast<uint8_t>(trailer >> 24)};
        Check(::write(fd, data, size - 4) == static_cast<ssize_t>(size - 4));
        Check(::write(fd, bytes, 4) == 4);
    } else if (size > 0) {
        Check(::write(fd, data, size) == static_cast<ssize_t>(size));
    }
    ::close(fd);
}

// "<crc-32 of the list in hex>$<list>", the list numbers joined by ',' and '-'.
void CheckRequest(const std::wstring& answer) {
    if (answer == KrtObjectManager::STR_REQUEST_FULL_KRT_FILE ||
        answer == KrtObjectManager::STR_REQUEST_NONE || answer == KrtObjectManager::STR_IDX_CRC_ERROR)
        return;
    const size_t dollar = answer.find(L'$');
    Check(dollar != std::wstring::npos && dollar + 1 < answer.size());
    const std::string list(answer.begin() + dollar + 1, answer.end());
    for (char c : list)
        Check((c >= '0' && c <= '9') || c == ',' || c == '-');
    CRC32 crc;
    crc.Update(reinterpret_cast<const unsigned char*>(list.data()), list.size());
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "%x", ~crc.m_crc);
    Check(std::wstring(answer.begin(), answer.begin() + dollar) ==
          std::wstring(checksum, checksum + std::char_traits<char>::length(checksum)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_folder = fuzz_scratch::Folder();
    ::setenv("QUELM_CACHE_DIR", g_folder.c_str(), 1);
    static KRTError log;
    g_store = new MemMappedManager;
    Check(g_store->OpenMemMappedFile((g_folder / "quelm_cache.qmc").wstring(), 1u << 20));
    // Before the folder goes: registered after it.
    std::atexit([] { delete g_store; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    const uint8_t selector = data[0];
    const uint8_t* index = data + 1;
    const size_t length = size - 1;

    g_store->PurgeMemMappedFile();
    const uint8_t payload[4] = {1, 2, 3, 4};
    int cached = 0;
    for (size_t p = 0; p + 4 <= length && cached < kMaximumCachedWords; ++p)
        if (selector & (1u << (p % 8))) {
            g_store->AddContent(payload, Word(index + p), sizeof payload,
                                static_cast<uint16_t>(p % 96), true);
            ++cached;
        }

    const std::string path = (g_folder / "fuzz.idx").string();
    WriteIndex(path, index, length);
    const std::wstring file = (g_folder / "fuzz.idx").wstring();
    KrtObjectManager manager;
    uint32_t count = 0;
    const std::wstring answer = manager.LoadIdxFile(file, kStation, kScene, count);
    CheckRequest(answer);
    if (answer == KrtObjectManager::STR_IDX_CRC_ERROR || answer == KrtObjectManager::STR_REQUEST_NONE)
        Check(count == 0);
    uint32_t again = 0;
    Check(manager.LoadIdxFile(file, kStation, kScene, again) == answer && again == count);
    return 0;
}
