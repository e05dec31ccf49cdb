#include "KRTZipData.h"

#include "CRC32.h"
#include "KRTPlatform.h"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr unsigned int RAW_SIZE_FIELD = 0xFFFFFFFFu;

uint32_t LoadLittleEndian32(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void StoreLittleEndian32(unsigned char* p, uint32_t value) {
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

void StoreHeader(unsigned char* header, uint32_t blockSize, uint32_t originalSize) {
    StoreLittleEndian32(header, blockSize);
    StoreLittleEndian32(header + 4, originalSize);
}

// Asks for huge pages over the whole 2 MiB pages inside a large buffer. A buffer filled once
// and freed by Clear touches every page anew for each stream, and a fault per 4 KiB page
// costs more than decoding into it on a busy machine. Only advice: ignored where refused.
void AdviseHugePages(unsigned char* bytes, size_t length) {
    constexpr uintptr_t HUGE_PAGE = uintptr_t{2} << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(bytes) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes) + length) & ~(HUGE_PAGE - 1);
    if (begin < end)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

} // namespace

KRTZipData::KRTZipData() : m_staging(new unsigned char[STAGING_CAPACITY]) {}

KRTZipData::~KRTZipData() = default;

unsigned char* KRTZipData::TmpBuffer() {
    if (!m_tmpBuffer)
        m_tmpBuffer.reset(new unsigned char[HEADER_SIZE + STAGING_CAPACITY]);
    return m_tmpBuffer.get();
}

unsigned int KRTZipData::BlockSize(const unsigned char* p) {
    KRT_ASSERT(p);
    return LoadLittleEndian32(p);
}

unsigned int KRTZipData::OriginalSize(const unsigned char* p) {
    KRT_ASSERT(p);
    return LoadLittleEndian32(p + 4);
}

bool KRTZipData::IsWorthZipping(const unsigned char* header) {
    if (!header)
        return false;
    const unsigned int compressedLength = BlockSize(header);
    const unsigned int originalSize = OriginalSize(header);
    if (originalSize <= MIN_ZIP_SIZE)
        return false;
    return static_cast<double>(compressedLength) * 1.1 < static_cast<double>(originalSize);
}

std::unique_ptr<unsigned char[]> KRTZipData::GetZipBlock(const unsigned char* payload,
                                                         unsigned int payloadLength,
                                                         unsigned int originalSize,
                                                         unsigned int sizeField) {
    const uint64_t blockSize =
        uint64_t{sizeField == RAW_SIZE_FIELD ? originalSize : sizeField} + HEADER_SIZE;
    // A header that does not describe its payload would corrupt the stream.
    KRT_ASSERT(blockSize == uint64_t{payloadLength} + HEADER_SIZE);
    KRT_ASSERT(payload || payloadLength == 0);
    std::unique_ptr<unsigned char[]> block(new unsigned char[blockSize]);
    StoreHeader(block.get(), static_cast<uint32_t>(blockSize), originalSize);
    if (payloadLength > 0)
        std::memcpy(block.get() + HEADER_SIZE, payload, payloadLength);
    return block;
}

// ---- Reading ----------------------------------------------------------------------------

bool KRTZipData::GetUnzipData(int fd, void* dst, unsigned int count) {
    if (count == 0)
        return true;
    KRT_ASSERT(dst);
    while (m_left < count)
        if (!DecodeNextBlock(fd))
            return false;
    std::memcpy(dst, m_decoded.get() + m_readPosition, count);
    m_readPosition += count;
    m_left -= count;
    return true;
}

void KRTZipData::Clear() {
    m_decoded.reset();
    m_decodedCapacity = 0;
    m_readPosition = 0;
    m_left = 0;
}

// Makes the decoded buffer hold at least needed bytes, the ones left first. It grows by
// doubling, so that one large read costs copies linear in its size rather than a copy of
// everything decoded so far for every block; when the doubled size cannot be had, exactly
// what is needed is tried.
bool KRTZipData::MakeRoom(uint64_t needed) {
    if (m_decoded && m_decodedCapacity >= needed) {
        if (m_left > 0 && m_readPosition > 0)
            std::memmove(m_decoded.get(), m_decoded.get() + m_readPosition, m_left);
        m_readPosition = 0;
        return true;
    }
    const uint64_t doubled = std::min<uint64_t>(uint64_t{m_decodedCapacity} * 2,
                                                std::numeric_limits<unsigned int>::max());
    uint64_t capacity = std::max(needed, doubled);
    std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[capacity]);
    if (!grown && capacity > needed) {
        capacity = needed;
        grown.reset(new (std::nothrow) unsigned char[capacity]);
    }
    if (!grown)
        return false;
    AdviseHugePages(grown.get(), capacity);
    if (m_left > 0)
        std::memcpy(grown.get(), m_decoded.get() + m_readPosition, m_left);
    m_decoded = std::move(grown);
    m_decodedCapacity = capacity;
    m_readPosition = 0;
    return true;
}

