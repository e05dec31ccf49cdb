#include "CRC32.h"

#include "KRTAssert.h"

#include <bit>
#include <cstring>

namespace {

// Slicing by 8: TABLES[k][n] is the register change caused by byte n followed by k zero
// bytes, so eight bytes fold into the register with eight independent lookups.
constexpr size_t SLICE = 8;

constexpr std::array<std::array<uint32_t, 256>, SLICE> MakeSlicingTables() {
    std::array<std::array<uint32_t, 256>, SLICE> tables{};
    tables[0] = CRC32::W32_TABLE;
    for (size_t k = 1; k < SLICE; ++k)
        for (size_t n = 0; n < 256; ++n) {
            const uint32_t previous = tables[k - 1][n];
            tables[k][n] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    return tables;
}

constexpr auto TABLES = MakeSlicingTables();

// Polynomial arithmetic modulo the CRC polynomial in the reflected bit order (bit 31 is
// the coefficient of x^0). Feeding n zero bytes multiplies the register by x^(8n).
constexpr uint32_t TimesX(uint32_t a) {
    return (a & 1) ? (a >> 1) ^ crc32_tables::POLYNOMIAL : a >> 1;
}

constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if (a & bit)
            product ^= b;
        b = TimesX(b);
    }
    return product;
}

constexpr uint32_t XPowerOfBytes(size_t bytes) {
    uint32_t power = 1u << 31;
    for (size_t i = 0; i < 8 * bytes; ++i)
        power = TimesX(power);
    return power;
}

// One register alone is bound by the latency of its lookup chain. Three registers run
// over three neighbouring lanes in parallel; the lanes are then joined, which is exact
// because the register after lane + more = register shifted over more, XOR the register
// of more alone.
constexpr size_t LANE = 4096;
constexpr uint32_t X_POWER_LANE = XPowerOfBytes(LANE);

inline uint64_t LoadLittleEndian64(const unsigned char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

inline uint32_t FoldEightBytes(uint32_t value, const unsigned char* p) {
    const uint64_t word = LoadLittleEndian64(p) ^ value;
    return TABLES[7][word & 0xFF] ^ TABLES[6][(word >> 8) & 0xFF] ^ TABLES[5][(word >> 16) & 0xFF] ^
           TABLES[4][(word >> 24) & 0xFF] ^ TABLES[3][(word >> 32) & 0xFF] ^
           TABLES[2][(word >> 40) & 0xFF] ^ TABLES[1][(word >> 48) & 0xFF] ^ TABLES[0][word >> 56];
}

uint32_t Step(uint32_t value, const unsigned char* data, size_t length) {
    while (length >= 3 * LANE) {
        uint32_t first = value, second = 0, third = 0;
        for (size_t i = 0; i < LANE; i += SLICE) {
            first = FoldEightBytes(first, data + i);
            second = FoldEightBytes(second, data + LANE + i);
            third = FoldEightBytes(third, data + 2 * LANE + i);
        }
        value = MultiplyModP(MultiplyModP(first, X_POWER_LANE) ^ second, X_POWER_LANE) ^ third;
        data += 3 * LANE;
        length -= 3 * LANE;
    }
    for (; length >= SLICE; data += SLICE, length -= SLICE)
        value = FoldEightBytes(value, data);
    for (; length > 0; ++data, --length)
        value = (value >> 8) ^ CRC32::W32_TABLE[(value ^ *data) & 0xFF];
    return value;
}

} // namespace

void CRC32::Update(const unsigned char* data, size_t length) {
    if (length == 0)
        return;
    KRT_ASSERT(data);
    m_crc = Step(m_crc, data, length);
}
