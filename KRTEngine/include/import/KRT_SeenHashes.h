#pragma once
// Which hashes of an index were met already, and what the cache answered for each the first
// time, as the entries are read in order. An index may hold millions of entries: a map node
// per entry would take ten times the index's own bytes, so the index's distinct hashes are
// kept sorted, with the kind the cache gave (two bytes) and two bits each: about seven bytes
// a distinct hash. Built from a first read of the hashes, asked during the second.
#include <cstddef>
#include <cstdint>
#include <vector>

class KRT_SeenHashes {
public:
    // What the cache answered for a hash: whether it holds the record, and its kind.
    struct CacheAnswer {
        bool cached = false;
        uint16_t kind = 0;
    };

    // hashes: every hash of the index, in any order and with repeats.
    explicit KRT_SeenHashes(std::vector<uint32_t> hashes);

    // The place of hash among those given; hash must be one of them.
    size_t PlaceOf(uint32_t hash) const;
    bool IsMet(size_t place) const { return m_met[place]; }
    // What Meet remembered at place.
    CacheAnswer Answer(size_t place) const;
    // The hash at place is met from now on, with the cache's answer for it.
    void Meet(size_t place, CacheAnswer answer);

private:
    std::vector<uint32_t> m_sorted;
    std::vector<uint16_t> m_kinds;
    std::vector<bool> m_met;
    std::vector<bool> m_cached;
};
