// One 256 MiB download from a loopback HTTP server into a file: our loader against
// "curl -o" of the same file from the same server, in the same run.
#include "KRTConfig.h"
#include "KRT_ASIONetwork.h"
#include "net/KRT_HttpLoader.h"

#include "LoopbackServer.h"
#include "TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times repeated fetches of one generated file, through a loader object in one benchmark and by a
// curl command started anew for each pass in the other. Both use one Setup built on first use,
// before the timed loop, so making the file and starting the server count for neither side. A
// failed transfer ends the benchmark with an error, so it cannot pass for a fast one.
constexpr size_t kFileSize = size_t{256} << 20;

struct Setup {
    quelm::test::TempDir root;
    std::unique_ptr<quelm::test::LoopbackHttpServer> server;
    KRTConfig config;
    KRT_ASIONetwork network;
    // Declared last and so destroyed first, while the network object, the server and the directory
    // still exist.
    std::unique_ptr<KRT_HttpLoader> loader;

    Setup() {
        // Bytes that do not compress, written once.
        std::vector<uint64_t> words(kFileSize / sizeof(uint64_t));
        // The xorshift steps below need a start other than zero, since zero would stay zero. A
        // fixed start gives the same bytes in every run.
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (uint64_t& word : words) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        // The temporary stream is closed at the end of this statement, so the file is written out
        // before the server starts.
        std::ofstream(root.path() / "big.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(kFileSize));
        server = std::make_unique<quelm::test::LoopbackHttpServer>(root.str());
        network.SetTimeout(config.m_uiNetworkTimeout);
        loader = std::make_unique<KRT_HttpLoader>();
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

void BM_DownloadOurs(benchmark::State& state) {
    Setup& setup = Shared();
    const std::string out = (setup.root.path() / "ours.bin").string();
    for (auto _ : state) {
        if (!setup.loader->SyncDownload("127.0.0.1", setup.server->PortText(), "files/big.bin", "",
                                        out, KRT_HttpLoader::kModeGet) ||
            setup.loader->GetDownloadResult() != KRT_HttpLoader::RESULT_DONE) {
            state.SkipWithError("download failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
    state.SetLabel("goal<=1.25");
}

void BM_DownloadReference(benchmark::State& state) {
    Setup& setup = Shared();
    const std::string command = "curl -s -S --max-time 120 -o '" +
                                (setup.root.path() / "curl.bin").string() + "' '" +
                                setup.server->Url("/files/big.bin") + "'";
    for (auto _ : state) {
        if (quelm::test::RunCommand(command) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

} // namespace

// Wall-clock time, because curl works in another process whose processor time this one's would
// leave out.
BENCHMARK(BM_DownloadOurs)->Name("HttpDownload256MiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadReference)
    ->Name("HttpDownload256MiB/reference")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
