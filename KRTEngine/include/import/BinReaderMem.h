#pragma once
// A reader over a memory block that belongs to the caller: a record's payload, whose size is
// the read length. No read goes past the read length.
#include "import/BinReader.h"

class BinReaderMem : public BinReader {
public:
    BinReaderMem() = default;

    void SetMemPtr(const char* block) override;
    void Close() override {}

    int Skip(int n) override;
    bool ReadData(void* buffer, uint32_t length) override;
    bool ReadObject(void* buffer, uint32_t size, uint32_t count) override;
    int64_t GetBinPosition() const override { return m_uiTotalRead; }
    int SeekBinPosition(int n) override { return Skip(n); }
    uint32_t GetTotalRead() const override { return m_uiTotalRead; }
    void SetTotalRead(uint32_t total) override { m_uiTotalRead = total; }

private:
    const char* m_pBlock = nullptr;
};
