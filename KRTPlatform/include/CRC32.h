#pragma once
// The running CRC-32 of package files and of the block stream that writes them. The
// value is never inverted at the end: it is the one's complement of the standard CRC-32.
#include <array>
#include <cstddef>
#include <cstdint>

namespace crc32_tables {

constexpr uint32_t POLYNOMIAL = 0xEDB88320u; // reflected CRC-32, as in zlib and ZIP

constexpr std::array<uint32_t, 256> MakeByteTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (POLYNOMIAL ^ (c >> 1)) : (c >> 1);
        table[n] = c;
    }
    return table;
}

} // namespace crc32_tables

class CRC32 {
public:
    static constexpr std::array<uint32_t, 256> W32_TABLE = crc32_tables::MakeByteTable();
    static constexpr uint32_t CRC32_NEGL = 0xFFFFFFFFu;

    // How the bytes are folded in. All give the same value; carry-less multiplication runs
    // several times faster where the processor has it, the wide form (four blocks an
    // instruction) faster still.
    enum class Method { Tables, CarrylessMultiply, WideCarrylessMultiply };

    CRC32() = default;

    // For each byte b: value = (value >> 8) ^ W32_TABLE[(value ^ b) & 0xFF].
    void Update(const unsigned char* data, size_t length);
    // The same with the given method, or the best one below it that the processor has.
    void Update(const unsigned char* data, size_t length, Method method);
    static bool HasMethod(Method method);

    // Update over data while the same bytes are copied to destination (the ranges must not
    // overlap): one pass over data instead of two. A long copy goes past the processor's
    // caches with streamed stores, like KRT_StreamingCopy::Copy, for bytes written once and
    // read much later.
    void UpdateAndCopy(unsigned char* destination, const unsigned char* data, size_t length);
    void UpdateAndCopy(unsigned char* destination, const unsigned char* data, size_t length,
                       Method method);

    // The running value; readers compare its complement with a file's stored checksum.
    uint32_t m_crc = CRC32_NEGL;
};
