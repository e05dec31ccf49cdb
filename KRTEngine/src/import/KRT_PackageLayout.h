#pragma once
// The fixed layout of a package file, read by the importer and by the single-pass check:
// a header of 24 bytes (its versions and whether the records are a compressed block
// stream), records each opened by a head of 14 bytes, and a trailer of 4 (the checksum).
#include <cstdint>

namespace package_layout {

constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kRecordHeadSize = 14;
constexpr uint32_t kTrailerSize = 4;
// The header's word at offset 16 of a package whose records are compressed.
constexpr uint32_t kCompressed = 1;

inline uint32_t LittleEndian32(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

} // namespace package_layout
