/*
 * Keeps one action string per key in the shared key store and works out which key a given time has
 * reached; it takes no object as its destination.
 */
#include "anim/KRT_ActionChannel.h"

#include "KRTAssert.h"
#include "scene/KRT_IVisitor.h"

KRT_ActionChannel::KRT_ActionChannel() : KRT_KeyedBlockChannel(L"ActionChannel") {}

KRT_ActionChannel::KRT_ActionChannel(unsigned int frameCount)
    : KRT_KeyedBlockChannel(L"ActionChannel", frameCount) {}

KRT_ActionChannel::~KRT_ActionChannel() = default;

void KRT_ActionChannel::Accept(KRT_IVisitor& visitor) {
    visitor.VisitActionChannel(SharedAs<KRT_ChannelBase>());
}

bool KRT_ActionChannel::SetDestinationPointerToObject(std::shared_ptr<KRT_Base>) {
    return RefuseDestination(L"an object");
}

bool KRT_ActionChannel::SetAllActionString(const void* packed, int byteLength) {
    return m_keys.SetAllBlocks(packed, byteLength);
}

bool KRT_ActionChannel::SetActionStringValue(unsigned int index, const void* text, int byteLength) {
    return m_keys.SetBlock(index, text, byteLength);
}

// The search starts at the current key, or at key 0 while the index is still negative, and uses
// the looped time measured from the window's start.
std::optional<size_t> KRT_ActionChannel::ReachedKey(float time) const {
    const size_t from = m_iCurrentIndex > 0 ? static_cast<size_t>(m_iCurrentIndex) : 0;
    return m_keys.KeyAt(CalculateTime(time) - GetStartTime(), from);
}
