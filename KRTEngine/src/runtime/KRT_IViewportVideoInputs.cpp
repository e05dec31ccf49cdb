/*
 * Holds one process-wide pointer to the video inputs. Set swaps it atomically, and Get returns
 * null while none is set.
 */
#include "runtime/KRT_IViewportVideoInputs.h"

#include <atomic>

namespace {
std::atomic<KRT_IViewportVideoInputs*> g_pViewportVideoInputs{nullptr};
}

KRT_IViewportVideoInputs* KRT_IViewportVideoInputs::Get() {
    return g_pViewportVideoInputs.load(std::memory_order_acquire);
}

void KRT_IViewportVideoInputs::Set(KRT_IViewportVideoInputs* inputs) {
    g_pViewportVideoInputs.store(inputs, std::memory_order_release);
}
