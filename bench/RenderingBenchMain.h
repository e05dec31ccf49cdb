#pragma once
#include "KRTPlatform.h"

#include <benchmark/benchmark.h>

namespace quelm::bench {

inline int RunBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace quelm::bench

// The main of a benchmark program that renders. Its heap is kept as every program that
// renders keeps it (the software renderer takes megabytes of heap and gives them back every
// frame), so that the frames measured cost what they cost there, whatever else the process
// happened to allocate and free before.
#define QUELM_RENDERING_BENCHMARK_MAIN()                                                           \
    int main(int argc, char** argv) {                                                              \
        KRTPlatform::KeepHeapForRendering();                                                       \
        return quelm::bench::RunBenchmarks(argc, argv);                                            \
    }                                                                                              \
    int main(int, char**)
