/*
 * Keeps playable objects in a table by id, guarded by m_lock, and passes playback calls on to all
 * of them. Removal has two steps: an object is first marked KRT_PLAYABLE_TO_REMOVE, and a later
 * RemoveUnusedScenes takes marked entries out. Objects leaving the table are held by a local or by
 * the caller until the lock is free, because their destructors may do a lot of work.
 */
#include "playback/KRT_PlayableObject_Container.h"

#include "KRTAssert.h"
#include "playback/KRT_ISceneInstance.h"

#include <iterator>

// The object must not be null, as its id is read at once. The limit applies to new ids only: with
// maxCount 2 and ids 1 and 2 present, adding 3 gives CONTAINER_FULL, while replacing 2 still
// succeeds.
int KRT_PlayableObject_Container::AddPlayableObject(std::shared_ptr<KRT_IPlayableObject> object,
                                                    bool replace, size_t maxCount) {
    KRT_ASSERT(object != nullptr);
    // A replaced object is released after the lock: its destruction may reach far.
    std::shared_ptr<KRT_IPlayableObject> replaced;
    // Declared after `replaced` on purpose: locals are destroyed in reverse order, so the lock is
    // released before the old object.
    KRT_LockGuard guard(m_lock);
    const uint32_t id = object->Id();
    auto found = m_mapObjects.find(id);
    if (found == m_mapObjects.end()) {
        if (m_mapObjects.size() >= maxCount)
            return KRT_PlaybackResult::CONTAINER_FULL;
        m_mapObjects.emplace(id, std::move(object));
        return KRT_PlaybackResult::DONE;
    }
    if (!replace) {
        return KRT_PlaybackResult::ID_TAKEN;
    }
    replaced = std::exchange(found->second, std::move(object));
    return KRT_PlaybackResult::DONE;
}

std::shared_ptr<KRT_IPlayableObject> KRT_PlayableObject_Container::GetPlayableObject(uint32_t id) {
    KRT_LockGuard guard(m_lock);
    auto found = m_mapObjects.find(id);
    return found == m_mapObjects.end() ? nullptr : found->second;
}

std::shared_ptr<KRT_ISceneInstance>
KRT_PlayableObject_Container::ReloadSceneInstance(uint32_t id, std::shared_ptr<KRT_Scene> scene) {
    // The lock is held only during the lookup. The local pointer keeps the object alive through
    // the reload even if another thread removes its entry meanwhile. An unknown id and an object
    // that is no scene instance both return null.
    std::shared_ptr<KRT_IPlayableObject> object = GetPlayableObject(id);
    if (!object) {
        return nullptr;
    }
    std::shared_ptr<KRT_ISceneInstance> instance = object->AsSceneInstance();
    if (instance) {
        instance->ReloadScene(std::move(scene));
    }
    return instance;
}

// Copies the shared pointers, so a caller can walk the objects without holding the lock and they
// outlive a concurrent removal.
std::vector<KRT_PlayableObject_Container::Entry> KRT_PlayableObject_Container::Snapshot() const {
    KRT_LockGuard guard(m_lock);
    return {m_mapObjects.begin(), m_mapObjects.end()};
}

// The objects' own results are not collected here or in the similar calls below; DONE says only
// that the call was passed on.
int KRT_PlayableObject_Container::Init() {
    ProcessAllPlayableObject([](uint32_t, const auto& object) { object->Init(); });
    return KRT_PlaybackResult::DONE;
}

int KRT_PlayableObject_Container::Start() {
    ProcessAllPlayableObject([](uint32_t, const auto& object) { object->Start(); });
    return KRT_PlaybackResult::DONE;
}

int KRT_PlayableObject_Container::Stop() {
    ProcessAllPlayableObject([](uint32_t, const auto& object) { object->Stop(); });
    return KRT_PlaybackResult::DONE;
}

int KRT_PlayableObject_Container::Continue() {
    ProcessAllPlayableObject([](uint32_t, const auto& object) { object->Continue(); });
    return KRT_PlaybackResult::DONE;
}

int KRT_PlayableObject_Container::Reset() {
    ProcessAllPlayableObject([](uint32_t, const auto& object) { object->Reset(); });
    return KRT_PlaybackResult::DONE;
}

