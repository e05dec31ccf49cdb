/*
 * Finds an object's token and hash by id, with one table per scene. Adding and plain lookups go
 * through m_pCurrent, the current scene's table, so SetSceneId comes first for any scene but the
 * default. Each scene also has one slot for external data, found by scene id whichever scene is
 * current.
 */
#include "import/KRT_IdTokenHashInfoLibrary.h"

#include "KRTAssert.h"

KRT_IdTokenHashInfoLibrary::KRT_IdTokenHashInfoLibrary() {
    m_pCurrent = &m_scenes[UINT_DEFAULT_SCNID];
}

void KRT_IdTokenHashInfoLibrary::SetSceneId(uint32_t sceneId) {
    if (sceneId == m_uiCurrentSceneId)
        return;
    m_uiCurrentSceneId = sceneId;
    m_pCurrent = &m_scenes[sceneId];
}

void KRT_IdTokenHashInfoLibrary::AddObject(uint32_t id, uint16_t token, uint32_t hash) {
    if (id == 0)
        return;
    m_pCurrent->first[id] = TokenHashStruct{token, hash};
}

void KRT_IdTokenHashInfoLibrary::AddExternalObject(uint32_t id, uint32_t sceneId, uint16_t token,
                                                   uint32_t hash) {
    if (id == 0 || sceneId == 0)
        return;
    m_pCurrent->second = ExternalIdDataStruct{id, token, hash};
}

std::optional<TokenHashStruct> KRT_IdTokenHashInfoLibrary::FindObject(uint32_t id,
                                                                      bool external) const {
    // Here id names a scene; one whose slot was never filled answers the slot's initial values,
    // not nullopt.
    if (external) {
        const auto scene = m_scenes.find(id);
        if (scene == m_scenes.end())
            return std::nullopt;
        return TokenHashStruct{scene->second.second.token, scene->second.second.hash};
    }
    const auto object = m_pCurrent->first.find(id);
    if (object == m_pCurrent->first.end())
        return std::nullopt;
    return object->second;
}

void KRT_IdTokenHashInfoLibrary::DeleteSceneTable(uint32_t sceneId) {
    const auto scene = m_scenes.find(sceneId);
    KRT_ASSERT(scene != m_scenes.end());
    // The default table is emptied in place, not erased: m_pCurrent may point at it.
    if (sceneId == UINT_DEFAULT_SCNID) {
        scene->second = SceneTable{};
        return;
    }
    m_scenes.erase(scene);
    // The erased table was the current one, so m_pCurrent would dangle.
    if (sceneId == m_uiCurrentSceneId) {
        m_uiCurrentSceneId = UINT_DEFAULT_SCNID;
        m_pCurrent = &m_scenes[UINT_DEFAULT_SCNID];
    }
}
