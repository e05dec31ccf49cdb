/*
 * Tracks the process's heap high-water mark through AddressSanitizer's malloc and free hooks. The
 * hooks update g_held and g_peak while g_measuring is set; the constructor resets these
 * process-wide counters, so two measures must not overlap. Without the hooks, Bytes() stays 0.
 */
#include "HeapPeak.h"

#include <atomic>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <cstddef>
// The sanitizer runtime's allocator interface (GCC ships no header for it).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void*, size_t),
                                               void (*onFree)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* pointer);
}
#define QUELM_HEAP_HOOKS 1
#endif

namespace quelm::test {
namespace {

std::atomic<bool> g_measuring{false};
std::atomic<int64_t> g_held{0};
std::atomic<int64_t> g_peak{0};

#ifdef QUELM_HEAP_HOOKS
void OnAllocate(const volatile void*, size_t size) {
    if (!g_measuring.load(std::memory_order_relaxed))
        return;
    const int64_t held = g_held.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
    int64_t peak = g_peak.load();
    // A failed exchange reloads peak, so the loop ends once this thread's total is stored or
    // another thread has stored one at least as high.
    while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
    }
}

void OnFree(const volatile void* pointer) {
    if (!g_measuring.load(std::memory_order_relaxed) || !pointer)
        return;
    // Freeing a block from before the measure can take g_held below zero; g_peak still never drops
    // under 0.
    g_held.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(pointer)));
}

void InstallOnce() {
    static std::once_flag once;
    std::call_once(once, [] { __sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree); });
}
#endif

} // namespace

bool HeapPeak::Available() {
#ifdef QUELM_HEAP_HOOKS
    return true;
#else
    return false;
#endif
}

HeapPeak::HeapPeak() {
#ifdef QUELM_HEAP_HOOKS
    InstallOnce();
#endif
    g_held = 0;
    g_peak = 0;
    g_measuring = true;
}

HeapPeak::~HeapPeak() {
    g_measuring = false;
}

int64_t HeapPeak::Bytes() const {
    return g_peak.load();
}

} // namespace quelm::test
