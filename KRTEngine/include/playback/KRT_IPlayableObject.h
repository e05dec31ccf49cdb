#pragma once
// What a viewport plays: a scene instance or a playlist. Playable objects are always
// owned by shared references and hand out shared references to themselves.
#include <memory>

class KRT_Scene;

class KRT_IPlayableObject : public std::enable_shared_from_this<KRT_IPlayableObject> {
public:
    virtual ~KRT_IPlayableObject() = default;

    // The scene at that index; empty when the object plays no scene there.
    virtual std::shared_ptr<KRT_Scene> GetScene(unsigned int index) const = 0;
};
