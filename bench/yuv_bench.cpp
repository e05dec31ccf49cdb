/*
 * Times turning one 1920 x 1080 YUV frame into BGRA, against a plain copy of as many output bytes.
 * Both sides write to a buffer allocated before the loop and report through the same counter, so
 * their rates compare directly.
 */
#include "render/KRT_YUVConversion.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t WIDTH = 1920;
constexpr uint32_t HEIGHT = 1080;
constexpr uint64_t PIXELS = uint64_t{WIDTH} * HEIGHT;

const std::vector<uint8_t>& Frame() {
    static const std::vector<uint8_t> frame = [] {
        std::vector<uint8_t> bytes(KRT_YUVConversion::FrameSize(WIDTH, HEIGHT));
        // A fixed seed gives the same noise on every run. The top byte is taken because the low
        // bits of such a generator repeat quickly; the lowest merely alternates.
        uint32_t x = 0x2468ACE1u;
        for (auto& b : bytes) {
            x = x * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(x >> 24);
        }
        return bytes;
    }();
    return frame;
}

void Report(benchmark::State& state) {
    // kIsRate divides the value by the measured time: 100 frames in one second give 207.36.
    state.counters["Mpixel/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * PIXELS / 1e6, benchmark::Counter::kIsRate);
}

void BM_YuvToRgbOurs(benchmark::State& state) {
    const auto& frame = Frame();
    std::vector<uint8_t> out(PIXELS * 4);
    for (auto _ : state) {
        KRT_YUVConversion::ConvertToBGRA(frame.data(), frame.size(), WIDTH, HEIGHT, out.data(),
                                         out.size());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the pixels as read, so it can't drop the writes as unused.
        benchmark::ClobberMemory();
    }
    Report(state);
    state.SetLabel("goal<=10");
}

// The floor: writing the same output bytes without any arithmetic.
void BM_YuvToRgbReference(benchmark::State& state) {
    std::vector<uint8_t> source(PIXELS * 4, 0x5A);
    std::vector<uint8_t> out(PIXELS * 4);
    for (auto _ : state) {
        std::memcpy(out.data(), source.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Report(state);
}

} // namespace

BENCHMARK(BM_YuvToRgbOurs)->Name("YuvToRgb/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YuvToRgbReference)->Name("YuvToRgb/reference")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
