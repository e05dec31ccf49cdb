#pragma once
// The base of the clip, command and action channels, whose keys each carry a block of
// bytes (a clip name, a command parameter, an action text): the per-key tables, the
// current key and the walk from key to key as the director's time advances. A kind says
// at which key a time arrives and what entering a key does.
#include "anim/KRT_ChannelBase.h"
#include "anim/KRT_KeyedBlocks.h"

#include <cstddef>
#include <optional>
#include <vector>

class KRT_KeyedBlockChannel : public KRT_ChannelBase {
public:
    // From the outer end time on the current key is the last one and the answer is false;
    // before it, the key ReachedKey names (if any) and the answer is true.
    bool Update(float time) override;

    void SetFrameValue(unsigned int, const void*) override {}
    bool SetAllFrameValues(const void*, int) override { return true; }
    void SetFrameTime(unsigned int index, const void* time) override;
    bool SetAllFrameTime(const void* data, int byteLength) override;

    // These channels write no field: refused.
    bool SetDestinationPointerToPrimitive(void* field) override;

    // Byte lengths of the key blocks: exactly one int per key.
    bool SetAllFrameLength(const int* lengths, int byteLength);
    int GetLength(unsigned int index) const { return m_keys.GetLength(index); }
    int GetLengthElements() const { return m_keys.GetLengthElements(); }
    int GetAllLength() const { return m_keys.GetAllLength(); }
    const std::vector<float>& GetTimeOfElements() const { return m_keys.GetTimes(); }

    int GetCurrentIndex() const { return m_iCurrentIndex; }

    uint32_t RecalculateHash() const { return GetHash(); }

protected:
    // module names the kind in log lines; frameCount keys start all zero, without blocks.
    explicit KRT_KeyedBlockChannel(const wchar_t* module);
    KRT_KeyedBlockChannel(const wchar_t* module, unsigned int frameCount);

    // The key reached at a director time before the outer end; none while there is none yet.
    virtual std::optional<size_t> ReachedKey(float time) const = 0;
    // Runs after Update has made another key the current one.
    virtual void KeyReached() {}

    KRT_KeyedBlocks m_keys;
    int m_iCurrentIndex = -1;
};
