#pragma once
// Key storage and output writing shared by the value channels.
#include "KRTError.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

namespace KRT_ValueChannelData {

static_assert(sizeof(bool) == 1, "bool fields are written as one byte");
static_assert(sizeof(float) == 4 && sizeof(int) == 4);

template <typename... Args> void Log(unsigned int code, const wchar_t* format, Args... args) {
    if (KRTError* const error = KRTError::getSingletonPtr())
        error->SubmitLog(code, L"Channel", format, args...);
}

// Whether byteLength holds exactly count elements of T; counts in 64 bits.
template <typename T> bool FitsExactly(const void* data, int byteLength, uint64_t count) {
    if (byteLength < 0 || static_cast<uint64_t>(byteLength) != count * sizeof(T))
        return false;
    return byteLength == 0 || data != nullptr;
}

// Copies count elements from outside data; a bool is any byte, non-zero meaning true.
template <typename T> void CopyIn(T* destination, const void* source, size_t count) {
    if constexpr (std::is_same_v<T, bool>) {
        const auto* bytes = static_cast<const unsigned char*>(source);
        for (size_t i = 0; i < count; ++i)
            destination[i] = bytes[i] != 0;
    } else {
        std::memcpy(destination, source, count * sizeof(T));
    }
}

// Replaces an owned array with count elements copied from outside data.
template <typename T>
void Replace(std::unique_ptr<T[]>& array, size_t& arrayCount, const void* data, size_t count) {
    std::unique_ptr<T[]> copy;
    if (count > 0) {
        copy = std::make_unique<T[]>(count);
        CopyIn(copy.get(), data, count);
    }
    array = std::move(copy);
    arrayCount = count;
}

// Stores each value that differs from the one in the field (a NaN never equals) and
// raises the changed flag for each store.
template <typename T> void Write(T* field, const T* values, int count, bool* changed) {
    for (int i = 0; i < count; ++i) {
        if (!(field[i] == values[i])) {
            field[i] = values[i];
            if (changed)
                *changed = true;
        }
    }
}

// A float truncated towards zero, saturated to the range of I.
template <typename I> I TruncateSaturated(float value) {
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<float>(std::numeric_limits<I>::min()))
        return std::numeric_limits<I>::min();
    // The float nearest to max + 1 is a power of two and exactly representable.
    if (value >= static_cast<float>(std::numeric_limits<I>::max()))
        return std::numeric_limits<I>::max();
    return static_cast<I>(value);
}

} // namespace KRT_ValueChannelData
