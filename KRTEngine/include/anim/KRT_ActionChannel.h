#pragma once
// Holds one action text per key and follows the director from key to key; the texts are
// kept for those who read them, the channel itself acts on none.
#include "anim/KRT_ChannelBase.h"
#include "anim/KRT_KeyedBlocks.h"

#include <string>
#include <vector>

class KRT_ActionChannel : public KRT_ChannelBase {
public:
    KRT_ActionChannel();
    // Tables of frameCount keys, all zero and without texts.
    explicit KRT_ActionChannel(unsigned int frameCount);
    ~KRT_ActionChannel() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return ACTIONCHANNEL; }

    // Key times are relative to the start time, on the mapped time; the search for the
    // key starts at the current key.
    bool Update(float time) override;
    void Reset() override {}
    void Start() override {}
    void Stop() override {}
    void Continue() override {}
    void Show(float) override {}

    void SetFrameValue(unsigned int, const void*) override {}
    bool SetAllFrameValues(const void*, int) override { return true; }
    void SetFrameTime(unsigned int index, const void* time) override;
    bool SetAllFrameTime(const void* data, int byteLength) override;

    // An action channel has no destination: both are programming errors.
    void SetDestinationPointerToPrimitive(void* field) override;
    void SetDestinationPointerToObject(std::shared_ptr<KRT_Base> target) override;

    // Byte lengths of the action texts: exactly one int per key.
    bool SetAllFrameLength(const int* lengths, int byteLength);
    int GetLength(unsigned int index) const { return m_keys.GetLength(index); }
    int GetLengthElements() const { return m_keys.GetLengthElements(); }
    int GetAllLength() const { return m_keys.GetAllLength(); }

    void AllocateActionString() { m_keys.AllocateBlocks(); }
    // The packed texts, exactly GetAllLength() bytes.
    bool SetAllActionString(const void* packed, int byteLength);
    bool SetActionStringValue(unsigned int index, const void* text, int byteLength);
    // The key's text bytes, or null.
    const std::string* GetActionStringAt(unsigned int index) const {
        return m_keys.GetBlock(index);
    }
    const std::vector<float>& GetTimeOfElements() const { return m_keys.GetTimes(); }

    void SetCurrentIndex(int index) { m_iCurrentIndex = index; }
    int GetCurrentIndex() const { return m_iCurrentIndex; }

    uint32_t RecalculateHash() const { return GetHash(); }

private:
    KRT_KeyedBlocks m_keys{L"ActionChannel"};
    int m_iCurrentIndex = -1;
};
