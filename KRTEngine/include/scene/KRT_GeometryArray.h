#pragma once
// One array of a geometry together with its element count, so that the count can never
// claim more elements than the array holds. The array is shared and immutable: the
// geometry owns what it is handed, and a geometry channel can install its key-frame
// arrays without copying them and without either side freeing them twice.
#include "KRTAssert.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace geometry_array {
// A number no array's content has had before in this process: arrays are immutable, so a
// stamp stands for one content (and count) for as long as the process runs, even once the
// array and its geometry are gone and their memory is reused.
inline uint64_t NextStamp() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}
} // namespace geometry_array

template <typename T> class KRT_GeometryArray {
public:
    using Values = std::shared_ptr<const std::vector<T>>;

    explicit KRT_GeometryArray(int components) : m_iComponents(components) {
        KRT_ASSERT(components > 0);
    }

    // Replaces the array; the count becomes the number of whole elements in it.
    void Set(std::vector<T> values) {
        Set(values.empty() ? nullptr : std::make_shared<const std::vector<T>>(std::move(values)));
    }
    void Set(Values values) {
        m_values = values && !values->empty() ? std::move(values) : nullptr;
        m_iCount = Capacity();
        Measure();
        ++m_uiVersion;
        m_uiStamp = geometry_array::NextStamp();
    }
    // For arrays whose element width may vary (two- or three-component outlines).
    void Set(std::vector<T> values, int components) {
        KRT_ASSERT(components > 0);
        m_iComponents = components;
        Set(std::move(values));
    }

    // Accepts only a count the array covers; otherwise the count stays and the answer
    // is false.
    bool SetCount(int count) {
        if (count < 0 || count > Capacity())
            return false;
        m_iCount = count;
        Measure();
        ++m_uiVersion;
        m_uiStamp = geometry_array::NextStamp();
        return true;
    }

    const T* Data() const { return m_values ? m_values->data() : nullptr; }
    int Count() const { return m_iCount; }
    int Components() const { return m_iComponents; }
    // Whole elements the array holds.
    int Capacity() const {
        if (!m_values)
            return 0;
        const size_t elements = m_values->size() / static_cast<size_t>(m_iComponents);
        return elements > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(elements);
    }
    const Values& Shared() const { return m_values; }
    // Counts every change of array or count.
    uint32_t Version() const { return m_uiVersion; }
    // Names the array's content and count, never reused (0: the empty array never set):
    // what is worked out from the array once may be kept under its stamp.
    uint64_t Stamp() const { return m_uiStamp; }

    // For index lists: the largest counted value (0 for none). Kept with the array, so
    // that checking the indices against the vertices before every draw costs nothing.
    T Largest() const
    requires std::is_integral_v<T>
    {
        return m_largest;
    }

private:
    void Measure() {
        if constexpr (std::is_integral_v<T>) {
            m_largest = 0;
            const T* values = Data();
            for (int i = 0; i < m_iCount; ++i)
                m_largest = std::max(m_largest, values[i]);
        }
    }

    Values m_values;
    int m_iCount = 0;
    int m_iComponents;
    T m_largest{};
    uint32_t m_uiVersion = 0;
    uint64_t m_uiStamp = 0;
};
