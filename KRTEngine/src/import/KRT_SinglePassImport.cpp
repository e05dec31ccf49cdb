#include "KRT_SinglePassImport.h"
#include "KRT_PackageLayout.h"

#include "CRC32.h"
#include "KRTPlatform.h"
#include "import/KRT_Token.h"
#include "import/MemMappedManager.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

using package_layout::kCompressed;
using package_layout::kHeaderSize;
using package_layout::kRecordHeadSize;
using package_layout::kTrailerSize;
using package_layout::LittleEndian32;
// Bytes are read in pieces of this size, small enough to be still in the core's caches when
// they are hashed and copied on in one pass, large enough that the calls to read them cost
// little. Payloads leave the piece for the store with streamed stores, so that no line of
// the store is fetched only to be overwritten; read straight into the mapping, every line
// would be.
constexpr uint64_t kReadPiece = 1024u << 10;

// The bytes before the trailer in file order, each hashed once as it is handed on.
class HashingReader {
public:
    HashingReader(int fd, uint64_t end)
        : m_fd(fd), m_end(end), m_capacity(std::min(kReadPiece, end)),
          m_buffer(new unsigned char[m_capacity]) {}

    bool Read(unsigned char* to, uint64_t count) {
        while (count > 0) {
            if (m_next == m_filled && !Refill())
                return false;
            const uint64_t step = std::min(count, m_filled - m_next);
            m_crc.UpdateAndCopy(to, m_buffer.get() + m_next, step);
            m_next += step;
            to += step;
            count -= step;
        }
        return true;
    }

    uint64_t Left() const { return (m_end - m_position) + (m_filled - m_next); }
    bool AtEnd() const { return Left() == 0; }
    // The standard CRC-32 of every byte handed on.
    uint32_t Checksum() const { return ~m_crc.m_crc; }

private:
    bool Refill() {
        const uint64_t wanted = std::min(m_capacity, m_end - m_position);
        if (wanted == 0 || !KRTPlatform::ReadFileAt(m_fd, m_buffer.get(), wanted, m_position))
            return false;
        m_position += wanted;
        m_filled = wanted;
        m_next = 0;
        return true;
    }

    int m_fd;
    uint64_t m_end;
    uint64_t m_position = 0;
    uint64_t m_capacity; // no larger than the bytes to read
    std::unique_ptr<unsigned char[]> m_buffer;
    uint64_t m_next = 0;
    uint64_t m_filled = 0;
    CRC32 m_crc;
};

} // namespace

bool KRT_SinglePassImport::Run(int fd, uint64_t size, MemMappedManager& store) {
    m_records.clear();
    unsigned char header[kHeaderSize];
    unsigned char trailer[kTrailerSize];
    if (fd < 0 || size < kHeaderSize + kTrailerSize ||
        !KRTPlatform::ReadFileAt(fd, header, kHeaderSize, 0) ||
        !KRTPlatform::ReadFileAt(fd, trailer, kTrailerSize, size - kTrailerSize))
        return false;
    for (int i = 0; i < 3; ++i)
        m_versions[i] = LittleEndian32(header + 4 + 4 * i);
    if (std::memcmp(header, "KRTV", 4) != 0 || m_versions[2] > m_playerVersion ||
        LittleEndian32(header + 16) == kCompressed)
        return false;

    const bool imported = store.AddContentsStaged([&](MemMappedManager::StagingArea& area) {
        HashingReader reader(fd, size - kTrailerSize);
        unsigned char bytes[kHeaderSize];
        if (!reader.Read(bytes, kHeaderSize) || std::memcmp(bytes, header, kHeaderSize) != 0)
            return false;
        // The kind each id was first given: a second kind for one id is left to the usual way.
        std::unordered_map<uint32_t, uint16_t> kindOfId;
        while (!reader.AtEnd()) {
            if (!reader.Read(bytes, kRecordHeadSize))
                return false;
            const Record record{static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)),
                                LittleEndian32(bytes + 2), LittleEndian32(bytes + 6),
                                LittleEndian32(bytes + 10)};
            if (record.size > m_maximumRecordSize || record.size > reader.Left() ||
                record.kind == ARCHIVE)
                return false;
            if (record.kind != SCENE && record.id != 0 &&
                kindOfId.emplace(record.id, record.kind).first->second != record.kind)
                return false;
            if (record.size != 0) {
                uint8_t* payload = area.Stage(record.hash, record.size, record.kind);
                if (!payload || !reader.Read(payload, record.size))
                    return false;
            }
            m_records.push_back(record);
        }
        return reader.Checksum() == LittleEndian32(trailer);
    });
    if (!imported)
        m_records.clear();
    return imported;
}
