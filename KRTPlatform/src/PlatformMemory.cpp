#include "KRTPlatform.h"

#include <malloc.h>

namespace KRTPlatform {

namespace {
// Blocks below this size come from the heap rather than from mappings of their own: the
// largest size glibc's own adaptive threshold would reach.
constexpr int kMapThreshold = 32 << 20;
// Free memory at the top of the heap beyond this is given back: twice the block size, as
// the adaptive rule sets it, and far above what a frame takes and gives back.
constexpr int kTrimThreshold = 64 << 20;
} // namespace

bool KeepHeapForRendering() {
    // Setting either threshold also ends glibc's adaptation of both.
    const bool mapped = mallopt(M_MMAP_THRESHOLD, kMapThreshold) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
    return mapped && trimmed;
}

void GiveBackFreeHeap() { malloc_trim(0); }

} // namespace KRTPlatform
