// The engine's playable-object container, lookups by id and by place, loads of scene
// instances and playlists, control channels, the recomputation of the windows' interactive
// flags after what they show changed, and the external images handed in by name.
#include "runtime/KRT_Engine.h"

#include "playback/KRT_Playlist.h"

#include "KRTConfig.h"
#include "KRTError.h"
#include "import/KrtObjectManager.h"
#include "output/KRT_RenderViewport.h"
#include "playback/KRT_IPlaylist.h"
#include "playback/KRT_PlaybackResult.h"
#include "playback/KRT_Playlist.h"
#include "playback/KRT_SceneInstance.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"

#include <algorithm>
#include <vector>

namespace engine_objects {

// The answer of AddPlayableObject for an id that is taken.
constexpr int ID_TAKEN = 253;
// "Scene reach maximum", in the log and in the page's error record.
constexpr int32_t SCENES_AT_MAXIMUM = 110;
constexpr uint32_t ERROR_RECORD = 1;

// Whether one of the scenes on the viewport's layers holds an interactive container.
bool ShowsInteractiveScene(const KRT_RenderViewport& viewport,
                           std::vector<std::shared_ptr<KRT_Scene>>& scenes) {
    // The caller must hold the owning window's viewport-list lock while the layers are read. It
    // also lends the vector, whose storage is reused from viewport to viewport; what it contains
    // afterwards has no meaning.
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

// Returns 0 for a null object or a full container, 253 for a taken id, and otherwise the
// container's own result.
int KRT_Engine::AddPlayableObject(std::shared_ptr<KRT_IPlayableObject> object, bool replace) {
    if (!object)
        return 0;
    // Read before the object is moved into the container, because the pointer can no longer be
    // used afterwards and the refusal text needs the id.
    const uint32_t id = object->Id();
    const int most = m_pConfig ? m_pConfig->GetMaxScene() : KRTConfig::kDefaultMaxScene;
    // The limit is raised to at least 1: a setting of 0 or -5 gives 1. Without that, a negative
    // number would turn into a huge size_t and lift the limit altogether.
    const int result = m_playableObjects.AddPlayableObject(std::move(object), replace,
                                                           static_cast<size_t>(std::max(most, 1)));
    // The caller sees only 0, the same as for a null object; the reason goes to the log and the
    // posted message.
    if (result == KRT_PlaybackResult::CONTAINER_FULL) {
        const std::wstring text = L"object " + std::to_wstring(id) + L" refused: " +
                                  std::to_wstring(most) + L" objects are loaded";
        m_pError->SubmitLog(engine_objects::SCENES_AT_MAXIMUM, L"Load", L"%s", text.c_str());
        PostCBMessage(engine_objects::ERROR_RECORD, engine_objects::SCENES_AT_MAXIMUM, 0, text);
        return 0;
    }
    return result == KRT_PlaybackResult::ID_TAKEN ? engine_objects::ID_TAKEN : result;
}

std::shared_ptr<KRT_IPlayableObject> KRT_Engine::GetPlayableObject(uint32_t id) {
    return m_playableObjects.GetPlayableObject(id);
}

// Finds what is shown on a layer, where the overload above finds what is loaded. It takes the
// window-list lock itself; code already holding that lock has FindOnAirLocked.
std::shared_ptr<KRT_IPlayableObject> KRT_Engine::GetPlayableObject(uint32_t stationId,
                                                                   uint32_t channelId,
                                                                   unsigned layer) {
    KRT_LockGuard guard(m_windowListLock);
    return FindOnAirLocked(stationId, channelId, layer);
}

// The caller must hold m_windowListLock, which covers both the channel lookup and the search for
// the viewport's owner.
std::shared_ptr<KRT_IPlayableObject> KRT_Engine::FindOnAirLocked(uint32_t stationId,
                                                                 uint32_t channelId,
                                                                 unsigned layer) {
    const KRT_ServerChannel* channel = GetServerChannel(stationId, channelId);
    if (channel == nullptr)
        return nullptr;
    for (const auto& viewport : channel->GetLiveRenderViewports()) {
        // The lock guarding a viewport's layers belongs to its window, so a viewport without an
        // owner cannot be read and is passed over.
        KRT_RenderWindow* owner = FindViewportOwnerLocked(viewport.get());
        if (owner == nullptr)
            continue;
        // Taken inside the window-list lock, the same order as in UpdateAfterSceneChanged; the
        // reverse order elsewhere could deadlock. The first owned viewport decides the answer,
        // even if its layer is empty.
        KRT_LockGuard viewportGuard(owner->GetViewportListLock());
        return viewport->GetPlayableObject(layer);
    }
    return nullptr;
}

// Null means either that the id is unknown or that the object is not a scene instance, such as a
// playlist.
std::shared_ptr<KRT_ISceneInstance> KRT_Engine::GetSceneInstance(uint32_t id) {
    const std::shared_ptr<KRT_IPlayableObject> object = GetPlayableObject(id);
    return object ? object->AsSceneInstance() : nullptr;
}

std::shared_ptr<KRT_ISceneInstance> KRT_Engine::GetSceneInstance(uint32_t stationId,
                                                                 uint32_t channelId,
                                                                 unsigned layer) {
    const std::shared_ptr<KRT_IPlayableObject> object =
        GetPlayableObject(stationId, channelId, layer);
    return object ? object->AsSceneInstance() : nullptr;
}

// Reloads the instance that has this id or makes a new one. A new instance is returned without
// being added to the container, which is left to the caller.
std::shared_ptr<KRT_ISceneInstance>
KRT_Engine::LoadSceneInstance(uint32_t stationId, uint32_t sceneId, uint32_t id,
                              uint32_t stampTime, KRT_PlayableObject_Container& container) {
    // Held to the end, so loads run one at a time and the scene table is deleted before another
    // load begins.
    KRT_LockGuard loadingGuard(m_sceneLoadingLock);
    std::shared_ptr<KRT_Scene> scene;
    // An exception of whatever type is logged and treated as a scene that could not be loaded, so
    // it does not reach the caller.
    try {
        scene = m_pObjectManager->LoadSceneByID(stationId, sceneId);
    } catch (...) {
        m_pError->SubmitLog(102, L"Load", L"Exception");
        scene = nullptr;
    }
    // Leaves before anything of the earlier instance is touched: after a failed load, its videos
    // and scene stay as they were.
    if (!scene)
        return nullptr;

    // The media of the scene being replaced go under the window-list lock, as every media
    // change does. The scene itself changes hands without it: a reload takes the instance's
    // playback lock, which a frame holds while its tag callbacks take the window-list lock.
    if (const std::shared_ptr<KRT_IPlayableObject> earlier = container.GetPlayableObject(id)) {
        KRT_LockGuard guard(m_windowListLock);
        RemoveAllVideosInScene(earlier->GetScene(0));
    }
    // A null result means that nothing was reloaded under this id, so a new instance is made. Only
    // that one receives stampTime.
    std::shared_ptr<KRT_ISceneInstance> result = container.ReloadSceneInstance(id, scene);
    if (!result) {
        auto made = std::make_shared<KRT_SceneInstance>(scene, id, stampTime);
        made->Init();
        result = std::move(made);
    }
    m_pObjectManager->DeleteSceneTable(stationId, sceneId);
    return result;
}

std::shared_ptr<KRT_IPlaylist> KRT_Engine::LoadPlaylist(uint32_t stationId, int windowHandle,
                                                        const std::wstring& path, uint32_t id,
                                                        uint32_t stampTime, bool overridePreload,
                                                        float preload) {
    return LoadPlaylist(stationId, windowHandle, KRT_SourceFile::OpenPath(path), id, stampTime,
                        overridePreload, preload);
}

std::shared_ptr<KRT_IPlaylist> KRT_Engine::LoadPlaylist(uint32_t stationId, int windowHandle,
                                                        const KRT_SourceFile& file, uint32_t id,
                                                        uint32_t stampTime, bool overridePreload,
                                                        float preload) {
    // Window handle and station are set before the XML is read, so they are in place during the
    // load. The playlist is not registered here; the caller does that.
    auto playlist = std::make_shared<KRT_Playlist>(id, stampTime);
    playlist->SetHwnd(windowHandle);
    playlist->SetStationId(stationId);
    // Any result but DONE drops the half-filled playlist, and the caller gets null.
    if (playlist->LoadXMLFile(file, overridePreload, preload) != KRT_PlaybackResult::DONE)
        return nullptr;
    return playlist;
}

// An unknown id is ignored without a log entry.
void KRT_Engine::SetControlChannelData(uint32_t id, const std::wstring& name,
                                       const std::wstring& value) {
    if (const std::shared_ptr<KRT_IPlayableObject> object = GetPlayableObject(id))
        object->SetControlChannelData(name, value);
}

// An empty answer can also mean that no object has this id.
std::wstring KRT_Engine::GetControlChannelData(uint32_t id, const std::wstring& name) {
    const std::shared_ptr<KRT_IPlayableObject> object = GetPlayableObject(id);
    return object ? object->GetControlChannelData(name) : std::wstring();
}

// Takes the window-list lock, so callers release it first, as TakeIn does.
void KRT_Engine::UpdateAfterSceneChanged() {
    KRT_LockGuard guard(m_windowListLock);
    StartVideosLocked();
    StopVideosLocked();
    std::vector<std::shared_ptr<KRT_Scene>> scenes;
    for (const auto& window : m_renderWindows) {
        // Lowered first and raised again only if a viewport shows an interactive scene, so a
        // window loses the flag once its last such scene has gone.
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
    // Both limits are read before the lock is taken, and the same values serve the log text below.
    // Without a configuration the defaults apply.
    const KRT_ExternalImages::Bound bound{
        m_pConfig ? m_pConfig->m_uiMaxExternalImages.load() : KRTConfig::kDefaultMaxExternalImages,
        m_pConfig ? m_pConfig->m_ui64MaxExternalImageBytes.load()
                  : KRTConfig::kDefaultMaxExternalImageBytes};
    // The images that leave go after the lock: their release reaches the render thread's queue.
    KRT_ExternalImages::Removed removed;
    {
        KRT_LockGuard guard(m_externalImageLock);
        removed = m_externalImages.Add(name, std::move(image), bound);
    }
    // Logged after the lock is released, so writing the log does not hold up GetExternalImage on
    // another thread.
    for (const std::wstring& dropped : removed.names)
        m_pError->SubmitLog(100, L"Image",
                            L"External image %s dropped: at most %u images and %llu bytes are kept",
                            dropped.c_str(), static_cast<unsigned>(bound.images),
                            static_cast<unsigned long long>(bound.bytes));
    // The result is 1 even when images were dropped; only the log tells of them.
    return 1;
}

// The shared pointer is copied under the lock, so the caller's image stays alive even if a later
// Add drops it.
std::shared_ptr<KRT_Image> KRT_Engine::GetExternalImage(const std::wstring& name) {
    KRT_LockGuard guard(m_externalImageLock);
    return m_externalImages.Find(name);
}

// Only loads: the image is not entered under a name until AddExternalImage is called. Null when
// there is no object manager.
std::shared_ptr<KRT_Image> KRT_Engine::LoadExternalImage(const std::wstring& path) {
    return m_pObjectManager ? m_pObjectManager->LoadExternalImage(path) : nullptr;
}

std::shared_ptr<KRT_Image> KRT_Engine::LoadExternalImage(const KRT_SourceFile& file) {
    return m_pObjectManager ? m_pObjectManager->LoadExternalImage(file) : nullptr;
}
