#pragma once
// A locked table of playable objects keyed by id, walked in ascending id. The engine
// keeps one for every playable object it has loaded, each playlist one for its items.
//
// The lock is not recursive and is never held while an entry is called: walks copy the
// entries under the lock and call them after releasing it, so an entry (or a callback
// it makes) may come back into the container. Objects leaving the table are released
// after the lock is, too.
#include "KRT_Lock.h"
#include "playback/KRT_IPlayableObject.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KRT_ISceneInstance;
class KRT_Scene;

class KRT_PlayableObject_Container {
public:
    using Entry = std::pair<uint32_t, std::shared_ptr<KRT_IPlayableObject>>;

    KRT_PlayableObject_Container() = default;
    KRT_PlayableObject_Container(const KRT_PlayableObject_Container&) = delete;
    KRT_PlayableObject_Container& operator=(const KRT_PlayableObject_Container&) = delete;
    ~KRT_PlayableObject_Container() = default;

    // Under the object's id: replace on sets the entry (1); replace off inserts when the
    // id is free (1) and otherwise keeps the entry (ID_TAKEN). A free id is refused
    // (CONTAINER_FULL) while the container holds maxCount objects. An empty object is a
    // programming error.
    int AddPlayableObject(std::shared_ptr<KRT_IPlayableObject> object, bool replace,
                          size_t maxCount = SIZE_MAX);
    // Empty for an unknown id.
    std::shared_ptr<KRT_IPlayableObject> GetPlayableObject(uint32_t id);
    // Hands the scene to the scene instance under that id and returns it; empty, and
    // nothing loaded, when the id is unknown or names an object of another kind.
    std::shared_ptr<KRT_ISceneInstance> ReloadSceneInstance(uint32_t id,
                                                            std::shared_ptr<KRT_Scene> scene);

    // Broadcasts to every entry in ascending id; 1 whatever the entries answer.
    int Init();
    int Start();
    int Stop();
    int Continue();
    int Reset();
    int SetActiveCameraIndex(unsigned int index);
    int SetControlChannelData(const std::wstring& name, const std::wstring& value);
    int ResetTextureAutoScaleForVideoImages();
    // Marks every entry for removal directly, not through the entry's own SetToRemove.
    int SetToRemove();
    // The status changes that race with removal, made under the lock that
    // RemoveUnusedScenes erases marked entries under, so that an object is never both on air
    // and gone from the table. Going on air: status 1 unless the object is marked for
    // removal (false then). Eviction: marked only while it is not on air (false otherwise).
    bool SetActiveUnlessToRemove(const std::shared_ptr<KRT_IPlayableObject>& object);
    bool SetToRemoveIfInactive(const std::shared_ptr<KRT_IPlayableObject>& object);

    // The answer of the first entry, in ascending id, that knows the name; "" when none.
    std::wstring GetControlChannelData(const std::wstring& name);

    size_t GetCount() const;
    void Clear();
    // Erases every entry marked for removal.
    void RemoveUnusedScenes();
    // Erases those of objects that are still marked: the ones whose resources were just
    // released. An object marked since stays for the next clean-up, which releases it first.
    void RemoveUnusedScenes(const std::vector<std::shared_ptr<KRT_IPlayableObject>>& released);

    // Applies f(id, object) to every entry in ascending id.
    template <typename F> void ProcessAllPlayableObject(F f) {
        for (const Entry& entry : Snapshot()) {
            f(entry.first, entry.second);
        }
    }
    // The same, then stores what f accumulated (f.GetResult()) into value.
    template <typename F, typename T> void ProcessAllPlayableObject(F f, T& value) {
        for (const Entry& entry : Snapshot()) {
            f(entry.first, entry.second);
        }
        value = f.GetResult();
    }

    // The entries in ascending id, copied under the lock.
    std::vector<Entry> Snapshot() const;

private:
    mutable KRT_Lock m_lock;
    std::map<uint32_t, std::shared_ptr<KRT_IPlayableObject>> m_mapObjects;
};
