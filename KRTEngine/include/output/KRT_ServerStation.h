#pragma once
// A station: on-air content that a page or a director server addresses by name. It holds
// its channels and the user's profile, key/value pairs sent to the director service as XML.
// Only the engine creates, links and deletes stations, under its own lock; a station holds
// no lock.
#include "output/KRT_ServerChannel.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KRT_ServerStation {
public:
    // The station owns its channels, so a station dropped with channels still listed
    // takes them along.
    using ChannelList = std::vector<std::unique_ptr<KRT_ServerChannel>>;
    using UserProfile = std::map<std::wstring, std::wstring>;

    KRT_ServerStation() = default;
    KRT_ServerStation(const KRT_ServerStation&) = delete;
    KRT_ServerStation& operator=(const KRT_ServerStation&) = delete;
    ~KRT_ServerStation() = default;

    void SetStationID(uint32_t id) { m_uiStationID = id; }
    uint32_t GetStationID() const { return m_uiStationID; }

    // For the engine to fill and prune.
    ChannelList& GetServerChannelList() { return m_channels; }
    const ChannelList& GetServerChannelList() const { return m_channels; }
    // The first channel with that id, or null.
    KRT_ServerChannel* GetServerChannel(uint32_t channelId) const;

    // The page sets the profile key by key, under names of its own, and every commit sends
    // it whole: it holds at most this many keys and characters (keys and values).
    static constexpr size_t MAX_PROFILE_KEYS = 256;
    static constexpr size_t MAX_PROFILE_CHARACTERS = 65536;

    // Stores or replaces; 1. 0, with the profile unchanged, when the entry would take the
    // profile past its bounds.
    int SetUserProfile(const std::wstring& key, const std::wstring& value);
    // The stored value, or KRTPlatform::NULL_WSTRING when the key is absent.
    const std::wstring& GetUserProfile(const std::wstring& key) const;
    void ClearUserProfile() {
        m_userProfile.clear();
        m_uiProfileCharacters = 0;
    }
    std::wstring GetXMLUserProfile() const;

    // The engine's mark while it rebuilds its registry.
    void SetUsed(bool used) { m_bUsed = used; }
    bool IsUsed() const { return m_bUsed; }

private:
    UserProfile m_userProfile;
    size_t m_uiProfileCharacters = 0; // of every key and value
    ChannelList m_channels;
    uint32_t m_uiStationID = 0;
    bool m_bUsed = true;
};
