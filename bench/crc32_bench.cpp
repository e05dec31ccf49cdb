/*
 * Times the CRC32 class against zlib's crc32 over one 64 MiB buffer. Both benchmarks read the same
 * bytes, built on first use, and fetch them before their loops so that building them is not timed.
 */
#include "CRC32.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

namespace {

constexpr size_t SIZE = 64u << 20;

const std::vector<unsigned char>& Buffer() {
    static const std::vector<unsigned char> buffer = [] {
        std::vector<unsigned char> bytes(SIZE);
        uint32_t x = 0x12345678u;
        for (auto& b : bytes) {
            x = x * 1664525u + 1013904223u;
            // The low bits of such a generator repeat in short cycles, so the top byte is taken.
            b = static_cast<unsigned char>(x >> 24);
        }
        return bytes;
    }();
    return buffer;
}

void BM_Crc32Ours(benchmark::State& state) {
    const auto& buffer = Buffer();
    for (auto _ : state) {
        CRC32 crc;
        crc.Update(buffer.data(), buffer.size());
        benchmark::DoNotOptimize(crc.m_crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * SIZE);
    state.SetLabel("goal<=1.25");
}

void BM_Crc32Reference(benchmark::State& state) {
    const auto& buffer = Buffer();
    for (auto _ : state) {
        // The cast loses nothing: 67,108,864 bytes fit a 32-bit uInt.
        uLong crc = crc32(0, buffer.data(), static_cast<uInt>(buffer.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * SIZE);
}

} // namespace

BENCHMARK(BM_Crc32Ours)->Name("Crc32_64MiB/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32Reference)->Name("Crc32_64MiB/reference")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
