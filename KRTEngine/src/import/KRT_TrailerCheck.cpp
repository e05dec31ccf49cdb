#include "import/KRT_TrailerCheck.h"

#include "CRC32.h"
#include "KRTPlatform.h"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Each slice is read in pieces of this size, hashed while they are in the core's cache.
constexpr size_t kPiece = 256u << 10;

struct Slice {
    uint64_t offset = 0;
    uint64_t length = 0;
    uLong crc = 0;         // the standard CRC-32 of the slice alone
    bool complete = false; // every byte was read
};

// The slices of one file, taken in turn by the threads that hash it.
class SliceQueue {
public:
    // The first slice is the longest; a small file needs a buffer of its own size only.
    SliceQueue(int fd, std::vector<Slice>& slices)
        : m_fd(fd), m_slices(slices),
          m_piece(slices.empty() ? 0 : std::min<uint64_t>(kPiece, slices.front().length)) {}

    // Hashes slices until none is left, or until a read comes up short anywhere (the file
    // does not match then, whatever the other slices hold).
    void Work() {
        if (m_piece == 0)
            return;
        const std::unique_ptr<unsigned char[]> piece(new (std::nothrow) unsigned char[m_piece]);
        if (!piece)
            return; // the slices it would have taken go to the other threads
        for (size_t next = m_next++; next < m_slices.size() && !m_failed; next = m_next++) {
            if (!Hash(m_slices[next], piece.get()))
                m_failed = true;
        }
    }

private:
    bool Hash(Slice& slice, unsigned char* piece) {
        CRC32 crc;
        for (uint64_t done = 0; done < slice.length;) {
            const size_t wanted = static_cast<size_t>(std::min(m_piece, slice.length - done));
            const ssize_t got =
                ::pread(m_fd, piece, wanted, static_cast<off_t>(slice.offset + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            crc.Update(piece, static_cast<size_t>(got));
            done += static_cast<uint64_t>(got);
        }
        slice.crc = ~crc.m_crc;
        slice.complete = true;
        return true;
    }

    int m_fd;
    std::vector<Slice>& m_slices;
    uint64_t m_piece;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_failed{false};
};

bool ReadTrailer(int fd, uint64_t at, uint32_t& stored) {
    unsigned char trailer[4];
    if (!KRTPlatform::ReadFileAt(fd, trailer, sizeof trailer, at))
        return false;
    stored = uint32_t{trailer[0]} | (uint32_t{trailer[1]} << 8) | (uint32_t{trailer[2]} << 16) |
             (uint32_t{trailer[3]} << 24);
    return true;
}

} // namespace

KRT_TrailerCheck::KRT_TrailerCheck(uint64_t slice, unsigned int maximumThreads)
    : m_slice(std::max<uint64_t>(slice, 1)), m_maximumThreads(std::max(maximumThreads, 1u)) {}

unsigned int KRT_TrailerCheck::ThreadCount(uint64_t size) const {
    const uint64_t body = size >= 4 ? size - 4 : 0;
    const uint64_t slices = (body + m_slice - 1) / m_slice;
    const unsigned int cores = std::max(std::thread::hardware_concurrency(), 1u);
    return static_cast<unsigned int>(
        std::max<uint64_t>(std::min<uint64_t>({slices, cores, m_maximumThreads}), 1));
}

bool KRT_TrailerCheck::Matches(int fd, uint64_t size) const {
    if (fd < 0 || size < 4)
        return false;
    const uint64_t body = size - 4;
    uint32_t stored = 0;
    if (!ReadTrailer(fd, body, stored))
        return false;

    std::vector<Slice> slices;
    for (uint64_t offset = 0; offset < body; offset += m_slice)
        slices.push_back({offset, std::min(m_slice, body - offset)});
    SliceQueue queue(fd, slices);
    std::vector<std::thread> helpers;
    for (unsigned int i = 1; i < ThreadCount(size); ++i) {
        try {
            helpers.emplace_back(&SliceQueue::Work, &queue);
        } catch (const std::system_error&) {
            break; // the threads there are take every slice
        }
    }
    queue.Work();
    for (std::thread& helper : helpers)
        helper.join();

    uLong crc = crc32_z(0, nullptr, 0);
    for (const Slice& slice : slices) {
        if (!slice.complete)
            return false;
        crc = crc32_combine(crc, slice.crc, static_cast<z_off_t>(slice.length));
    }
    return static_cast<uint32_t>(crc) == stored;
}
