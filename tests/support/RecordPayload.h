#pragma once
// Object-record payloads for reader tests: a byte buffer with little-endian appenders, and
// a memory reader bounded by exactly those bytes.
#include "import/BinReader.h"

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace quelm::test {

class RecordPayload {
public:
    RecordPayload& U8(uint8_t value) {
        m_bytes.push_back(value);
        return *this;
    }
    RecordPayload& Bool(bool value) { return U8(value ? 1 : 0); }
    RecordPayload& U16(uint16_t value) { return Little(value, 2); }
    RecordPayload& U32(uint32_t value) { return Little(value, 4); }
    RecordPayload& I32(int32_t value) { return Little(static_cast<uint32_t>(value), 4); }
    RecordPayload& F32(float value) { return Little(std::bit_cast<uint32_t>(value), 4); }
    RecordPayload& Vec2(float x, float y) { return F32(x).F32(y); }
    RecordPayload& Vec3(float x, float y, float z) { return F32(x).F32(y).F32(z); }
    RecordPayload& Bytes(const std::vector<uint8_t>& bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Byte by byte: GCC 12 at -O3 warns falsely of a range insert that follows a growing
    // push_back here.
    RecordPayload& Bytes(const std::string& bytes) {
        for (const char byte : bytes)
            m_bytes.push_back(static_cast<uint8_t>(byte));
        return *this;
    }
    // A 32-bit byte length followed by the bytes.
    RecordPayload& Block(const std::vector<uint8_t>& bytes) {
        return I32(static_cast<int32_t>(bytes.size())).Bytes(bytes);
    }
    RecordPayload& ByteBlock(const std::string& bytes) {
        return I32(static_cast<int32_t>(bytes.size())).Bytes(bytes);
    }
    RecordPayload& FloatBlock(std::initializer_list<float> values) {
        I32(static_cast<int32_t>(values.size() * 4));
        for (float value : values)
            F32(value);
        return *this;
    }
    RecordPayload& IntBlock(std::initializer_list<int32_t> values) {
        I32(static_cast<int32_t>(values.size() * 4));
        for (int32_t value : values)
            I32(value);
        return *this;
    }
    // A reference to another record: its id, then its content hash.
    RecordPayload& Ref(uint32_t id, uint32_t hash = 0) { return U32(id).U32(hash); }
    // Texts: a 32-bit byte length, then UTF-16LE (wide) or UTF-8 (narrow) bytes.
    RecordPayload& WideText(const std::u16string& text) {
        I32(static_cast<int32_t>(text.size() * 2));
        for (char16_t unit : text)
            U16(static_cast<uint16_t>(unit));
        return *this;
    }
    RecordPayload& NarrowText(const std::string& text) { return ByteBlock(text); }

    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    size_t size() const { return m_bytes.size(); }
    // The first count bytes only: a record cut short.
    std::vector<uint8_t> Cut(size_t count) const {
        return {m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(count)};
    }

private:
    RecordPayload& Little(uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            m_bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
        return *this;
    }

    std::vector<uint8_t> m_bytes;
};

// A memory reader over its own copy of the bytes, bounded by their length, as the loader
// hands a record's payload to a reader.
class PayloadReader {
public:
    explicit PayloadReader(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {
        m_reader->SetReadLength(static_cast<uint32_t>(m_bytes.size()));
        m_reader->SetMemPtr(reinterpret_cast<const char*>(m_bytes.data()));
        m_reader->SetTotalRead(0);
    }
    explicit PayloadReader(const RecordPayload& payload) : PayloadReader(payload.bytes()) {}

    BinReader* get() const { return m_reader.get(); }
    BinReader* operator->() const { return m_reader.get(); }

private:
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<BinReader> m_reader = BinReader::GetBinReaderMem();
};

} // namespace quelm::test
