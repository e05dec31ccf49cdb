#pragma once
// Sends transport commands to the media engine when the director reaches a key. Each key
// holds a parameter whose first little-endian word names a clip; the channel's property
// code chooses the command.
#include "anim/KRT_KeyedBlockChannel.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class KRT_Clip;

class KRT_CommandChannel : public KRT_KeyedBlockChannel {
public:
    // Looks a scene object up by id; mode 1 looks among the objects already loaded.
    using ObjectLoader = std::function<std::shared_ptr<KRT_Base>(uint32_t id, int mode)>;
    static constexpr int LOADED_OBJECTS_MODE = 1;
    // A parameter begins with the 32-bit id of its clip.
    static constexpr int MIN_PARAM_LENGTH = 4;

    // Property codes and their commands.
    static constexpr TARGET LOAD_CODE = 52;    // load whole clip, rewind
    static constexpr TARGET STOP_CODE = 53;    // pause, seek to 0
    static constexpr TARGET NONE_CODE = 54;    // nothing
    static constexpr TARGET PLAY_CODE = 55;    // play
    static constexpr TARGET PAUSE_CODE = 56;   // pause
    static constexpr TARGET RESTART_CODE = 57; // seek to 0, play

    KRT_CommandChannel();
    // Tables of frameCount keys, all zero and without parameters.
    explicit KRT_CommandChannel(unsigned int frameCount);
    ~KRT_CommandChannel() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return COMMANDCHANNEL; }

    // Each does nothing without a current clip.
    void Reset() override;
    void Start() override;
    void Stop() override;
    void Continue() override;
    void Show(float time) override;

    // Keeps the target as the current clip when it is one; anything else is refused (false,
    // logged, the clip unchanged).
    bool SetDestinationPointerToObject(std::shared_ptr<KRT_Base> target) override;
    bool TakesObjectDestination() const override { return true; }

    void AllocateParamData();
    // The packed parameters, exactly GetAllLength() bytes; each key's clip is looked up
    // with loader. A parameter shorter than MIN_PARAM_LENGTH is logged and dropped (the key
    // keeps no parameter); the other keys are kept.
    bool SetAllParam(const void* packed, int byteLength, const ObjectLoader& loader);
    // Replaces one key's parameter, without a clip lookup; a parameter shorter than
    // MIN_PARAM_LENGTH is refused.
    bool SetCommandFrameValue(unsigned int index, const void* param, int byteLength);
    const std::string* GetParamElement(unsigned int index) const { return m_keys.GetBlock(index); }
    std::shared_ptr<KRT_Clip> GetClipElement(unsigned int index) const;

    std::shared_ptr<KRT_Clip> GetCurrentClip() const { return m_spCurrentClip; }

private:
    // Key times are relative to the start time, on the mapped time.
    std::optional<size_t> ReachedKey(float time) const override {
        return m_keys.KeyAt(CalculateTime(time) - GetStartTime());
    }
    // Sends the command of the new key; a key reached again in a later repetition of the
    // window is no new key and sends nothing.
    void KeyReached() override;

    std::vector<std::shared_ptr<KRT_Clip>> m_vClips;
    std::shared_ptr<KRT_Clip> m_spCurrentClip;
};
