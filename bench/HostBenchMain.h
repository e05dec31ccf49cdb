#pragma once
#include "HostProcess.h"
#include "RenderingBenchMain.h"

// The main of a benchmark program whose views are made as the host programs make theirs: the
// process is set up as theirs is (the heap kept for rendering, the bundle folder they were
// built with), so the views take the bundle's settings, its "Antialiasing" among them.
#define QUELM_HOST_BENCHMARK_MAIN()                                                                \
    int main(int argc, char** argv) {                                                              \
        hostkit::PrepareHostProcess(QUELM_HOST_BUNDLE_DIR);                                        \
        return quelm::bench::RunBenchmarks(argc, argv);                                            \
    }                                                                                              \
    int main(int, char**)