// Appends the next block's bytes after the ones left. Every header word is checked
// against what a writer can produce before anything is read or allocated, and a block
// counts only when it decodes to exactly its declared size, so every byte handed out was
// really decoded.
bool KRTZipData::DecodeNextBlock(int fd) {
    unsigned char* tmp = TmpBuffer();
    if (KRTPlatform::ReadFile(fd, tmp, HEADER_SIZE) != HEADER_SIZE)
        return false;
    const uint32_t blockSize = BlockSize(tmp);
    const uint32_t originalSize = OriginalSize(tmp);
    if (blockSize <= HEADER_SIZE || originalSize == 0)
        return false;
    const uint32_t payloadLength = blockSize - HEADER_SIZE;
    if (payloadLength > STAGING_CAPACITY || originalSize > STAGING_CAPACITY)
        return false;
    const uint64_t needed = uint64_t{m_left} + originalSize;
    if (needed > std::numeric_limits<unsigned int>::max())
        return false;

    unsigned char* payload = tmp + HEADER_SIZE;
    if (KRTPlatform::ReadFile(fd, payload, payloadLength) != payloadLength)
        return false;
    if (!MakeRoom(needed))
        return false;

    unsigned char* target = m_decoded.get() + m_left;
    if (payloadLength == originalSize) {
        std::memcpy(target, payload, originalSize);
    } else {
        uLongf produced = originalSize;
        if (uncompress(target, &produced, payload, payloadLength) != Z_OK ||
            produced != originalSize)
            return false;
    }
    m_left = static_cast<unsigned int>(needed);
    return true;
}

// ---- Writing ----------------------------------------------------------------------------

bool KRTZipData::ZipData(int fd, const unsigned char* data, unsigned int length,
                         unsigned int* total, CRC32* crc, bool flush) {
    KRT_ASSERT(data || length == 0);
    bool complete = true;
    while (length > 0 || flush) {
        const unsigned int taken = std::min(length, m_stagingCapacity - m_stagingFill);
        if (taken > 0) {
            std::memcpy(m_staging.get() + m_stagingFill, data, taken);
            m_stagingFill += taken;
            data += taken;
            length -= taken;
        }
        // A flush ends with the last appended byte, not with the first block written.
        const bool flushNow = flush && length == 0;
        if (m_stagingFill >= BLOCK_THRESHOLD || flushNow) {
            bool written = true;
            const unsigned int bytes = WriteStagedBlock(fd, crc, &written);
            if (total)
                *total += bytes;
            complete = complete && written;
            if (flushNow)
                flush = false;
        }
    }
    return complete;
}

unsigned int KRTZipData::Flush(int fd, CRC32* crc) {
    bool complete = true;
    return WriteStagedBlock(fd, crc, &complete);
}

// Writes everything staged as one block; the bytes that reached fd. Nothing staged writes
// nothing: an empty block would read back as an impossible header.
unsigned int KRTZipData::WriteStagedBlock(int fd, CRC32* crc, bool* complete) {
    const unsigned int staged = m_stagingFill;
    if (staged == 0)
        return 0;
    m_stagingFill = 0;

    unsigned char* block = TmpBuffer();
    unsigned char* payload = block + HEADER_SIZE;
    uLongf compressedLength = STAGING_CAPACITY;
    const bool compressed =
        compress2(payload, &compressedLength, m_staging.get(), staged, ZLIB_LEVEL) == Z_OK;
    StoreHeader(block, static_cast<uint32_t>(compressedLength), staged);
    unsigned int payloadLength;
    if (compressed && IsWorthZipping(block)) {
        payloadLength = static_cast<unsigned int>(compressedLength);
    } else {
        std::memcpy(payload, m_staging.get(), staged);
        payloadLength = staged;
    }
    StoreHeader(block, payloadLength + HEADER_SIZE, staged);

    const unsigned int blockLength = payloadLength + HEADER_SIZE;
    const unsigned int written = KRTPlatform::WriteFile(fd, block, blockLength);
    const unsigned int counted = written <= blockLength ? written : 0;
    if (crc && counted > 0)
        crc->Update(block, counted);
    if (counted != blockLength)
        *complete = false;
    return counted;
}
