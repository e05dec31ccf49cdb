/*
 * Maps character codes to integers through buckets that are allocated on the first insert into
 * their range; a code that was never inserted reads as 0.
 */
#include "FTCharToGlyphIndexMap.h"

void FTCharToGlyphIndexMap::clear() {
    for (auto& bucket : m_buckets)
        bucket.reset();
}

int32_t FTCharToGlyphIndexMap::find(uint32_t code) const {
    if (code > kMaxCode)
        return 0;
    const Bucket* bucket = m_buckets[code / kBucketSize].get();
    if (!bucket)
        return 0;
    const int32_t value = (*bucket)[code % kBucketSize];
    // An inserted 0 and an absent code look alike to the caller.
    return value == kAbsent ? 0 : value;
}

bool FTCharToGlyphIndexMap::insert(uint32_t code, int32_t value) {
    if (code > kMaxCode)
        return false;
    std::unique_ptr<Bucket>& bucket = m_buckets[code / kBucketSize];
    if (!bucket) {
        bucket = std::make_unique<Bucket>();
        bucket->fill(kAbsent);
    }
    (*bucket)[code % kBucketSize] = value;
    return true;
}
