/*
 * Stores the current render host as a plain atomic pointer. Callers of Get must allow for null.
 */
#include "runtime/KRT_IRenderHost.h"

#include <atomic>

namespace {
std::atomic<KRT_IRenderHost*> g_pRenderHost{nullptr};
}

KRT_IRenderHost* KRT_IRenderHost::Get() {
    return g_pRenderHost.load(std::memory_order_acquire);
}

void KRT_IRenderHost::Set(KRT_IRenderHost* host) {
    g_pRenderHost.store(host, std::memory_order_release);
}
