#pragma once
// The records an index read found cached, held in the cache store against eviction while
// the package of the rest is on its way. Without the hold an import for another scene (or
// one that has to make room) could evict a record that was just counted as cached, and the
// scene would then be built with that record missing.
//
// Holds are kept per (key, scene id) and given back when that scene is built, its table is
// deleted, its import fails for good, a new index of it is read, or the cache is emptied.
// Not locked: the object manager uses it under its own lock.
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class KRT_CachedRecordHolds {
public:
    KRT_CachedRecordHolds() = default;
    ~KRT_CachedRecordHolds();
    KRT_CachedRecordHolds(const KRT_CachedRecordHolds&) = delete;
    KRT_CachedRecordHolds& operator=(const KRT_CachedRecordHolds&) = delete;

    // Holds hashes for (key, sceneId), giving back what that scene held before.
    void Replace(uint32_t key, uint32_t sceneId, std::vector<uint32_t> hashes);
    void Release(uint32_t key, uint32_t sceneId);
    void ReleaseAll();

    // The hashes held for (key, sceneId); for checks.
    std::vector<uint32_t> Held(uint32_t key, uint32_t sceneId) const;

private:
    static void GiveBack(const std::vector<uint32_t>& hashes);

    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> m_held;
};
