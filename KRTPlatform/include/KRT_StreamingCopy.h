#pragma once
// Copies that bypass the processor's caches on the way to memory. A record imported into the
// cache store is written once and read much later, if at all; written the ordinary way,
// every line of it is first read from memory and then evicts something useful, which makes
// the copy of a large package about half as fast as it can be.
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace KRT_StreamingCopy {

// Copies of fewer bytes go through the caches: they cost little and are often read soon.
constexpr size_t MINIMUM = 16384;

inline void Copy(void* destination, const void* source, size_t count) {
#if defined(__x86_64__)
    if (count >= MINIMUM) {
        auto* to = static_cast<uint8_t*>(destination);
        const auto* from = static_cast<const uint8_t*>(source);
        const size_t head = (16 - (reinterpret_cast<uintptr_t>(to) & 15)) & 15;
        std::memcpy(to, from, head);
        to += head;
        from += head;
        count -= head;
        for (; count >= 64; to += 64, from += 64, count -= 64) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + 16), b);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + 32), c);
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + 48), d);
        }
        std::memcpy(to, from, count);
        // Streamed stores are ordered with later ones only after a fence.
        _mm_sfence();
        return;
    }
#endif
    std::memcpy(destination, source, count);
}

} // namespace KRT_StreamingCopy
