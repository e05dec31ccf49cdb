#pragma once
// The running hash that forms every 32-bit id: CRC-32 over the bytes fed, starting at all
// ones and without the final inversion (the complement of the standard CRC-32).
//
// Ids are formed from a fresh Hash: numbers go in as 4 little-endian bytes, text as its
// 32-bit characters, 4 little-endian bytes each, without a terminator.
#include "CRC32.h"

#include <cstdint>
#include <memory>
#include <string>

class KRT_Base;

class Hash {
public:
    Hash() = default;
    ~Hash() = default;

    void Reset() { m_crc.m_crc = CRC32::CRC32_NEGL; }

    // Feeds the bytes and returns the running value.
    unsigned int Calculate(const void* data, unsigned int length);
    // Feeds value as 4 little-endian bytes.
    unsigned int AddUInt32(uint32_t value);
    // Feeds each character as 4 little-endian bytes, no terminator.
    unsigned int AddText(const std::wstring& text);
    // Feeds the object's id as 4 and its kind as 2 little-endian bytes; an empty
    // reference feeds nothing. Defined with KRT_Base in the scene area.
    unsigned int AddElementIDAndToken(const std::shared_ptr<KRT_Base>& object);

    unsigned int GetFinalHashValue() const { return m_crc.m_crc; }
    // The value in unsigned decimal.
    std::wstring GetFinalHashString() const;

    // The lowest bits-many bits of value in reverse order, the higher bits cleared.
    static unsigned int Reflect(unsigned int value, char bits);

private:
    CRC32 m_crc;
};
