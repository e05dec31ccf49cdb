#pragma once
// A channel that drives one clip along the director's time: each keyframe names a file of
// the archive folder and a command for the media engine. The scene reader appends the
// keyframes in time order; the binding step hands the channel its clip.
#include "anim/KRT_ChannelBase.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class KRT_Clip;

class KRT_MediaChannel : public KRT_ChannelBase {
public:
    enum MEDIA_COMMAND : int {
        MEDIA_LOAD = 0,
        MEDIA_PLAY = 1,
        MEDIA_SHOW = 2,
        MEDIA_STOP = 3,
    };

    struct _MediaKeyframe {
        float time = 0.0f; // channel time in seconds
        int command = MEDIA_LOAD;
        std::wstring fileName; // a file of the archive folder
    };

    KRT_MediaChannel();
    ~KRT_MediaChannel() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return MEDIACHANNEL; }

    // Executes the group of keyframes due at time once per crossing. True at time 0 (which
    // executes nothing) and before the outer end time; false from it on, once the last group
    // has executed.
    bool Update(float time) override;
    // Executes keyframe 0 without playing and seeks the clip to its start.
    void Reset() override;
    // Seeks the clip to its start; the next Update executes the group that is due.
    void Start() override;
    void Stop() override;
    // Plays the clip again when it is paused.
    void Continue() override;
    void Show(float time) override;

    // The keyframes carry their own times and values: these keep nothing.
    void SetFrameValue(unsigned int, const void*) override {}
    bool SetAllFrameValues(const void*, int) override { return true; }
    void SetFrameTime(unsigned int, const void*) override {}
    bool SetAllFrameTime(const void*, int) override { return true; }

    // The kinds a media channel can drive: video, audio and external video clips.
    static bool IsMediaTarget(const std::shared_ptr<KRT_Base>& object);
    // Takes a clip that IsMediaTarget accepts; anything else is refused (false, logged, the
    // clip unchanged). A field is always refused.
    bool SetDestinationPointerToObject(std::shared_ptr<KRT_Base> target) override;
    bool SetDestinationPointerToPrimitive(void* field) override;
    bool TakesObjectDestination() const override { return true; }
    std::shared_ptr<KRT_Clip> GetTargetClip() const { return m_spClip; }

    void AddMediaKeyframe(std::shared_ptr<_MediaKeyframe> keyframe);
    // Empty beyond the last keyframe.
    std::shared_ptr<_MediaKeyframe> GetMediaKeyframeAt(unsigned int index) const;
    size_t GetMediaKeyframeCount() const { return m_vKeyframes.size(); }

    // Executes the keyframe at index and each following one of the same time, once each;
    // skipPlay leaves play commands out.
    void ExecuteCommand(int index, bool skipPlay);

private:
    // Keyframes the channel reads: no more than it holds, nor than its frame count says.
    size_t UsableCount() const;
    void ExecuteOne(size_t index, bool skipPlay);

    std::vector<std::shared_ptr<_MediaKeyframe>> m_vKeyframes;
    int m_iLastIndex = -1;
    std::shared_ptr<KRT_Clip> m_spClip;
};