int KRT_PlayableObject_Container::SetActiveCameraIndex(unsigned int index) {
    ProcessAllPlayableObject(
        [index](uint32_t, const auto& object) { object->SetActiveCameraIndex(index); });
    return KRT_PlaybackResult::DONE;
}

int KRT_PlayableObject_Container::SetControlChannelData(const std::wstring& name,
                                                        const std::wstring& value) {
    ProcessAllPlayableObject(
        [&](uint32_t, const auto& object) { object->SetControlChannelData(name, value); });
    return KRT_PlaybackResult::DONE;
}

int KRT_PlayableObject_Container::ResetTextureAutoScaleForVideoImages() {
    ProcessAllPlayableObject(
        [](uint32_t, const auto& object) { object->ResetTextureAutoScaleForVideoImages(); });
    return KRT_PlaybackResult::DONE;
}

// Only marks the objects; they stay in the table, and can still be found by id, until
// RemoveUnusedScenes runs.
int KRT_PlayableObject_Container::SetToRemove() {
    ProcessAllPlayableObject(
        [](uint32_t, const auto& object) { object->Status(KRT_PLAYABLE_TO_REMOVE); });
    return KRT_PlaybackResult::DONE;
}

// Taking the table lock puts this change either before or after a RemoveUnusedScenes pass, not in
// its middle. A removal mark wins over activation.
bool KRT_PlayableObject_Container::SetActiveUnlessToRemove(
    const std::shared_ptr<KRT_IPlayableObject>& object) {
    KRT_LockGuard guard(m_lock);
    return object->SetStatusUnlessToRemove(KRT_PLAYABLE_ACTIVE);
}

// Test and change are one step: an object that has become active since the caller looked keeps its
// status.
bool KRT_PlayableObject_Container::SetToRemoveIfInactive(
    const std::shared_ptr<KRT_IPlayableObject>& object) {
    KRT_LockGuard guard(m_lock);
    return object->SetStatusIf(KRT_PLAYABLE_INACTIVE, KRT_PLAYABLE_TO_REMOVE);
}

std::wstring KRT_PlayableObject_Container::GetControlChannelData(const std::wstring& name) {
    // Objects are asked in ascending id order, without the lock, and the first with a non-empty
    // answer decides.
    for (const Entry& entry : Snapshot()) {
        if (!entry.second->GetControlChannelData(name).empty()) {
            // The entry is asked once more and that second answer is the one returned.
            return entry.second->GetControlChannelData(name);
        }
    }
    return {};
}

size_t KRT_PlayableObject_Container::GetCount() const {
    KRT_LockGuard guard(m_lock);
    return m_mapObjects.size();
}

// The table is swapped into a local declared before the guard, so the objects die after the
// unlock.
void KRT_PlayableObject_Container::Clear() {
    std::map<uint32_t, std::shared_ptr<KRT_IPlayableObject>> released;
    KRT_LockGuard guard(m_lock);
    released.swap(m_mapObjects);
}

void KRT_PlayableObject_Container::RemoveUnusedScenes() {
    std::vector<std::shared_ptr<KRT_IPlayableObject>> released;
    KRT_LockGuard guard(m_lock);
    for (auto it = m_mapObjects.begin(); it != m_mapObjects.end();) {
        if (it->second->Status() == KRT_PLAYABLE_TO_REMOVE) {
            // The pointer is moved out before the erase; otherwise the last reference could go,
            // and the destructor run, under the lock.
            released.push_back(std::move(it->second));
            it = m_mapObjects.erase(it);
        } else {
            ++it;
        }
    }
}

// Removes just the listed objects, each checked again under the lock. If id 7 was listed with one
// object but has since been replaced by another, the pointer comparison keeps the new one in the
// table.
void KRT_PlayableObject_Container::RemoveUnusedScenes(
    const std::vector<std::shared_ptr<KRT_IPlayableObject>>& released) {
    // The entries leave the table under the lock; the objects die with `released`, outside it.
    KRT_LockGuard guard(m_lock);
    for (const auto& object : released) {
        const auto it = m_mapObjects.find(object->Id());
        if (it != m_mapObjects.end() && it->second == object &&
            object->Status() == KRT_PLAYABLE_TO_REMOVE)
            m_mapObjects.erase(it);
    }
}
