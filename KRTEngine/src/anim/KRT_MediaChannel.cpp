#include "anim/KRT_MediaChannel.h"

#include "anim/KRT_Clip.h"
#include "scene/KRT_IVisitor.h"

#include <utility>

KRT_MediaChannel::KRT_MediaChannel() = default;

KRT_MediaChannel::~KRT_MediaChannel() = default;

void KRT_MediaChannel::Accept(KRT_IVisitor& visitor) {
    visitor.VisitMediaChannel(SharedAs<KRT_ChannelBase>());
}

bool KRT_MediaChannel::Update(float time) {
    return time == 0.0f || time < GetOuterEndTime();
}

bool KRT_MediaChannel::IsMediaTarget(const std::shared_ptr<KRT_Base>& object) {
    if (!object)
        return false;
    const KRT_TOKEN kind = object->GetObjectToken();
    return (kind == VDOCLIP || kind == AUDIOCLIP || kind == EXTERNALVDO) &&
           std::dynamic_pointer_cast<KRT_Clip>(object) != nullptr;
}

bool KRT_MediaChannel::SetDestinationPointerToObject(std::shared_ptr<KRT_Base> target) {
    if (!IsMediaTarget(target))
        return RefuseDestination(L"an object that is no clip");
    m_spClip = std::static_pointer_cast<KRT_Clip>(std::move(target));
    return true;
}

bool KRT_MediaChannel::SetDestinationPointerToPrimitive(void*) {
    return RefuseDestination(L"a field");
}

void KRT_MediaChannel::AddMediaKeyframe(std::shared_ptr<_MediaKeyframe> keyframe) {
    if (keyframe)
        m_vKeyframes.push_back(std::move(keyframe));
}

std::shared_ptr<KRT_MediaChannel::_MediaKeyframe>
KRT_MediaChannel::GetMediaKeyframeAt(unsigned int index) const {
    return index < m_vKeyframes.size() ? m_vKeyframes[index] : nullptr;
}
