#pragma once
// A plain package imported with one read of the file. Every byte is hashed as it arrives,
// payloads are copied on into space staged in the cache store, and the records become
// visible only once the trailer has matched, so a package that fails its check leaves the
// store as it was.
//
// Reading the package twice (once for the trailer, once for the records) costs about twice
// the copy itself; read once, the bytes are hashed while they are still in the core's cache.
// Only the ordinary case goes this way: a compressed or damaged package, a record already
// cached or named twice, an archive, an id given two kinds, a package that needs the cache
// to grow or that will not fit, make it give up with nothing changed. The caller then
// imports the usual way, which reports what is wrong.
#include <cstdint>
#include <vector>

class MemMappedManager;

class KRT_SinglePassImport {
public:
    struct Record {
        uint16_t kind;
        uint32_t id;
        uint32_t hash;
        uint32_t size;
    };

    KRT_SinglePassImport(uint32_t maximumRecordSize, uint32_t playerVersion)
        : m_maximumRecordSize(maximumRecordSize), m_playerVersion(playerVersion) {}

    // Whether the package in fd (size bytes, read by position) was imported whole into the
    // store. When false the store holds nothing of it.
    bool Run(int fd, uint64_t size, MemMappedManager& store);

    // After a run that succeeded: the header's three version words and the records in
    // package order, those of size 0 included.
    uint32_t FileVersion() const { return m_versions[0]; }
    uint32_t SecondVersion() const { return m_versions[1]; }
    uint32_t RequiredPlayerVersion() const { return m_versions[2]; }
    const std::vector<Record>& Records() const { return m_records; }

private:
    uint32_t m_maximumRecordSize;
    uint32_t m_playerVersion;
    uint32_t m_versions[3] = {0, 0, 0};
    std::vector<Record> m_records;
};
