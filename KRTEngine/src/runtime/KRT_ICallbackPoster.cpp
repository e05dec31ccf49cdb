/*
 * Publishes one process-wide poster pointer. The release store in Set pairs with the acquire load
 * in Get.
 */
#include "runtime/KRT_ICallbackPoster.h"

#include <atomic>

namespace {
std::atomic<KRT_ICallbackPoster*> g_pCallbackPoster{nullptr};
}

KRT_ICallbackPoster* KRT_ICallbackPoster::Get() {
    return g_pCallbackPoster.load(std::memory_order_acquire);
}

void KRT_ICallbackPoster::Set(KRT_ICallbackPoster* poster) {
    g_pCallbackPoster.store(poster, std::memory_order_release);
}
