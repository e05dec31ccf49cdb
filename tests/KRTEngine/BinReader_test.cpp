/*
 * Checks the binary reader on memory blocks and on a file: little-endian values, bounded strings
 * and raw data, skipping, and what happens at the end of the data. The tests follow the read
 * position through GetTotalRead, because a refused read must leave it where it was. HasFailed
 * tells a failure from a value that merely looks like one.
 */
#include "import/BinReader.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace BinReader_test {

namespace {

// A memory reader over bytes, bounded by their length.
struct MemReader {
    // The reader points into bytes and owns no copy. As bytes is declared first, it is built
    // before the reader and destroyed after it.
    explicit MemReader(std::vector<uint8_t> data) : bytes(std::move(data)) {
        reader->SetReadLength(static_cast<uint32_t>(bytes.size()));
        reader->SetMemPtr(reinterpret_cast<const char*>(bytes.data()));
    }
    std::vector<uint8_t> bytes;
    std::unique_ptr<BinReader> reader = BinReader::GetBinReaderMem();
};

TEST(BinReader, FixedReadsAreLittleEndian) {
    MemReader m({0x78, 0x56, 0x34, 0x12, 0xFE, 0xFF, 0x00, 0x00, 0x80, 0x3F, 0x01, 0x80});
    EXPECT_EQ(m.reader->ReadUnsignedInt32(), 0x12345678u);
    // FE FF is 0xFFFE, -2 as a signed value; the next four bytes are 0x3F800000, which is 1.0f.
    EXPECT_EQ(m.reader->ReadInt16(), -2);
    EXPECT_EQ(m.reader->ReadFloat32(), 1.0f);
    EXPECT_TRUE(m.reader->ReadBool());
    EXPECT_EQ(m.reader->ReadChar(), -128);
    EXPECT_EQ(m.reader->GetTotalRead(), 12u);
    EXPECT_FALSE(m.reader->HasFailed());
}

TEST(BinReader, FixedReadsNeverPassTheBound) {
    MemReader m({1, 2, 3});
    // A failed signed read gives -1 and a failed unsigned one 0, values that real data can hold
    // too, so HasFailed has to be asked.
    EXPECT_EQ(m.reader->ReadInt32(), -1);
    EXPECT_TRUE(m.reader->HasFailed());
    EXPECT_EQ(m.reader->GetTotalRead(), 0u);
    EXPECT_EQ(m.reader->ReadUnsignedInt32(), 0u);
    unsigned short kind = 7;
    // The failure consumed nothing and does not block later reads: two of the three bytes still
    // make a token. The one left is too short for another, and kind keeps its value.
    EXPECT_TRUE(m.reader->ReadNextToken(kind));
    EXPECT_EQ(kind, 0x0201);
    EXPECT_FALSE(m.reader->ReadNextToken(kind));
    EXPECT_EQ(kind, 0x0201);
}

TEST(BinReader, BoundedReads) {
    MemReader m({0x41, 0, 0x42, 0, 0x43, 0, 0x41, 0, 0, 0, 0x43, 0, 0x61, 0x62, 0, 0x63});
    EXPECT_EQ(m.reader->ReadWString(6), L"ABC");
    // The length is in bytes and is consumed in full even if the text ends early: "A" stops at the
    // zero unit, yet all 6 bytes are passed. So the total is 6 + 6 + 4 = 16.
    EXPECT_EQ(m.reader->ReadWString(6), L"A");
    EXPECT_EQ(m.reader->ReadString(4), "ab");
    EXPECT_EQ(m.reader->GetTotalRead(), 16u);

    MemReader raw(std::vector<uint8_t>(10, 9));
    // Moves the position to 8 of 10, leaving two bytes: three are refused, two are read.
    raw.reader->SetTotalRead(8);
    EXPECT_EQ(raw.reader->ReadRawData(RAW_SIZE_BYTE, 3, false), nullptr);
    EXPECT_EQ(raw.reader->GetTotalRead(), 8u);
    auto two = raw.reader->ReadRawData(RAW_SIZE_BYTE, 2, true);
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two[0], 9);
    // With true as the last argument a zero follows the data, so index 2 may be read although only
    // two bytes were asked for.
    EXPECT_EQ(two[2], 0);
    EXPECT_EQ(raw.reader->GetTotalRead(), 10u);
}

TEST(BinReader, HostileLengthsAndTexts) {
    // For four-byte elements 0x40000001 * 4 is 0x100000004, which wraps to 4 in 32 bits. Four
    // bytes would fit into these five, so the bound alone would not catch it.
    MemReader m({0x00, 0xD8, 0x41, 0x00, 0x42});
    // Element size times count overflows 32 bits: refused, nothing consumed.
    EXPECT_EQ(m.reader->ReadRawData(RAW_SIZE_INT, 0x40000001u, false), nullptr);
    EXPECT_EQ(m.reader->GetTotalRead(), 0u);
    // An unpaired high surrogate is not text.
    EXPECT_EQ(m.reader->ReadWString(4), L"");
    // An odd byte length converts the whole units only.
    MemReader odd({0x41, 0x00, 0x42});
    EXPECT_EQ(odd.reader->ReadWString(3), L"A");
    EXPECT_EQ(odd.reader->GetTotalRead(), 3u);
}

TEST(BinReader, SkipStaysInsideTheBlock) {
    MemReader m(std::vector<uint8_t>(8, 0));
    // Skip returns the distance moved, or 0 when refused. From position 2, -3 would lead before
    // the start and 7 would lead to 9, past the 8 bytes.
    EXPECT_EQ(m.reader->Skip(6), 6);
    EXPECT_EQ(m.reader->Skip(-4), -4);
    EXPECT_EQ(m.reader->GetTotalRead(), 2u);
    EXPECT_EQ(m.reader->Skip(-3), 0);
    EXPECT_EQ(m.reader->Skip(7), 0);
    EXPECT_EQ(m.reader->GetTotalRead(), 2u);
    EXPECT_TRUE(m.reader->HasFailed());
}

TEST(BinReader, FileReaderFailsShortReads) {
    quelm::test::TempDir dir;
    const auto path = dir.path() / "five.bin";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is loaded.
    std::ofstream(path, std::ios::binary) << std::string("\x01\x02\x03\x04\x05", 5);
    auto reader = BinReader::GetBinReaderFile();
    EXPECT_FALSE(reader->Load(L"/nonexistent/file"));
    ASSERT_TRUE(reader->Load(path.wstring().c_str()));
    EXPECT_EQ(reader->ReadUnsignedInt32(), 0x04030201u);
    // One byte is left of the five: the read fails as a whole and does not return a partial value.
    EXPECT_EQ(reader->ReadUnsignedInt32(), 0u);
    EXPECT_TRUE(reader->HasFailed());
    reader->Close();
    EXPECT_EQ(reader->GetTotalRead(), 0u);
}

} // namespace

} // namespace BinReader_test
