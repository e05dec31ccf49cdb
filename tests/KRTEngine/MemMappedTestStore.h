#pragma once
// A cache store in its own cache folder, with a clock the test drives and direct access to
// the bytes of the cache file (read and patched through the file, beside the mapping).
#include "TempDir.h"
#include "import/MemMappedManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace quelm::test {

class MemMappedTestStore {
public:
    explicit MemMappedTestStore(uint32_t size = 64 * 1024) : m_size(size) { Reopen(); }
    ~MemMappedTestStore() { store.reset(); }

    // Closes the store (if open) and opens the same file again, as a new engine would.
    bool Reopen() {
        store.reset();
        store = std::make_unique<MemMappedManager>();
        store->SetTimeSource([this] { return clock; });
        return store->OpenMemMappedFile(WidePath(), m_size);
    }
    void Close() { store.reset(); }

    std::string Path() const { return (dir.path() / "quelm_cache.qmc").string(); }
    std::wstring WidePath() const { return (dir.path() / "quelm_cache.qmc").wstring(); }

    std::vector<uint8_t> FileBytes() const {
        std::ifstream in(Path(), std::ios::binary | std::ios::ate);
        std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    uint32_t FileWord(uint64_t offset) const {
        const std::vector<uint8_t> bytes = FileBytes();
        uint32_t value = 0;
        if (offset + 4 <= bytes.size())
            std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    }
    void PatchFile(uint64_t offset, const void* data, size_t length) const {
        std::fstream file(Path(), std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(offset));
        file.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
    }
    void PatchWord(uint64_t offset, uint32_t value) const { PatchFile(offset, &value, 4); }

    // A payload of size bytes that tells its hash and position apart.
    static std::vector<uint8_t> Payload(uint32_t hash, uint32_t size) {
        std::vector<uint8_t> bytes(size);
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(hash * 31 + i * 7 + (i >> 8));
        return bytes;
    }
    int Add(uint32_t hash, uint32_t size, uint16_t kind = 13, bool replace = false) {
        const std::vector<uint8_t> bytes = Payload(hash, size);
        return store->AddContent(bytes.data(), hash, size, kind, replace);
    }
    // The offset of the record of hash, or UINT32_MAX.
    uint32_t OffsetOf(uint32_t hash) const {
        for (const PackageHeaderWOffset& record : store->GetAllPackageDetail())
            if (record.header.hash == hash)
                return record.offset;
        return UINT32_MAX;
    }

    ScopedCacheDir dir;
    uint32_t clock = 1000;
    std::unique_ptr<MemMappedManager> store;

private:
    uint32_t m_size;
};

} // namespace quelm::test
