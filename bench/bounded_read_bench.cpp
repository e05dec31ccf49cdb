// Reading a short file whole under a large bound (a playlist of 1 KiB under its 4 MiB bound):
// ours through KRTCacheFile::ReadBounded, the reference one read of the size the file has.
#include "KRTCacheFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kFileSize = 1024;
constexpr size_t kBound = 4u << 20;

// A file of kFileSize bytes in the temporary folder, open for reading; gone at the end.
int ShortFile() {
    static const int fd = [] {
        char name[] = "/tmp/quelm_bounded_read_XXXXXX";
        const int file = ::mkstemp(name);
        if (file < 0)
            std::abort();
        ::unlink(name);
        const std::string bytes(kFileSize, 'x');
        if (::write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        return file;
    }();
    return fd;
}

void BM_BoundedReadOurs(benchmark::State& state) {
    const int fd = ShortFile();
    for (auto _ : state) {
        auto bytes = KRTCacheFile::ReadBounded(fd, kBound);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetLabel("goal<=2");
}

void BM_BoundedReadReference(benchmark::State& state) {
    const int fd = ShortFile();
    for (auto _ : state) {
        struct stat status {};
        ::fstat(fd, &status);
        std::string bytes(static_cast<size_t>(status.st_size), '\0');
        const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), 0);
        benchmark::DoNotOptimize(got);
        benchmark::DoNotOptimize(bytes);
    }
}

} // namespace

BENCHMARK(BM_BoundedReadOurs)->Name("BoundedRead_1KiB_under_4MiB/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoundedReadReference)->Name("BoundedRead_1KiB_under_4MiB/reference")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
