#pragma once
// Which object id stands for which kind and content hash, per scene: filled while an index
// or a package is read, read while the scene is built from the cache, dropped afterwards.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

struct TokenHashStruct {
    uint16_t token = 0;
    uint32_t hash = 0;
};

// The scene object's own id, kind and hash.
struct ExternalIdDataStruct {
    uint32_t id = 0;
    uint16_t token = 0;
    uint32_t hash = 0;
};

class KRT_IdTokenHashInfoLibrary {
public:
    // The scene whose table exists from construction and is current at first.
    static constexpr uint32_t UINT_DEFAULT_SCNID = 0;

    using ObjectTable = std::map<uint32_t, TokenHashStruct>;

    KRT_IdTokenHashInfoLibrary();

    // Makes the scene current, with an empty table and scene entry when it is new.
    void SetSceneId(uint32_t sceneId);
    uint32_t GetCurrentSceneId() const { return m_uiCurrentSceneId; }

    // table[id] = (token, hash) in the current scene; nothing for id 0.
    void AddObject(uint32_t id, uint16_t token, uint32_t hash);
    // The current scene's scene entry = (id, token, hash); nothing when id or sceneId is 0.
    void AddExternalObject(uint32_t id, uint32_t sceneId, uint16_t token, uint32_t hash);
    // With external set, id is a scene id and the answer that scene's entry; otherwise the
    // current scene's table entry of id.
    std::optional<TokenHashStruct> FindObject(uint32_t id, bool external) const;

    // Drops the scene's table and entry; the default scene becomes current when it was.
    // The scene must exist. The default scene's table is emptied, never removed.
    void DeleteSceneTable(uint32_t sceneId);

    bool HasScene(uint32_t sceneId) const { return m_scenes.count(sceneId) != 0; }
    // The objects the scene's table holds; 0 for a scene without one.
    size_t GetObjectCount(uint32_t sceneId) const {
        const auto scene = m_scenes.find(sceneId);
        return scene == m_scenes.end() ? 0 : scene->second.first.size();
    }

private:
    using SceneTable = std::pair<ObjectTable, ExternalIdDataStruct>;

    std::map<uint32_t, SceneTable> m_scenes;
    uint32_t m_uiCurrentSceneId = UINT_DEFAULT_SCNID;
    SceneTable* m_pCurrent = nullptr;
};
