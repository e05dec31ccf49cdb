/*
 * Turns a playable object into one of its narrower interfaces, as an owning pointer or an empty
 * one.
 */
#include "playback/KRT_IPlayableObject.h"

#include "playback/KRT_IPlaylist.h"
#include "playback/KRT_ISceneInstance.h"

namespace {
// Shares the object's ownership, pointing at the interface QueryInterface handed out.
template <typename Interface>
std::shared_ptr<Interface> Query(KRT_IPlayableObject& object, eKRT_PLAYABLE_INTERFACE which) {
    // The lock fails when no shared_ptr owns the object; there is then no ownership to share.
    std::shared_ptr<KRT_IPlayableObject> owner = object.weak_from_this().lock();
    if (!owner) {
        return {};
    }
    void* found = nullptr;
    if (object.QueryInterface(which, &found) != KRT_PlaybackResult::DONE || found == nullptr) {
        return {};
    }
    // The aliasing constructor counts on the owner but points at the interface. The cast is valid
    // only if QueryInterface stored a pointer of exactly this interface type.
    return std::shared_ptr<Interface>(owner, static_cast<Interface*>(found));
}
} // namespace

std::shared_ptr<KRT_ISceneInstance> KRT_IPlayableObject::AsSceneInstance() {
    return Query<KRT_ISceneInstance>(*this, KRT_PLAYABLE_INTERFACE_SCENEINSTANCE);
}

std::shared_ptr<KRT_IPlaylist> KRT_IPlayableObject::AsPlaylist() {
    return Query<KRT_IPlaylist>(*this, KRT_PLAYABLE_INTERFACE_PLAYLIST);
}
