#pragma once
// The most heap bytes the whole process held at once while a measure ran, above what it held
// when the measure began: the sanitizer allocator's own count of every allocation and free
// (all threads). Outside a sanitizer build the count is not available.
#include <cstdint>

namespace quelm::test {

class HeapPeak {
public:
    // Whether this build can count (AddressSanitizer's allocator hooks).
    static bool Available();

    HeapPeak();  // starts the measure
    ~HeapPeak(); // ends it
    HeapPeak(const HeapPeak&) = delete;
    HeapPeak& operator=(const HeapPeak&) = delete;

    // The peak so far, in bytes above the start.
    int64_t Bytes() const;
};

} // namespace quelm::test
