#pragma once
// Field-by-field reading of object records and package files, little-endian.
//
// A reader keeps a bound (the read length: the payload size of the record being read) and
// the count of bytes consumed (the total read). The bounded reads (raw data, strings) refuse
// to cross the bound; the fixed-size reads never read past the data either. Any read that
// could not deliver its bytes raises the failed mark, which stays until the reader is pointed
// at new data, so a record reader can read a run of fields and test once.
#include "math/KRT_Vector2D.h"
#include "math/KRT_Vector3D.h"

#include <cstdint>
#include <memory>
#include <string>

// Element sizes of raw blocks, in bytes.
enum RAW_OBJECT_SIZE : uint32_t {
    RAW_SIZE_BYTE = 1,
    RAW_SIZE_HALF = 2,
    RAW_SIZE_SHORT = 2,
    RAW_SIZE_INT = 4,
    RAW_SIZE_FLOAT = 4,
};

class BinReader {
public:
    // A new reader over a file (opened with Load) or over a memory block (SetMemPtr).
    static std::unique_ptr<BinReader> GetBinReaderFile();
    static std::unique_ptr<BinReader> GetBinReaderMem();

    virtual ~BinReader() = default;
    BinReader(const BinReader&) = delete;
    BinReader& operator=(const BinReader&) = delete;

    // Points a memory reader at a block of read-length bytes and sets the total read to 0;
    // nothing for a file reader.
    virtual void SetMemPtr(const char* block);
    // Opens a file for a file reader; false for a memory reader.
    virtual bool Load(const wchar_t* path);
    virtual void Close() = 0;

    // elementSize x count bytes, newly allocated (one zero byte more when terminate is set);
    // null when they would cross the bound or cannot be read.
    virtual std::unique_ptr<uint8_t[]> ReadRawData(RAW_OBJECT_SIZE elementSize, uint32_t count,
                                                   bool terminate);
    // length bytes as narrow text ending at the first zero byte; empty when they would cross
    // the bound.
    virtual std::string ReadString(uint32_t length);
    // length bytes of UTF-16LE text widened to 32-bit characters, ending at the first zero
    // character; empty when they would cross the bound or hold an unpaired surrogate.
    virtual std::wstring ReadWString(uint32_t length);

    virtual int32_t ReadInt32();           // -1 when nothing could be read
    virtual uint32_t ReadUnsignedInt32();  // 0 when nothing could be read
    virtual int16_t ReadInt16();           // 0 when nothing could be read
    virtual uint16_t ReadUnsignedInt16();  // 0 when nothing could be read
    virtual float ReadFloat32();           // 0 when nothing could be read
    virtual bool ReadBool();               // false when nothing could be read
    virtual int8_t ReadChar();             // 0 when nothing could be read
    virtual uint8_t ReadUnsignedChar();    // 0 when nothing could be read
    virtual double ReadDouble();           // 0 when nothing could be read
    // Stores the 16-bit kind; false (kind untouched) when the 2 bytes could not be read.
    virtual bool ReadNextToken(unsigned short& kind);

    virtual void SetReadLength(uint32_t length);
    virtual uint32_t GetReadLength() const;

    virtual KRT_Vector2D ReadFloat32x2();
    virtual KRT_Vector3D ReadFloat32x3();

    // Moves by n bytes (n may be negative); the move is refused (nothing moves, the failed
    // mark is raised, 0 is answered) when it would leave the data or the bound.
    virtual int Skip(int n) = 0;
    virtual bool ReadData(void* buffer, uint32_t length) = 0;
    virtual bool ReadObject(void* buffer, uint32_t size, uint32_t count) = 0;
    virtual int64_t GetBinPosition() const = 0;
    virtual int SeekBinPosition(int n) = 0;
    virtual uint32_t GetTotalRead() const = 0;
    virtual void SetTotalRead(uint32_t total) = 0;

    // Bytes left before the bound (0 when the total read has reached or passed it).
    uint64_t GetBytesLeft() const;
    // A read or move failed since the reader was last pointed at data.
    bool HasFailed() const { return m_bFailed; }
    void ClearFailed() { m_bFailed = false; }

protected:
    BinReader() = default;
    void MarkFailed() { m_bFailed = true; }

    uint32_t m_uiReadLength = 0;
    uint32_t m_uiTotalRead = 0;

private:
    bool m_bFailed = false;
};
