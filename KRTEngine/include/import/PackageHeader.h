#pragma once
// The on-disk layouts of the cache file: the 12-byte file header at offset 0 and the
// 28-byte head in front of every record. Both are little-endian u32 fields; they are copied
// in and out of the mapping with memcpy, since records start at any byte offset.
#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the cache file's fields are copied as little-endian words");

struct MemMappedFileHeader {
    uint32_t tag = 0;           // MemMappedManager::HEADER_TAG
    uint32_t firstOffset = 0;   // offset of the lowest record
    uint32_t cleanupCountdown = 0;
};
static_assert(sizeof(MemMappedFileHeader) == 12);

struct PackageHeader {
    static constexpr uint32_t TAG = 0x44414548; // the bytes "HEAD"

    uint32_t tag = 0;
    uint32_t nextOffset = 0;  // the next higher record; the last record names itself
    uint32_t size = 0;        // payload bytes, the head not included
    uint32_t numAccess = 0;
    uint32_t hash = 0;        // content hash: the key of the record
    uint32_t kind = 0;        // KRT_TOKEN
    uint32_t lastAccess = 0;  // seconds since 1970
};
static_assert(sizeof(PackageHeader) == 28);

// A record head together with where the record starts in the file.
struct PackageHeaderWOffset {
    PackageHeader header;
    uint32_t offset = 0;
};
