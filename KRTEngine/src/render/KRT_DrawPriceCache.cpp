/*
 * Remembers prices by key in a table of small sets. The hash picks a set, the set's entries are
 * compared with the whole key, and a miss takes over the entry whose turn it is, with the price
 * UNKNOWN for the caller to fill in.
 */
#include "render/KRT_DrawPriceCache.h"

#include <cstddef>
#include <cstring>

namespace draw_price_cache {
namespace {

using Key = KRT_DrawPriceCache::Key;
static_assert(sizeof(Key) == 2 * 16 * 4 + 2 * 8 + 6 * 4,
              "the key is compared as bytes: no padding");

// The words before the projection, which a scene's draws mostly share.
constexpr size_t kWords = offsetof(Key, projection) / 8;
static_assert(offsetof(Key, projection) % 8 == 0);

// Keys that differ only from the projection on share a set; Same tells them apart.
uint64_t Hash(const Key& key) {
    uint64_t words[kWords];
    std::memcpy(words, &key, sizeof words);
    uint64_t h = 0;
    for (const uint64_t w : words)
        h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

bool Same(const Key& a, const Key& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace
} // namespace draw_price_cache

int64_t& KRT_DrawPriceCache::Find(const Key& key) {
    if (!m_sets)
        m_sets = std::make_unique<Set[]>(SETS);
    Set& set = m_sets[draw_price_cache::Hash(key) % SETS];
    for (Entry& entry : set.ways)
        if (entry.used && draw_price_cache::Same(entry.key, key))
            return entry.price;
    // Entries are replaced in turn; a hit does not postpone an entry's replacement.
    Entry& entry = set.ways[set.next];
    set.next = (set.next + 1) % WAYS;
    entry.key = key;
    entry.price = UNKNOWN;
    entry.used = true;
    return entry.price;
}

void KRT_DrawPriceCache::Clear() {
    m_sets.reset();
}
