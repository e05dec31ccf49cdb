/*
 * Pins content in the MemMappedManager store for each pair of key and scene: m_held remembers
 * which hashes were kept, so that the same list is given back when it is replaced, released or the
 * object is destroyed.
 */
#include "import/KRT_CachedRecordHolds.h"

#include "import/MemMappedManager.h"

KRT_CachedRecordHolds::~KRT_CachedRecordHolds() {
    ReleaseAll();
}

void KRT_CachedRecordHolds::Replace(uint32_t key, uint32_t sceneId, std::vector<uint32_t> hashes) {
    // The old list goes back first: assigning over it below would lose the hashes still to be
    // released.
    Release(key, sceneId);
    if (hashes.empty())
        return;
    // A hash listed twice is kept twice here, and GiveBack releases it twice.
    if (MemMappedManager* const store = MemMappedManager::getSingletonPtr())
        for (const uint32_t hash : hashes)
            store->KeepContent(hash);
    m_held[{key, sceneId}] = std::move(hashes);
}

void KRT_CachedRecordHolds::Release(uint32_t key, uint32_t sceneId) {
    const auto held = m_held.find({key, sceneId});
    if (held == m_held.end())
        return;
    GiveBack(held->second);
    m_held.erase(held);
}

void KRT_CachedRecordHolds::ReleaseAll() {
    for (const auto& [scene, hashes] : m_held)
        GiveBack(hashes);
    m_held.clear();
}

std::vector<uint32_t> KRT_CachedRecordHolds::Held(uint32_t key, uint32_t sceneId) const {
    const auto held = m_held.find({key, sceneId});
    return held != m_held.end() ? held->second : std::vector<uint32_t>();
}

void KRT_CachedRecordHolds::GiveBack(const std::vector<uint32_t>& hashes) {
    if (MemMappedManager* const store = MemMappedManager::getSingletonPtr())
        for (const uint32_t hash : hashes)
            store->ReleaseContent(hash);
}
