/*
 * Finds a station's channels by id and keeps its user profile, a key-to-text table limited both in
 * keys and in total characters. A refused write leaves the profile unchanged.
 */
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
    const auto found = m_userProfile.find(key);
    const size_t keys = m_userProfile.size() + (found == m_userProfile.end() ? 1 : 0);
    // The characters an existing entry gives back: replacing "xyz" by "x" under key "ab" takes 5
    // off the total and adds 3.
    const size_t before = found == m_userProfile.end() ? 0 : key.size() + found->second.size();
    const size_t others = m_uiProfileCharacters - before;
    // Testing the key first keeps the second subtraction from wrapping below zero, since size_t is
    // unsigned.
    if (keys > MAX_PROFILE_KEYS || key.size() > MAX_PROFILE_CHARACTERS - others ||
        value.size() > MAX_PROFILE_CHARACTERS - others - key.size())
        return 0;
    m_userProfile[key] = value;
    m_uiProfileCharacters = others + key.size() + value.size();
    return 1;
}

const std::wstring& KRT_ServerStation::GetUserProfile(const std::wstring& key) const {
    const auto found = m_userProfile.find(key);
    return found == m_userProfile.end() ? KRTPlatform::NULL_WSTRING : found->second;
}

std::wstring KRT_ServerStation::GetXMLUserProfile() const {
    return KRT_UserProfileXml::Write(m_userProfile);
}
