// A scene instance's life, its scene and variables, the frame step and the scene-wide
// settings it forwards.
#include "playback/KRT_SceneInstance.h"

#include "KRTAssert.h"
#include "anim/KRT_Director.h"
#include "scene/KRT_Container.h"
#include "scene/KRT_Image.h"
#include "scene/KRT_Scene.h"
#include "scene/KRT_Texture.h"

#include <utility>

namespace {

// Video source numbers 0 to 31 are live video inputs.
bool ShowsLiveVideo(const KRT_Image& image) {
    const int source = image.GetVideoSourceNumber();
    return source >= 0 && source <= 31;
}

void RestoreAutoScale(KRT_Container& container) {
    for (int index = 0; index < KRT_Container::MAX_TEXTURES; ++index) {
        const std::shared_ptr<KRT_Texture> texture = container.GetTexture(index);
        if (!texture) {
            continue;
        }
        const std::shared_ptr<KRT_Image> image = texture->GetImage();
        if (!image) {
            continue;
        }
        if (ShowsLiveVideo(*image) || texture->GetOriginalAutoScaleForImage()) {
            texture->SetAutoScaleForImage(true);
        }
    }
}

} // namespace

KRT_SceneInstance::KRT_SceneInstance(std::shared_ptr<KRT_Scene> scene, uint32_t id,
                                     uint32_t stampTime)
    : m_spScene(std::move(scene)) {
    KRT_ASSERT(m_spScene != nullptr);
    Id(id);
    StampTime(stampTime);
}

KRT_SceneInstance::~KRT_SceneInstance() = default;

std::shared_ptr<KRT_Scene> KRT_SceneInstance::CurrentScene() const {
    KRT_LockGuard guard(m_dataLock);
    return m_spScene;
}

std::shared_ptr<KRT_Director> KRT_SceneInstance::DefaultDirector() const {
    const std::shared_ptr<KRT_Scene> scene = CurrentScene();
    return scene ? scene->GetDefaultDirector() : nullptr;
}

int KRT_SceneInstance::Init() {
    return Reset(KRT_Director::KRT_DIRECTOR_ALL_WITH_AUTOSTART);
}

std::shared_ptr<KRT_Scene> KRT_SceneInstance::GetScene(unsigned int) const {
    return CurrentScene();
}

void KRT_SceneInstance::GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>& scenes) {
    scenes.push_back(CurrentScene());
}

int KRT_SceneInstance::Update(float frameTime) {
    // Declared before the guard: a tag script may drop the last other owner of this
    // instance, which must outlive the lock it holds.
    const std::shared_ptr<KRT_IPlayableObject> self = weak_from_this().lock();
    PlaybackGuard guard(m_playbackLock);
    const std::shared_ptr<KRT_Scene> scene = CurrentScene();
    const std::shared_ptr<KRT_Director> director = scene ? scene->GetDefaultDirector() : nullptr;
    if (!director) {
        return KRT_PlaybackResult::NOTHING_DONE;
    }
    // The directors' step and what their tags fire (scripts, triggers) are the scene's work;
    // a script call is given the time left below the scene's cap. A scene that owes time
    // from earlier page frames sits this one out, and steps by one frame's time when it runs
    // again: it plays every frame whole at a lower rate, and a frame after sitting out is no
    // heavier than any other.
    KRT_FrameTime& account = scene->GetFrameTime();
    if (!account.MayRun())
        return KRT_PlaybackResult::DONE;
    const KRT_FrameTime::Span span(account);
    director->Advance(frameTime, self);
    return KRT_PlaybackResult::DONE;
}

int KRT_SceneInstance::SetToRemove() {
    Status(KRT_PLAYABLE_TO_REMOVE);
    return KRT_PlaybackResult::DONE;
}

int KRT_SceneInstance::QueryInterface(eKRT_PLAYABLE_INTERFACE which, void** out) {
    if (which != KRT_PLAYABLE_INTERFACE_SCENEINSTANCE || out == nullptr) {
        return KRT_PlaybackResult::NOTHING_DONE;
    }
    *out = static_cast<KRT_ISceneInstance*>(this);
    return KRT_PlaybackResult::DONE;
}

int KRT_SceneInstance::SetActiveCameraIndex(unsigned int index) {
    PlaybackGuard guard(m_playbackLock);
    CurrentScene()->SetOrvandActiveCameraIndex(static_cast<int>(index));
    return KRT_PlaybackResult::DONE;
}

int KRT_SceneInstance::SetControlChannelData(const std::wstring& name, const std::wstring& value) {
    PlaybackGuard guard(m_playbackLock);
    CurrentScene()->SetControlChannelData(name, value);
    return KRT_PlaybackResult::DONE;
}

std::wstring KRT_SceneInstance::GetControlChannelData(const std::wstring& name) {
    PlaybackGuard guard(m_playbackLock);
    return CurrentScene()->GetControlChannelData(name);
}

void KRT_SceneInstance::ResetTextureAutoScaleForVideoImages() {
    PlaybackGuard guard(m_playbackLock);
    const std::shared_ptr<KRT_Scene> scene = CurrentScene();
    std::shared_ptr<KRT_Container> root = scene ? scene->GetContainer() : nullptr;
    if (!root) {
        return;
    }
    // Each container, then its next sibling's subtree, then its first child's.
    std::vector<std::shared_ptr<KRT_Container>> pending{std::move(root)};
    while (!pending.empty()) {
        const std::shared_ptr<KRT_Container> container = std::move(pending.back());
        pending.pop_back();
        RestoreAutoScale(*container);
        if (std::shared_ptr<KRT_Container> child = container->GetChild()) {
            pending.push_back(std::move(child));
        }
        if (std::shared_ptr<KRT_Container> next = container->GetNext()) {
            pending.push_back(std::move(next));
        }
    }
}

void KRT_SceneInstance::SetScene(std::shared_ptr<KRT_Scene> scene) {
    KRT_ASSERT(scene != nullptr);
    PlaybackGuard guard(m_playbackLock);
    KRT_LockGuard dataGuard(m_dataLock);
    // The old scene is released after both locks, in the caller's frame.
    std::swap(m_spScene, scene);
}

uint32_t KRT_SceneInstance::GetSceneID() const {
    return CurrentScene()->GetID();
}

void KRT_SceneInstance::ReloadScene(std::shared_ptr<KRT_Scene> scene) {
    KRT_ASSERT(scene != nullptr);
    std::shared_ptr<KRT_Scene> previous;
    PlaybackGuard guard(m_playbackLock);
    previous = CurrentScene();
    const bool sameStructure = scene->IsDirectorSameStructure(previous);
    if (sameStructure) {
        scene->CopyDirector(previous);
    }
    {
        KRT_LockGuard dataGuard(m_dataLock);
        m_spScene = std::move(scene);
    }
    if (!sameStructure) {
        Reset(KRT_Director::KRT_DIRECTOR_ALL_WITH_AUTOSTART);
    }
}

int KRT_SceneInstance::SetSceneVariableValue(const std::wstring& name, const std::wstring& value) {
    KRT_LockGuard guard(m_dataLock);
    return m_mapSceneVariables.Set(name, value) ? KRT_PlaybackResult::DONE
                                                : KRT_PlaybackResult::NOTHING_DONE;
}

std::wstring KRT_SceneInstance::GetSceneVariableValue(const std::wstring& name) const {
    KRT_LockGuard guard(m_dataLock);
    const std::wstring* const found = m_mapSceneVariables.Find(name);
    return found == nullptr ? std::wstring() : *found;
}
