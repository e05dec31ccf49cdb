#pragma once
// Character code -> glyph-list position, as 256 lazily made buckets of 256 entries.
// Codes 0 to 65535 only: anything beyond has no entry and is never written.
#include <array>
#include <cstdint>
#include <memory>

class FTCharToGlyphIndexMap {
public:
    static constexpr uint32_t kMaxCode = 0xFFFF;

    FTCharToGlyphIndexMap() = default;
    FTCharToGlyphIndexMap(const FTCharToGlyphIndexMap&) = delete;
    FTCharToGlyphIndexMap& operator=(const FTCharToGlyphIndexMap&) = delete;

    // Forgets every entry.
    void clear();
    // The value stored for the code; 0 when none was, or when the code is beyond the map.
    int32_t find(uint32_t code) const;
    // Stores the value; false, nothing written, for a code beyond the map.
    bool insert(uint32_t code, int32_t value);

private:
    static constexpr size_t kBucketSize = 256;
    static constexpr int32_t kAbsent = -1;
    using Bucket = std::array<int32_t, kBucketSize>;

    std::array<std::unique_ptr<Bucket>, kBucketSize> m_buckets;
};
