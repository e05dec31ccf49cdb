/*
 * Gives each operation of the playable interface a fixed answer, so that a derived test class has
 * to write just the ones it cares about. The answers depend on no state and no order of calls;
 * SetToRemove alone leaves a trace, in the object's status.
 */
#pragma once
// A playable object that does nothing: every operation answers "nothing done" or empty.
// Tests derive from it and override what they observe.
#include "playback/KRT_IPlayableObject.h"

#include <memory>
#include <string>
#include <vector>

namespace quelm::test {

class StubPlayableObject : public KRT_IPlayableObject {
public:
    int Init() override { return 0; }
    int CleanUp() override { return 0; }
    unsigned int GetTrackCount() const override { return 0; }
    // Null for any index, in keeping with the track count of 0.
    std::shared_ptr<KRT_Scene> GetScene(unsigned int) const override { return nullptr; }
    int Update(float) override { return 0; }
    // The exception among the stubs: it sets the status and returns 1, so code that looks at the
    // status can see the request.
    int SetToRemove() override {
        Status(KRT_PLAYABLE_TO_REMOVE);
        return 1;
    }
    // The out pointer is left unwritten, so a caller must go by the result 0.
    int QueryInterface(eKRT_PLAYABLE_INTERFACE, void**) override { return 0; }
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
    // The caller's vector is not cleared; scenes already in it stay.
    void GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>&) override {}
};

} // namespace quelm::test
