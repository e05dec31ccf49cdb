/*
 * Decodes little-endian numbers, strings and vectors from bytes that a subclass delivers through
 * ReadData(). The numeric readers return a fallback value when the bytes are missing, so the
 * caller learns of a failure from the reader's failed mark and not from the value. SetReadLength()
 * has to be called before raw data or strings are read, because their lengths are checked against
 * GetBytesLeft() before memory is allocated.
 */
#include "import/BinReader.h"

#include "import/BinReaderFile.h"
#include "import/BinReaderMem.h"

#include "ConvertUTF.h"

#include <cstring>
#include <type_traits>
#include <vector>

static_assert(sizeof(wchar_t) == 4, "text is widened to 32-bit characters");

std::unique_ptr<BinReader> BinReader::GetBinReaderFile() {
    return std::make_unique<BinReaderFile>();
}

std::unique_ptr<BinReader> BinReader::GetBinReaderMem() {
    return std::make_unique<BinReaderMem>();
}

// Does nothing unless overridden: BinReaderMem takes its block here, while BinReaderFile takes a
// path through Load().
void BinReader::SetMemPtr(const char*) {}

bool BinReader::Load(const wchar_t*) {
    return false;
}

uint64_t BinReader::GetBytesLeft() const {
    const uint64_t total = GetTotalRead();
    // The total can pass the read length, as BinReaderFile does not check it in ReadData(). The
    // unsigned difference would then wrap, so 0 is returned.
    return total < m_uiReadLength ? m_uiReadLength - total : 0;
}

namespace {

// Reads a little-endian value of T's width; false (value untouched) when the bytes are not
// there.
template <typename T> bool ReadLittleEndian(BinReader& reader, T& value) {
    uint8_t bytes[sizeof(T)];
    if (!reader.ReadData(bytes, sizeof bytes))
        return false;
    // Built up byte by byte, so the result does not depend on the byte order of the machine: bytes
    // 0x34, 0x12 give 0x1234.
    std::make_unsigned_t<T> raw = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        raw |= static_cast<std::make_unsigned_t<T>>(bytes[i]) << (8 * i);
    value = static_cast<T>(raw);
    return true;
}

template <typename Float, typename Bits> Float ReadFloatBits(BinReader& reader) {
    Bits bits = 0;
    if (!ReadLittleEndian(reader, bits))
        return 0;
    Float value;
    // Copying the bits keeps the exact pattern and avoids reading an integer through a float
    // pointer.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

std::unique_ptr<uint8_t[]> BinReader::ReadRawData(RAW_OBJECT_SIZE elementSize, uint32_t count,
                                                  bool terminate) {
    // The product needs 64 bits: a size of 4 with a count of 0x40000000 would wrap to 0 in 32 bits
    // and pass the check below.
    const uint64_t length = static_cast<uint64_t>(elementSize) * count;
    if (length > GetBytesLeft()) {
        MarkFailed();
        return nullptr;
    }
    // The terminator is an extra byte that is not read from the source. A length of 0 still gives
    // a non-null array, so null means failure.
    std::unique_ptr<uint8_t[]> data(new uint8_t[length + (terminate ? 1 : 0)]);
    if (length != 0 && !ReadData(data.get(), static_cast<uint32_t>(length)))
        return nullptr;
    if (terminate)
        data[length] = 0;
    return data;
}

std::string BinReader::ReadString(uint32_t length) {
    if (length > GetBytesLeft()) {
        MarkFailed();
        return {};
    }
    std::string text(length, '\0');
    if (length != 0 && !ReadData(text.data(), length))
        return {};
    // The text ends at its first zero byte, but the whole field has been consumed: 8 bytes holding
    // "abc" and zeros give 3 characters and advance by 8.
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::wstring BinReader::ReadWString(uint32_t length) {
    if (length > GetBytesLeft()) {
        MarkFailed();
        return {};
    }
    std::vector<uint8_t> bytes(length);
    if (length != 0 && !ReadData(bytes.data(), length))
        return {};
    // An odd last byte is half a code unit: consumed, never converted.
    const size_t units = length / 2;
    std::vector<UTF16> source(units);
    for (size_t i = 0; i < units; ++i)
        source[i] = static_cast<UTF16>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    // A UTF-16 unit yields at most one UTF-32 character, and a surrogate pair yields one from two,
    // so this size suffices. An unpaired surrogate makes the strict conversion fail, which gives
    // an empty text although the bytes are consumed.
    std::vector<UTF32> target(units);
    const UTF16* from = source.data();
    UTF32* to = target.data();
    if (ConvertUTF16toUTF32(&from, source.data() + units, &to, target.data() + units,
                            strictConversion) != conversionOK)
        return {};
    std::wstring text(target.begin(), target.begin() + (to - target.data()));
    text.resize(std::wcslen(text.c_str()));
    return text;
}

int32_t BinReader::ReadInt32() {
    // A failed read returns -1 here, where the other integer readers return 0.
    int32_t value = -1;
    ReadLittleEndian(*this, value);
    return value;
}

uint32_t BinReader::ReadUnsignedInt32() {
    uint32_t value = 0;
    ReadLittleEndian(*this, value);
    return value;
}

int16_t BinReader::ReadInt16() {
    int16_t value = 0;
    ReadLittleEndian(*this, value);
    return value;
}

uint16_t BinReader::ReadUnsignedInt16() {
    uint16_t value = 0;
    ReadLittleEndian(*this, value);
    return value;
}

float BinReader::ReadFloat32() {
    return ReadFloatBits<float, uint32_t>(*this);
}

double BinReader::ReadDouble() {
    return ReadFloatBits<double, uint64_t>(*this);
}

bool BinReader::ReadBool() {
    return ReadUnsignedChar() != 0;
}

int8_t BinReader::ReadChar() {
    return static_cast<int8_t>(ReadUnsignedChar());
}

uint8_t BinReader::ReadUnsignedChar() {
    uint8_t value = 0;
    ReadData(&value, 1);
    return value;
}

// The return value separates the end of the data from a token of value 0; on failure kind keeps
// its old value.
bool BinReader::ReadNextToken(unsigned short& kind) {
    uint16_t value = 0;
    if (!ReadLittleEndian(*this, value))
        return false;
    kind = value;
    return true;
}

void BinReader::SetReadLength(uint32_t length) {
    m_uiReadLength = length;
}

uint32_t BinReader::GetReadLength() const {
    return m_uiReadLength;
}

KRT_Vector2D BinReader::ReadFloat32x2() {
    // Separate statements fix the reading order. As constructor arguments the two reads could run
    // in either order and swap x and y.
    const float x = ReadFloat32();
    const float y = ReadFloat32();
    return KRT_Vector2D(x, y);
}

KRT_Vector3D BinReader::ReadFloat32x3() {
    const float x = ReadFloat32();
    const float y = ReadFloat32();
    const float z = ReadFloat32();
    return KRT_Vector3D(x, y, z);
}
