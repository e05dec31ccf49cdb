#include "output/KRT_ServerStation.h"

#include "KRTStrings.h"
#include "output/KRT_UserProfileXml.h"

KRT_ServerChannel* KRT_ServerStation::GetServerChannel(uint32_t channelId) const {
    for (const auto& channel : m_channels) {
        if (channel && channel->GetChannelID() == channelId)
            return channel.get();
    }
    return nullptr;
}

int KRT_ServerStation::SetUserProfile(const std::wstring& key, const std::wstring& value) {
    m_userProfile[key] = value;
    return 1;
}

const std::wstring& KRT_ServerStation::GetUserProfile(const std::wstring& key) const {
    const auto found = m_userProfile.find(key);
    return found == m_userProfile.end() ? KRTPlatform::NULL_WSTRING : found->second;
}

std::wstring KRT_ServerStation::GetXMLUserProfile() const {
    return KRT_UserProfileXml::Write(m_userProfile);
}
