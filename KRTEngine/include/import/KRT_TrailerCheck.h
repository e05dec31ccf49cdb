#pragma once
// The CRC-32 trailer of package and index files: the last 4 bytes, little-endian, hold the
// CRC-32 of every byte before them.
//
// A package must be checked whole before any of it is imported, and one core hashing a large
// package alone takes about as long as the import itself. A large file is therefore hashed in
// slices that the calling thread and a few helpers take in turn, each reading its slice in
// pieces small enough to stay in the core's cache; the slices' checksums are then joined in
// file order. A helper that starts late takes fewer slices, so a busy machine is never
// slower than the calling thread alone. Small files are hashed on the calling thread.
#include <cstdint>

class KRT_TrailerCheck {
public:
    // Bytes of one slice.
    static constexpr uint64_t DEFAULT_SLICE = 4u << 20;
    // At most this many threads hash one file, the calling thread among them.
    static constexpr unsigned int DEFAULT_MAXIMUM_THREADS = 4;

    KRT_TrailerCheck() = default;
    KRT_TrailerCheck(uint64_t slice, unsigned int maximumThreads);

    // Whether the first size - 4 bytes of the open file hash to its last 4 bytes. The file
    // is read by position and its file position is left where it was. A file that yields
    // fewer bytes than size does not match, nor does one of fewer than 4 bytes.
    bool Matches(int fd, uint64_t size) const;

    // The number of threads that hash a file of size bytes.
    unsigned int ThreadCount(uint64_t size) const;

private:
    uint64_t m_slice = DEFAULT_SLICE;
    unsigned int m_maximumThreads = DEFAULT_MAXIMUM_THREADS;
};
