#pragma once
// Playable objects for the viewport and window tests: a stub whose operations do nothing
// but count SetToRemove, and a playlist stub that marks its items the way a playlist does.
#include "playback/KRT_IPlaylist.h"
#include "playback/KRT_PlayableObject_Container.h"

#include <atomic>

namespace viewport_test {

template <typename Base> class StubPlayableBase : public Base {
public:
    int Init() override { return 1; }
    int CleanUp() override { return 1; }
    // One track is reported although GetScene gives a null pointer for every index, so a caller
    // walking the tracks must check the scene.
    unsigned int GetTrackCount() const override { return 1; }
    std::shared_ptr<KRT_Scene> GetScene(unsigned int) const override { return {}; }
    int Update(float) override { return 1; }
    int SetToRemove() override {
        ++m_setToRemoveCalls;
        // Base is a template parameter, so the inherited Status is found only through this->.
        this->Status(KRT_PLAYABLE_TO_REMOVE);
        return 1;
    }
    // The output pointer is left unwritten, so a caller must go by the 0 result.
    int QueryInterface(eKRT_PLAYABLE_INTERFACE, void**) override { return 0; }
    int Start() override { return 1; }
    int Stop() override { return 1; }
    int Continue() override { return 1; }
    int Reset() override { return 1; }
    int Show(float) override { return 1; }
    int SetReverse(bool) override { return 1; }
    int ShowTag(const std::wstring&) const override { return 0; }
    int PlayToTag(const std::wstring&) const override { return 0; }
    int PlayToTime(float) const override { return 0; }
    int ShowPercent(float) const override { return 0; }
    int SetTagAttachedData(const std::wstring&, const std::wstring&) const override { return 0; }
    int SetActiveCameraIndex(unsigned int) override { return 1; }
    float GetTime() override { return 0.0f; }
    float GetStartTime() override { return 0.0f; }
    float GetEndTime() override { return 0.0f; }
    int SetControlChannelData(const std::wstring&, const std::wstring&) override { return 1; }
    std::wstring GetControlChannelData(const std::wstring&) override { return {}; }
    void ResetTextureAutoScaleForVideoImages() override {}
    void GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>&) override {}

    // Atomic, so one thread can read the count while another marks the object.
    std::atomic<int> m_setToRemoveCalls{0};
};

using StubPlayable = StubPlayableBase<KRT_IPlayableObject>;

class StubPlaylist : public StubPlayableBase<KRT_IPlaylist> {
public:
    int SetToRemove() override {
        // The playlist itself is counted and marked before its items; the qualified name keeps
        // this from calling itself. The base's 1 is dropped, and the caller gets the container's
        // result.
        StubPlayableBase<KRT_IPlaylist>::SetToRemove();
        return m_items.SetToRemove();
    }
    int LoadXMLData(const std::wstring&, bool, float) override { return 0; }
    int ReportFinishLoadScene(std::shared_ptr<KRT_IPlayableObject>) override { return 0; }
    int ReportFinishLoadVideo(const std::wstring&, const std::wstring&) override { return 0; }
    int Next(unsigned int) override { return 0; }
    int Previous(unsigned int) override { return 0; }
    float GetNextTrackItemTime(unsigned int) override { return 0.0f; }
    float GetPreviousTrackItemTime(unsigned int) override { return 0.0f; }
    std::shared_ptr<KRT_IPlayableObject> GetCurrentPlayableObject(uint32_t) override { return {}; }
    int GetDownloadFileList(std::vector<PlaylistObjectUsageData*>*, float) override { return 0; }
    bool IsLooping() const override { return false; }
    float GetDuration() const override { return 0.0f; }
    // The reference is valid only while the playlist lives.
    KRT_PlayableObject_Container& GetPlayableObjectContainer() override { return m_items; }

private:
    KRT_PlayableObject_Container m_items;
};

} // namespace viewport_test
