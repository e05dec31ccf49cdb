#pragma once
// A reader over an open file. Reads deliver all their bytes or fail; the read length bounds
// the variable-length reads as for memory.
#include "import/BinReader.h"

class BinReaderFile : public BinReader {
public:
    BinReaderFile() = default;
    ~BinReaderFile() override;

    bool Load(const wchar_t* path) override;
    // Closes the open file and sets the total read to 0; nothing when no file is open.
    void Close() override;

    int Skip(int n) override;
    bool ReadData(void* buffer, uint32_t length) override;
    bool ReadObject(void* buffer, uint32_t size, uint32_t count) override;
    int64_t GetBinPosition() const override;
    int SeekBinPosition(int n) override { return Skip(n); }
    uint32_t GetTotalRead() const override { return m_uiTotalRead; }
    void SetTotalRead(uint32_t total) override { m_uiTotalRead = total; }

private:
    int m_fd = -1; // -1: no file open
};
