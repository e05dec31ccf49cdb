/*
 * Feeds raw bytes, numbers and text into one CRC object and hands out its current value. Numbers
 * and characters are first laid out as four little-endian bytes, so the result does not depend on
 * the machine's byte order.
 */
#include "math/Hash.h"

#include "KRTAssert.h"

static_assert(sizeof(wchar_t) == 4, "text is hashed as 32-bit characters");

namespace {

void StoreLittleEndian32(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

} // namespace

unsigned int Hash::Calculate(const void* data, unsigned int length) {
    m_crc.Update(static_cast<const unsigned char*>(data), length);
    return m_crc.m_crc;
}

unsigned int Hash::AddUInt32(uint32_t value) {
    unsigned char bytes[4];
    StoreLittleEndian32(bytes, value);
    return Calculate(bytes, sizeof bytes);
}

// Collects 64 characters per block to save calls: 65 characters give one call with 256 bytes and
// one with 4. No length or terminator is hashed.
unsigned int Hash::AddText(const std::wstring& text) {
    unsigned char bytes[256];
    size_t fill = 0;
    for (const wchar_t c : text) {
        StoreLittleEndian32(bytes + fill, static_cast<uint32_t>(c));
        fill += 4;
        if (fill == sizeof bytes) {
            Calculate(bytes, sizeof bytes);
            fill = 0;
        }
    }
    return Calculate(bytes, static_cast<unsigned int>(fill));
}

std::wstring Hash::GetFinalHashString() const {
    return std::to_wstring(m_crc.m_crc);
}

// Mirrors the lowest bits and drops those above: value 1 with 8 bits gives 128.
unsigned int Hash::Reflect(unsigned int value, char bits) {
    KRT_ASSERT(bits >= 0 && bits <= 32);
    unsigned int reflected = 0;
    for (int i = 0; i < bits; ++i)
        if (value & (1u << i))
            reflected |= 1u << (bits - 1 - i);
    return reflected;
}
