#pragma once
// The playable object that plays one loaded scene: it advances the scene's director tree
// every frame and turns every playback command into a tree operation on the directors a
// name path selects.
//
// Two locks. The playback lock serialises everything that reads or changes the director
// tree or the scene's animated state (the frame's Update on the main thread, commands
// from the controller's worker thread, a reload from the import thread). It is recursive
// because Update holds it while the tree fires tag callbacks into the engine, and a tag
// script may come straight back into this instance on the same thread. The data lock
// guards the scene reference and the variables only; nothing is called under it, so the
// scene can be read (GetScene, GetSceneList) from under any other lock.
#include "KRT_Lock.h"
#include "playback/KRT_ISceneInstance.h"
#include "playback/KRT_VariableMap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KRT_Director;
class KRT_Scene;

class KRT_SceneInstance : public KRT_ISceneInstance {
public:
    // The scene variables its scripts store: at most this many names and bytes (counted as
    // KRT_VariableMap counts them), for as long as the instance lives.
    static constexpr size_t MAX_VARIABLES = 4096;
    static constexpr size_t MAX_VARIABLE_BYTES = size_t{8} << 20;

    // The scene must be present; the creator calls Init afterwards.
    KRT_SceneInstance(std::shared_ptr<KRT_Scene> scene, uint32_t id, uint32_t stampTime);
    ~KRT_SceneInstance() override;

    int Init() override;
    int CleanUp() override { return KRT_PlaybackResult::DONE; }
    unsigned int GetTrackCount() const override { return 1; }
    std::shared_ptr<KRT_Scene> GetScene(unsigned int index) const override;
    int Update(float frameTime) override;
    int SetToRemove() override;
    int QueryInterface(eKRT_PLAYABLE_INTERFACE which, void** out) override;

    // The plain commands act on the tree without its auto-start directors (path "").
    int Start() override;
    int Stop() override;
    int Continue() override;
    int Reset() override;
    int Show(float time) override;
    int SetReverse(bool reverse) override;
    int ShowTag(const std::wstring& tag) const override;
    int PlayToTag(const std::wstring& tag) const override;
    int PlayToTime(float time) const override;
    int ShowPercent(float fraction) const override;
    int SetTagAttachedData(const std::wstring& tag, const std::wstring& data) const override;
    int SetActiveCameraIndex(unsigned int index) override;
    float GetTime() override;
    float GetStartTime() override;
    float GetEndTime() override;
    int SetControlChannelData(const std::wstring& name, const std::wstring& value) override;
    std::wstring GetControlChannelData(const std::wstring& name) override;
    void ResetTextureAutoScaleForVideoImages() override;
    void GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>& scenes) override;

    int Start(const std::wstring& path) override;
    int Stop(const std::wstring& path) override;
    int Continue(const std::wstring& path) override;
    int Reset(const std::wstring& path) override;
    int Show(const std::wstring& path, float time) override;
    int SetReverse(const std::wstring& path, bool reverse) override;
    int ShowTag(const std::wstring& path, const std::wstring& tag) const override;
    int PlayToTag(const std::wstring& path, const std::wstring& tag) const override;
    int PlayToTime(const std::wstring& path, float time) const override;
    // -1 for "" and "*": a fraction needs one named director.
    int ShowPercent(const std::wstring& path, float fraction) const override;
    int SetTagAttachedData(const std::wstring& path, const std::wstring& tag,
                           const std::wstring& data) const override;
    float GetTime(const std::wstring& path) override;
    float GetStartTime(const std::wstring& path) override;
    float GetEndTime(const std::wstring& path) override;
    bool IsDirectorActive(const std::wstring& path) override;
    bool IsDirectorAutoStart(const std::wstring& path) override;
    std::wstring GetAllDirectorName() override;
    void SetScene(std::shared_ptr<KRT_Scene> scene) override;
    uint32_t GetSceneID() const override;
    void ReloadScene(std::shared_ptr<KRT_Scene> scene) override;
    int SetSceneVariableValue(const std::wstring& name, const std::wstring& value) override;
    std::wstring GetSceneVariableValue(const std::wstring& name) const override;

private:
    using PlaybackGuard = std::lock_guard<std::recursive_mutex>;

    // The scene, which is always present.
    std::shared_ptr<KRT_Scene> CurrentScene() const;
    // The scene's default director; may be empty.
    std::shared_ptr<KRT_Director> DefaultDirector() const;
    // Runs op(director, siblings, force, self) on what path selects, under the playback
    // lock; NO_DIRECTOR when nothing matches.
    template <typename Op> int RunTreeOperation(const std::wstring& path, Op op) const;
    // Reads one director that FindDirectorByNamePath gives for path; fallback when
    // there is none.
    template <typename T, typename Read>
    T ReadFoundDirector(const std::wstring& path, T fallback, Read read) const;

    mutable std::recursive_mutex m_playbackLock;
    mutable KRT_Lock m_dataLock;
    std::shared_ptr<KRT_Scene> m_spScene;
    KRT_VariableMap m_mapSceneVariables{MAX_VARIABLES, MAX_VARIABLE_BYTES};
};
