#pragma once
// How long the software rasteriser's own threads ran, so that a wait on its fence is charged
// no more than the drawing ran: a process stopped (Ctrl-Z) in the wait ran nothing meanwhile.
// The threads' time together bounds the wait's: on a busy machine they wait for processors
// as the waiting thread does, and the wall time of the wait is charged in full. Without such
// threads (another driver) nothing is known, and a wait counts as it lasted.
#include <cstdint>
#include <vector>

class KRT_RasteriserClock {
public:
    // The processor time of each rasteriser thread now (empty when there is none).
    struct Sample {
        std::vector<int64_t> ran;
    };
    Sample Now();
    // How long the rasteriser's threads ran together since the sample, or -1 when they are
    // unknown or changed since it.
    int64_t RanSince(const Sample& before);

private:
    // Finds the rasteriser's threads among the process's threads; again every so often, as
    // contexts come and go.
    void Refresh();
    Sample Read();

    std::vector<int> m_threads;
    unsigned int m_uiSamples = 0;
};
