#pragma once
// Loads and plays a clip file from the archive folder of the cache when the director
// reaches a key: one file name, in-point and out-point per key, at absolute key times.
#include "anim/KRT_KeyedBlockChannel.h"

#include <memory>
#include <string>
#include <vector>

class KRT_Clip;

class KRT_ClipChannel : public KRT_KeyedBlockChannel {
public:
    // The property code that asks for load-and-play; a clip bound as a whole object
    // (KRT_CODE_WHOLE_OBJECT) is loaded and played the same way.
    static constexpr TARGET LOAD_AND_PLAY_CODE = 61;

    KRT_ClipChannel();
    // Tables of frameCount keys, all zero and without names.
    explicit KRT_ClipChannel(unsigned int frameCount);
    ~KRT_ClipChannel() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return CLIPCHANNEL; }

    // Key times are director times, without the time mapping. Time 0 does nothing.
    bool Update(float time) override;
    // Each does nothing without a clip.
    void Reset() override;
    void Start() override;
    void Stop() override;
    void Continue() override;
    void Show(float time) override;

    // Keeps the target as the clip when it is one; anything else is refused (false, logged,
    // the clip unchanged).
    bool SetDestinationPointerToObject(std::shared_ptr<KRT_Base> target) override;
    bool TakesObjectDestination() const override { return true; }

    void AllocateClipNameData() { m_keys.AllocateBlocks(); }
    // The packed names, exactly GetAllLength() bytes.
    bool SetAllClipName(const void* packed, int byteLength);
    bool SetClipFrameValue(unsigned int index, const void* name, int byteLength, float inPoint,
                           float outPoint);
    bool SetAllFrameStartTime(const void* data, int byteLength);
    bool SetAllFrameEndTime(const void* data, int byteLength);
    void SetFrameStartTime(unsigned int index, float inPoint);
    void SetFrameEndTime(unsigned int index, float outPoint);
    const std::vector<float>& GetStartTimeElements() const { return m_vInPoints; }
    const std::vector<float>& GetEndTimeElements() const { return m_vOutPoints; }
    // The key's name bytes (UTF-8), or null.
    const std::string* GetClipNameElement(unsigned int index) const {
        return m_keys.GetBlock(index);
    }

    std::shared_ptr<KRT_Clip> GetClip() const { return m_spClip; }
    void SetCurrentIndex(int index) { m_iCurrentIndex = index; }

private:
    std::optional<size_t> ReachedKey(float time) const override { return m_keys.KeyAt(time); }
    // Runs the clip command of the new key.
    void KeyReached() override;

    std::vector<float> m_vInPoints;
    std::vector<float> m_vOutPoints;
    std::shared_ptr<KRT_Clip> m_spClip;
};
