#pragma once
// What eviction sorts: a record's last access time and its content hash, ordered by time.
#include <cstdint>

struct LastAccessHashID {
    uint32_t lastAccess = 0;
    uint32_t hash = 0;

    bool operator<(const LastAccessHashID& other) const { return lastAccess < other.lastAccess; }
};
