/*
 * Gives each operation of the scene instance interface a fixed answer, both in the plain form and
 * in the form whose first argument is a name. Two operations do more: SetToRemove changes the
 * object's status, and QueryInterface hands out the object itself. The rest keep no state, so a
 * value that is set cannot be read back.
 */
#pragma once
// A scene instance that does nothing: every operation answers "nothing done" or empty.
// Tests derive from it and override what they observe.
#include "playback/KRT_ISceneInstance.h"
#include "playback/KRT_PlaybackResult.h"

#include <memory>
#include <string>
#include <vector>

namespace quelm::test {

// A derived class that overrides one overload of a name, such as Start(), hides the others from
// calls made through the derived type; calls through the interface still reach them.
class StubSceneInstance : public KRT_ISceneInstance {
public:
    int Init() override { return 0; }
    int CleanUp() override { return 0; }
    // One track is reported although GetScene returns null for any index, so callers that walk the
    // tracks meet a null scene.
    unsigned int GetTrackCount() const override { return 1; }
    std::shared_ptr<KRT_Scene> GetScene(unsigned int) const override { return nullptr; }
    int Update(float) override { return 0; }
    // Sets the status as well as returning 1, so the request stays visible on the object
    // afterwards.
    int SetToRemove() override {
        Status(KRT_PLAYABLE_TO_REMOVE);
        return 1;
    }
    // Answers for the scene instance interface only; for another one, or a null out, nothing is
    // written and the result is NOTHING_DONE.
    int QueryInterface(eKRT_PLAYABLE_INTERFACE which, void** out) override {
        if (which != KRT_PLAYABLE_INTERFACE_SCENEINSTANCE || out == nullptr)
            return KRT_PlaybackResult::NOTHING_DONE;
        *out = static_cast<KRT_ISceneInstance*>(this);
        // The cast above comes before the conversion to void*, because the caller will turn the
        // pointer back into a KRT_ISceneInstance*, and a base's address may differ from the
        // object's.
        return KRT_PlaybackResult::DONE;
    }
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int Continue() override { return 0; }
    int Reset() override { return 0; }
    int Show(float) override { return 0; }
    int SetReverse(bool) override { return 0; }
    int ShowTag(const std::wstring&) const override { return 0; }
    int PlayToTag(const std::wstring&) const override { return 0; }
    int PlayToTime(float) const override { return 0; }
    int ShowPercent(float) const override { return 0; }
    int SetTagAttachedData(const std::wstring&, const std::wstring&) const override { return 0; }
    int SetActiveCameraIndex(unsigned int) override { return 0; }
    float GetTime() override { return 0.0f; }
    float GetStartTime() override { return 0.0f; }
    float GetEndTime() override { return 0.0f; }
    int SetControlChannelData(const std::wstring&, const std::wstring&) override { return 0; }
    std::wstring GetControlChannelData(const std::wstring&) override { return {}; }
    void ResetTextureAutoScaleForVideoImages() override {}
    void GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>&) override {}

    int Start(const std::wstring&) override { return 0; }
    int Stop(const std::wstring&) override { return 0; }
    int Continue(const std::wstring&) override { return 0; }
    int Reset(const std::wstring&) override { return 0; }
    int Show(const std::wstring&, float) override { return 0; }
    int SetReverse(const std::wstring&, bool) override { return 0; }
    int ShowTag(const std::wstring&, const std::wstring&) const override { return 0; }
    int PlayToTag(const std::wstring&, const std::wstring&) const override { return 0; }
    int PlayToTime(const std::wstring&, float) const override { return 0; }
    int ShowPercent(const std::wstring&, float) const override { return 0; }
    int SetTagAttachedData(const std::wstring&, const std::wstring&,
                           const std::wstring&) const override {
        return 0;
    }
    // The named forms answer -1 where the plain ones answer 0, so a test can tell which of the two
    // was called.
    float GetTime(const std::wstring&) override { return -1.0f; }
    float GetStartTime(const std::wstring&) override { return -1.0f; }
    float GetEndTime(const std::wstring&) override { return -1.0f; }
    bool IsDirectorActive(const std::wstring&) override { return false; }
    bool IsDirectorAutoStart(const std::wstring&) override { return false; }
    std::wstring GetAllDirectorName() override { return {}; }
    // The scene is not kept: the reference passed in is dropped on return, and GetScene still
    // answers null.
    void SetScene(std::shared_ptr<KRT_Scene>) override {}
    uint32_t GetSceneID() const override { return 0; }
    void ReloadScene(std::shared_ptr<KRT_Scene>) override {}
    int SetSceneVariableValue(const std::wstring&, const std::wstring&) override { return 0; }
    std::wstring GetSceneVariableValue(const std::wstring&) const override { return {}; }
};

} // namespace quelm::test
