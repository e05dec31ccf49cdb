#pragma once
// Holds one action text per key and follows the director from key to key; the texts are
// kept for those who read them, the channel itself acts on none.
#include "anim/KRT_KeyedBlockChannel.h"

#include <string>

class KRT_ActionChannel : public KRT_KeyedBlockChannel {
public:
    KRT_ActionChannel();
    // Tables of frameCount keys, all zero and without texts.
    explicit KRT_ActionChannel(unsigned int frameCount);
    ~KRT_ActionChannel() override;

    void Accept(KRT_IVisitor& visitor) override;
    KRT_TOKEN GetObjectToken() const override { return ACTIONCHANNEL; }

    void Reset() override {}
    void Start() override {}
    void Stop() override {}
    void Continue() override {}
    void Show(float) override {}

    // An action channel has no destination: refused.
    bool SetDestinationPointerToObject(std::shared_ptr<KRT_Base> target) override;

    void AllocateActionString() { m_keys.AllocateBlocks(); }
    // The packed texts, exactly GetAllLength() bytes.
    bool SetAllActionString(const void* packed, int byteLength);
    bool SetActionStringValue(unsigned int index, const void* text, int byteLength);
    // The key's text bytes, or null.
    const std::string* GetActionStringAt(unsigned int index) const {
        return m_keys.GetBlock(index);
    }

    void SetCurrentIndex(int index) { m_iCurrentIndex = index; }

private:
    // Key times are relative to the start time, on the mapped time; the search for the
    // key starts at the current key.
    std::optional<size_t> ReachedKey(float time) const override;
};
