/*
 * Keeps the process-wide events pointer, null at start. Set replaces it atomically without
 * deleting the previous object.
 */
#include "runtime/KRT_IEngineEvents.h"

#include <atomic>

namespace {
std::atomic<KRT_IEngineEvents*> g_pEngineEvents{nullptr};
}

KRT_IEngineEvents* KRT_IEngineEvents::Get() {
    return g_pEngineEvents.load(std::memory_order_acquire);
}

void KRT_IEngineEvents::Set(KRT_IEngineEvents* events) {
    g_pEngineEvents.store(events, std::memory_order_release);
}
