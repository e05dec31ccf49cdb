/*
 * Keeps a sorted list of distinct hashes, with a cached flag, a kind and a met flag for each in
 * parallel vectors that share one index. PlaceOf finds that index by binary search, and Answer and
 * Meet then use it without a range check.
 */
#include "import/KRT_SeenHashes.h"

#include "KRTAssert.h"

#include <algorithm>
#include <utility>

KRT_SeenHashes::KRT_SeenHashes(std::vector<uint32_t> hashes) : m_sorted(std::move(hashes)) {
    std::sort(m_sorted.begin(), m_sorted.end());
    m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
    m_kinds.assign(m_sorted.size(), 0);
    m_met.assign(m_sorted.size(), false);
    m_cached.assign(m_sorted.size(), false);
}

size_t KRT_SeenHashes::PlaceOf(uint32_t hash) const {
    const auto found = std::lower_bound(m_sorted.begin(), m_sorted.end(), hash);
    // Only hashes given to the constructor have a place.
    KRT_ASSERT(found != m_sorted.end() && *found == hash);
    return static_cast<size_t>(found - m_sorted.begin());
}

KRT_SeenHashes::CacheAnswer KRT_SeenHashes::Answer(size_t place) const {
    return CacheAnswer{m_cached[place], m_kinds[place]};
}

void KRT_SeenHashes::Meet(size_t place, CacheAnswer answer) {
    m_met[place] = true;
    m_cached[place] = answer.cached;
    m_kinds[place] = answer.kind;
}
