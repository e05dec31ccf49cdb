/*
 * Shares one controller pointer across threads. Get gives null until Set has stored one, and Set
 * takes no ownership.
 */
#include "runtime/KRT_IControllerCommands.h"

#include <atomic>

namespace {
std::atomic<KRT_IControllerCommands*> g_pControllerCommands{nullptr};
}

KRT_IControllerCommands* KRT_IControllerCommands::Get() {
    return g_pControllerCommands.load(std::memory_order_acquire);
}

void KRT_IControllerCommands::Set(KRT_IControllerCommands* controller) {
    g_pControllerCommands.store(controller, std::memory_order_release);
}
