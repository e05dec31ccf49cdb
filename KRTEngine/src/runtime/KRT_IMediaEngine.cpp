/*
 * Gives access to one media engine pointer. What a thread wrote before Set is visible after Get
 * returns that pointer.
 */
#include "runtime/KRT_IMediaEngine.h"

#include <atomic>

namespace {
std::atomic<KRT_IMediaEngine*> g_pMediaEngine{nullptr};
}

KRT_IMediaEngine* KRT_IMediaEngine::Get() {
    return g_pMediaEngine.load(std::memory_order_acquire);
}

void KRT_IMediaEngine::Set(KRT_IMediaEngine* engine) {
    g_pMediaEngine.store(engine, std::memory_order_release);
}
