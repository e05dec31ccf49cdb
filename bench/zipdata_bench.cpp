/*
 * Times reading a compressed block stream from a file through KRTZipData, against zlib inflating
 * the same blocks from memory. A StreamFile writes the stream to a temporary file and keeps both
 * the original text and the compressed bytes. Our side rewinds that file and asks for the data in
 * 16-byte portions or in one read, while the reference side steps through the bytes from block
 * header to block header. The files are built on first use and shared by both sides.
 */
#include "KRTZipData.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned int PORTION = 16;

// A block-stream file of record-like data, written once by our writer.
struct StreamFile {
    std::string path;
    std::string data;
    std::vector<unsigned char> bytes;

    explicit StreamFile(size_t size) {
        for (int i = 0; data.size() < size; ++i)
            data += "node" + std::to_string(i % 251) + " pos " + std::to_string(i * 37 % 1009) +
                    " rot " + std::to_string(i * 11 % 360) + "\n";
        // The loop overshoots by part of a line. The cut leaves whole portions only (a size of 100
        // would give 96), so reading in steps of PORTION ends exactly at the end of the data.
        data.resize(size / PORTION * PORTION);

        // mkstemp writes the final name over the X's, so this must be a writable array, and path
        // is taken only afterwards.
        char name[] = "/tmp/zipdata_bench_XXXXXX";
        const int fd = mkstemp(name);
        path = name;
        KRTZipData zip;
        unsigned int total = 0;
        zip.ZipData(fd, reinterpret_cast<const unsigned char*>(data.data()),
                    static_cast<unsigned int>(data.size()), &total, nullptr, true);
        bytes.resize(total);
        // Reads from offset 0 whatever position the writing left, so no seek is needed.
        pread(fd, bytes.data(), total, 0);
        close(fd);
    }
    ~StreamFile() { unlink(path.c_str()); }
};

const StreamFile& File() {
    // The library may call a benchmark function several times while it settles on an iteration
    // count; the static keeps the file from being written again each time.
    static const StreamFile file(4u << 20);
    return file;
}

// Large enough that a buffer grown to exactly each block's need would copy for minutes.
const StreamFile& LargeFile() {
    static const StreamFile file(128u << 20);
    return file;
}

// zlib alone: every block of the stream in memory inflated straight to its place in dst.
bool UncompressBlocks(const std::vector<unsigned char>& stream, unsigned char* dst,
                      size_t capacity) {
    size_t written = 0;
    for (size_t at = 0; at < stream.size();) {
        const unsigned char* header = stream.data() + at;
        // BlockSize includes the 8-byte header: a block of 1000 has 992 bytes of payload, and the
        // next header lies 1000 bytes on.
        const unsigned int payloadLength = KRTZipData::BlockSize(header) - 8;
        uLongf size = KRTZipData::OriginalSize(header);
        if (written + size > capacity)
            return false;
        // A payload as long as the original data marks a block stored uncompressed, which is
        // copied as it is. For the others, uncompress takes size as the room allowed and returns
        // in it the bytes produced.
        if (payloadLength == size)
            std::memcpy(dst + written, header + 8, size);
        else if (uncompress(dst + written, &size, header + 8, payloadLength) != Z_OK)
            return false;
        written += size;
        at += payloadLength + 8;
    }
    // A stream that ends early counts as a failure too, not only one that would overrun dst.
    return written == capacity;
}

void BM_ZipSmallReadsOurs(benchmark::State& state) {
    const StreamFile& file = File();
    KRTZipData zip;
    const int fd = open(file.path.c_str(), O_RDONLY);
    unsigned char portion[PORTION];
    for (auto _ : state) {
        // The last pass left the descriptor at the end of the stream, so the reader is reset and
        // the file rewound together. One pass then makes 262,144 calls of 16 bytes.
        zip.Clear();
        lseek(fd, 0, SEEK_SET);
        for (size_t at = 0; at < file.data.size(); at += PORTION)
            if (!zip.GetUnzipData(fd, portion, PORTION))
                state.SkipWithError("stream did not read back");
        benchmark::DoNotOptimize(portion);
    }
    close(fd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.data.size());
    state.SetLabel("goal<=1.25");
}

// zlib alone over the same blocks in memory, then the same portions copied out.
void BM_ZipSmallReadsReference(benchmark::State& state) {
    const StreamFile& file = File();
    // Holds one block at a time, each overwriting the last, so no block may inflate to more than
    // STAGING_CAPACITY.
    std::vector<unsigned char> decoded(KRTZipData::STAGING_CAPACITY);
    unsigned char portion[PORTION];
    for (auto _ : state) {
        for (size_t at = 0; at < file.bytes.size();) {
            const unsigned char* header = file.bytes.data() + at;
            const unsigned int payloadLength = KRTZipData::BlockSize(header) - 8;
            uLongf size = KRTZipData::OriginalSize(header);
            if (payloadLength == size)
                std::memcpy(decoded.data(), header + 8, size);
            else
                uncompress(decoded.data(), &size, header + 8, payloadLength);
            // Copies whole portions only, never past the block's decoded end: 40 bytes would give
            // two copies.
            for (size_t i = 0; i + PORTION <= size; i += PORTION) {
                std::memcpy(portion, decoded.data() + i, PORTION);
                benchmark::DoNotOptimize(portion);
            }
            at += payloadLength + 8;
        }
    }
    // Counts decoded bytes, not compressed ones, as our side does, so the two rates compare.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.data.size());
}

// The whole stream in one read, as a loader asks for a large file's contents at once.
void BM_ZipLargeReadOurs(benchmark::State& state) {
    const StreamFile& file = LargeFile();
    KRTZipData zip;
    const int fd = open(file.path.c_str(), O_RDONLY);
    std::vector<unsigned char> dst(file.data.size());
    for (auto _ : state) {
        zip.Clear();
        lseek(fd, 0, SEEK_SET);
        if (!zip.GetUnzipData(fd, dst.data(), static_cast<unsigned int>(dst.size())))
            state.SkipWithError("stream did not read back");
        benchmark::DoNotOptimize(dst.data());
    }
    close(fd);
    // Compared once, after the loop, to keep the check out of the time; it sees the result of the
    // last pass.
    if (std::memcmp(dst.data(), file.data.data(), dst.size()) != 0)
        state.SkipWithError("stream read back wrong");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.data.size());
}

void BM_ZipLargeReadReference(benchmark::State& state) {
    const StreamFile& file = LargeFile();
    std::vector<unsigned char> dst(file.data.size());
    for (auto _ : state) {
        // Succeeds only if the blocks fill dst exactly, so a pass that did less work can't pass
        // for a fast one.
        if (!UncompressBlocks(file.bytes, dst.data(), dst.size()))
            state.SkipWithError("stream did not inflate");
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * file.data.size());
}

} // namespace

BENCHMARK(BM_ZipSmallReadsOurs)->Name("ZipSmallReads/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipSmallReadsReference)
    ->Name("ZipSmallReads/reference")
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_ZipLargeReadOurs)->Name("ZipLargeRead/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipLargeReadReference)->Name("ZipLargeRead/reference")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
