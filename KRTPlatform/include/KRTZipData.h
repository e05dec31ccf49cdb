#pragma once
// The block stream: a byte stream stored as self-describing blocks, each a zlib stream
// or the raw bytes, and read back in portions of any size.
//
// Block: [block size = payload length + 8][original size][payload], words little-endian.
// The payload is raw exactly when its length equals the original size.
#include "KRTSingleton.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CRC32;

class KRTZipData : public KRT_Singleton<KRTZipData> {
public:
    static constexpr unsigned int HEADER_SIZE = 8;
    // Capacity of the staging buffer and of a block's payload; also the largest original
    // size a block may declare.
    static constexpr unsigned int STAGING_CAPACITY = 204800;
    // A writer emits a block as soon as this much is staged.
    static constexpr unsigned int BLOCK_THRESHOLD = 102400;
    // Blocks of this many original bytes or fewer are always stored raw.
    static constexpr unsigned int MIN_ZIP_SIZE = 256;
    static constexpr int ZLIB_LEVEL = 1;

    KRTZipData();
    ~KRTZipData();

    // Reading. Delivers the next count decoded bytes of the stream open on fd into dst;
    // false at the end of the stream or on a block that cannot be read or decoded, and
    // then dst is untouched and the bytes decoded so far stay left until Clear.
    bool GetUnzipData(int fd, void* dst, unsigned int count);
    // Forgets the stream being read and frees its decoded buffer.
    void Clear();
    // Decoded bytes not yet delivered.
    unsigned int GetLeft() const { return m_left; }

    // Writing. Appends length bytes and writes blocks as they fill; flush also writes
    // what stays staged. Every byte written is added to *total (when given) and fed to
    // crc (when given). False when a block could not be written completely.
    bool ZipData(int fd, const unsigned char* data, unsigned int length, unsigned int* total,
                 CRC32* crc, bool flush);
    // Writes the staged bytes as one block; the bytes written, 0 when nothing was staged.
    unsigned int Flush(int fd, CRC32* crc);

    // header: [compressed length][original size]. Compress only what gains over 10%.
    static bool IsWorthZipping(const unsigned char* header);
    // A new block: header (sizeField + 8, or originalSize + 8 when sizeField is
    // 0xFFFFFFFF; then originalSize) followed by the payload.
    static std::unique_ptr<unsigned char[]> GetZipBlock(const unsigned char* payload,
                                                        unsigned int payloadLength,
                                                        unsigned int originalSize,
                                                        unsigned int sizeField);
    static unsigned int BlockSize(const unsigned char* header);
    static unsigned int OriginalSize(const unsigned char* header);

    // The 8-byte header area followed by a STAGING_CAPACITY payload area.
    unsigned char* TmpBuffer();

private:
    bool DecodeNextBlock(int fd);
    bool MakeRoom(uint64_t needed);
    unsigned int WriteStagedBlock(int fd, CRC32* crc, bool* complete);

    std::unique_ptr<unsigned char[]> m_staging;
    unsigned int m_stagingFill = 0;
    unsigned int m_stagingCapacity = STAGING_CAPACITY;

    std::unique_ptr<unsigned char[]> m_tmpBuffer;

    std::unique_ptr<unsigned char[]> m_decoded;
    size_t m_decodedCapacity = 0;
    size_t m_readPosition = 0;
    unsigned int m_left = 0;
};
