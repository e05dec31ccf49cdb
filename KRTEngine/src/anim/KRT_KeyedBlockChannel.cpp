/*
 * Turns a time into the current key and calls KeyReached() when that key differs from
 * m_iCurrentIndex. The key data lives in m_keys, which accepts a whole table only if it matches
 * the channel's frame count.
 */
#include "anim/KRT_KeyedBlockChannel.h"

#include "KRTAssert.h"

KRT_KeyedBlockChannel::KRT_KeyedBlockChannel(const wchar_t* module) : m_keys(module) {}

KRT_KeyedBlockChannel::KRT_KeyedBlockChannel(const wchar_t* module, unsigned int frameCount)
    : KRT_ChannelBase(1, frameCount), m_keys(module) {
    m_keys.Allocate(frameCount);
}

bool KRT_KeyedBlockChannel::Update(float time) {
    const std::vector<float>& times = m_keys.GetTimes();
    if (times.empty())
        return false;
    size_t key;
    bool ahead = true;
    // The negated comparison also sends a NaN time here, so it picks the last key and returns
    // false.
    if (!(time < GetOuterEndTime())) {
        key = times.size() - 1;
        ahead = false;
    } else {
        const std::optional<size_t> reached = ReachedKey(time);
        if (!reached)
            return true;
        key = *reached;
    }
    // The index is stored before KeyReached() runs, so the handler finds the new key in
    // m_iCurrentIndex.
    if (static_cast<int>(key) != m_iCurrentIndex) {
        m_iCurrentIndex = static_cast<int>(key);
        KeyReached();
    }
    return ahead;
}

void KRT_KeyedBlockChannel::SetFrameTime(unsigned int index, const void* time) {
    m_keys.SetTime(index, time);
}

bool KRT_KeyedBlockChannel::SetAllFrameTime(const void* data, int byteLength) {
    return m_keys.SetAllTimes(data, byteLength, GetFrameCount());
}

bool KRT_KeyedBlockChannel::SetDestinationPointerToPrimitive(void*) {
    return RefuseDestination(L"a field");
}

bool KRT_KeyedBlockChannel::SetAllFrameLength(const int* lengths, int byteLength) {
    return m_keys.SetAllLength(lengths, byteLength, GetFrameCount());
}
