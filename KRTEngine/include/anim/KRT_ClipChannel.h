#pragma once
// Loads and plays a clip file from the archive folder of the cache when the director
// reaches a key: one file name, in-point and out-point per key, at absolute key times.
#include "anim/KRT_ChannelBase.h"
#include "anim/KRT_KeyedBlocks.h"

#include <memory>
#include <string>
#include <vector>

class KRT_Clip;

class KRT_ClipChannel : public KRT_ChannelBase {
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

    void SetFrameValue(unsigned int, const void*) override {}
    bool SetAllFrameValues(const void*, int) override { return true; }
    void SetFrameTime(unsigned int index, const void* time) override;
    bool SetAllFrameTime(const void* data, int byteLength) override;

    // A clip channel writes no field: a programming error.
    void SetDestinationPointerToPrimitive(void* field) override;
    // Keeps the target as the clip when it is one; anything else leaves no clip.
    void SetDestinationPointerToObject(std::shared_ptr<KRT_Base> target) override;
    bool TakesObjectDestination() const override { return true; }

    // Byte lengths of the key names: exactly one int per key.
    bool SetAllFrameLength(const int* lengths, int byteLength);
    int GetLength(unsigned int index) const { return m_keys.GetLength(index); }
    int GetLengthElements() const { return m_keys.GetLengthElements(); }
    int GetAllLength() const { return m_keys.GetAllLength(); }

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
    const std::vector<float>& GetTimeOfElements() const { return m_keys.GetTimes(); }
    // The key's name bytes (UTF-8), or null.
    const std::string* GetClipNameElement(unsigned int index) const {
        return m_keys.GetBlock(index);
    }

    std::shared_ptr<KRT_Clip> GetClip() const { return m_spClip; }
    void SetCurrentIndex(int index) { m_iCurrentIndex = index; }
    int GetCurrentIndex() const { return m_iCurrentIndex; }

    uint32_t RecalculateHash() const { return GetHash(); }

private:
    void RunClipCommand();

    KRT_KeyedBlocks m_keys{L"ClipChannel"};
    std::vector<float> m_vInPoints;
    std::vector<float> m_vOutPoints;
    std::shared_ptr<KRT_Clip> m_spClip;
    int m_iCurrentIndex = -1;
};
