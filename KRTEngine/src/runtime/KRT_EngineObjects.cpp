// The engine's playable-object container, the recomputation of the windows' interactive
// flags after what they show changed, and the external images handed in by name.
#include "runtime/KRT_Engine.h"

#include "output/KRT_RenderViewport.h"
#include "playback/KRT_PlaybackResult.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"

#include <vector>

namespace engine_objects {

// The answer of AddPlayableObject for an id that is taken.
constexpr int ID_TAKEN = 253;

// Whether one of the scenes on the viewport's layers holds an interactive container.
bool ShowsInteractiveScene(const KRT_RenderViewport& viewport,
                           std::vector<std::shared_ptr<KRT_Scene>>& scenes) {
    for (unsigned layer = 0; layer < KRT_RenderViewport::KRT_MAX_VIEWPORTLAYER; ++layer) {
        const std::shared_ptr<KRT_IPlayableObject> object = viewport.GetPlayableObject(layer);
        if (!object)
            continue;
        scenes.clear();
        object->GetSceneList(scenes);
        for (const auto& scene : scenes)
            if (scene && scene->GetHasInteractive())
                return true;
    }
    return false;
}

} // namespace engine_objects

int KRT_Engine::AddPlayableObject(std::shared_ptr<KRT_IPlayableObject> object, bool replace) {
    if (!object)
        return 0;
    const int result = m_playableObjects.AddPlayableObject(std::move(object), replace);
    return result == KRT_PlaybackResult::ID_TAKEN ? engine_objects::ID_TAKEN : result;
}

std::shared_ptr<KRT_IPlayableObject> KRT_Engine::GetPlayableObject(uint32_t id) {
    return m_playableObjects.GetPlayableObject(id);
}

void KRT_Engine::UpdateAfterSceneChanged() {
    KRT_LockGuard guard(m_windowListLock);
    StartVideosLocked();
    StopVideosLocked();
    std::vector<std::shared_ptr<KRT_Scene>> scenes;
    for (const auto& window : m_renderWindows) {
        window->SetInteractiveWindow(false);
        KRT_LockGuard viewportGuard(window->GetViewportListLock());
        for (const auto& viewport : window->GetRenderViewportList()) {
            viewport->SetInteractiveViewport(engine_objects::ShowsInteractiveScene(*viewport, scenes));
            if (viewport->IsInteractiveViewport()) {
                window->SetInteractiveWindow(true);
                break;
            }
        }
    }
}

int KRT_Engine::AddExternalImage(const std::wstring& name, std::shared_ptr<KRT_Image> image) {
    std::shared_ptr<KRT_Image> replaced;
    KRT_LockGuard guard(m_externalImageLock);
    std::shared_ptr<KRT_Image>& slot = m_externalImages[name];
    replaced = std::move(slot);
    slot = std::move(image);
    return 1;
}

std::shared_ptr<KRT_Image> KRT_Engine::GetExternalImage(const std::wstring& name) {
    KRT_LockGuard guard(m_externalImageLock);
    const auto found = m_externalImages.find(name);
    return found == m_externalImages.end() ? nullptr : found->second;
}
