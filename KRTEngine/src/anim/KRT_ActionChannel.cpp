#include "anim/KRT_ActionChannel.h"

#include "KRTAssert.h"
#include "scene/KRT_IVisitor.h"

KRT_ActionChannel::KRT_ActionChannel() = default;

KRT_ActionChannel::KRT_ActionChannel(unsigned int frameCount) : KRT_ChannelBase(1, frameCount) {
    m_keys.Allocate(frameCount);
}

KRT_ActionChannel::~KRT_ActionChannel() = default;

void KRT_ActionChannel::Accept(KRT_IVisitor& visitor) {
    visitor.VisitActionChannel(SharedAs<KRT_ChannelBase>());
}

void KRT_ActionChannel::SetFrameTime(unsigned int index, const void* time) {
    m_keys.SetTime(index, time);
}

bool KRT_ActionChannel::SetAllFrameTime(const void* data, int byteLength) {
    return m_keys.SetAllTimes(data, byteLength, GetFrameCount());
}

void KRT_ActionChannel::SetDestinationPointerToPrimitive(void*) {
    KRT_ASSERT(false);
}

void KRT_ActionChannel::SetDestinationPointerToObject(std::shared_ptr<KRT_Base>) {
    KRT_ASSERT(false);
}

bool KRT_ActionChannel::SetAllFrameLength(const int* lengths, int byteLength) {
    return m_keys.SetAllLength(lengths, byteLength, GetFrameCount());
}

bool KRT_ActionChannel::SetAllActionString(const void* packed, int byteLength) {
    return m_keys.SetAllBlocks(packed, byteLength);
}

bool KRT_ActionChannel::SetActionStringValue(unsigned int index, const void* text, int byteLength) {
    return m_keys.SetBlock(index, text, byteLength);
}

bool KRT_ActionChannel::Update(float time) {
    const std::vector<float>& times = m_keys.GetTimes();
    if (times.empty())
        return false;
    size_t key;
    bool ahead = true;
    if (!(time < GetOuterEndTime())) {
        key = times.size() - 1;
        ahead = false;
    } else {
        const size_t from = m_iCurrentIndex > 0 ? static_cast<size_t>(m_iCurrentIndex) : 0;
        const std::optional<size_t> reached =
            m_keys.KeyAt(CalculateTime(time) - GetStartTime(), from);
        if (!reached)
            return true;
        key = *reached;
    }
    m_iCurrentIndex = static_cast<int>(key);
    return ahead;
}
