/*
 * Keeps one process-wide, unowned pointer to the sink that takes GL names; while none is set,
 * Release drops the names silently.
 */
#include "scene/KRT_IGLNameRelease.h"

#include <atomic>

namespace {
std::atomic<KRT_IGLNameRelease*> g_pSink{nullptr};
}

KRT_IGLNameRelease* KRT_IGLNameRelease::Get() {
    return g_pSink.load(std::memory_order_acquire);
}

void KRT_IGLNameRelease::Set(KRT_IGLNameRelease* sink) {
    // Pairs with the acquire load in Get, so a thread that sees the sink also sees its setup.
    g_pSink.store(sink, std::memory_order_release);
}

void KRT_IGLNameRelease::Release(const std::vector<KRT_GLName>& names) {
    if (KRT_IGLNameRelease* sink = Get())
        sink->Push(names);
}

bool KRT_IGLNameRelease::IsAccepting() {
    const KRT_IGLNameRelease* sink = Get();
    return sink != nullptr && sink->IsOpen();
}
