#pragma once
// Asking the memory system early for scene objects a pass is about to read. A frame visits
// thousands of containers, each spread over several cache lines and allocated on its own;
// without a word in advance the pass waits on the first touch of every one of them.
#include <cstddef>

namespace render_prefetch {

constexpr size_t kLine = 64;

inline void Bytes(const void* start, size_t bytes) {
    if (start == nullptr)
        return;
    const char* p = static_cast<const char*>(start);
    for (size_t offset = 0; offset < bytes; offset += kLine)
        __builtin_prefetch(p + offset);
}

// The object and the reference counts that make_shared puts just before it.
template <typename T> void Object(const T* object) {
    if (object != nullptr)
        Bytes(reinterpret_cast<const char*>(object) - 2 * sizeof(void*), sizeof(T) + 16);
}

} // namespace render_prefetch
