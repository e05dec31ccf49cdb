// What a log line costs: queued to the log writer (ours) against the synchronous append each
// line made before on the thread that logged it (reference: the cache folder's path found
// and the file opened, locked, checked, written and closed, a line at a time).
//   LogLine_caller: the time the logging thread spends on 1,000 lines of 100 bytes (the
//     writer writes them meanwhile; its drain is not timed).
//   LogLine_written: the time until 1,000 such lines are in the file.
#include "KRTLogFile.h"
#include "KRTPlatform.h"
#include "UtfConverter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int kLines = 1000;
const std::string kLine = std::string(99, 'x') + "\n";
constexpr const wchar_t* kName = L"quelm_bench.log";

// A cache folder of the benchmark's own, removed at its end.
struct BenchCacheFolder {
    BenchCacheFolder() {
        char pattern[] = "/tmp/log_writer_bench.XXXXXX";
        if (const char* made = ::mkdtemp(pattern)) {
            path = made;
            ::setenv("QUELM_CACHE_DIR", made, 1);
        }
    }
    ~BenchCacheFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};
const BenchCacheFolder g_folder;

// What each line did before: the cache folder's path found, then the bounded append.
void AppendSynchronously(const std::string& record) {
    const std::string folder = UtfConverter::ToUtf8(KRTPlatform::GetDefaultWorkingDirectory());
    KRTLogFile::AppendBounded(folder + "/quelm_bench.log", folder + "/quelm_bench.1.log", record,
                              KRTLogFile::Limit());
}

void BM_CallerOurs(benchmark::State& state) {
    for (auto _ : state) {
        for (int line = 0; line < kLines; ++line)
            KRTLogFile::Append(kName, kLine);
        state.PauseTiming();
        KRTLogFile::Flush();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_WrittenOurs(benchmark::State& state) {
    for (auto _ : state) {
        for (int line = 0; line < kLines; ++line)
            KRTLogFile::Append(kName, kLine);
        KRTLogFile::Flush();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_Reference(benchmark::State& state) {
    for (auto _ : state)
        for (int line = 0; line < kLines; ++line)
            AppendSynchronously(kLine);
    state.SetItemsProcessed(state.iterations() * kLines);
}

} // namespace

BENCHMARK(BM_CallerOurs)->Name("LogLine_caller/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference)->Name("LogLine_caller/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WrittenOurs)->Name("LogLine_written/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Reference)->Name("LogLine_written/reference")->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
