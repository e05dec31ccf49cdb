#pragma once
// One scene or video a playlist uses: where it comes from, when it is first needed and
// how far its fetch has got.
#include <cstdint>
#include <memory>
#include <string>

class KRT_IPlayableObject;

enum PL_OBJECT_TYPE : int {
    PL_OBJECT_SCENE = 0,
    PL_OBJECT_VIDEO = 1,
};

struct PlaylistObjectUsageData {
    PlaylistObjectUsageData(PL_OBJECT_TYPE type, const std::wstring& key, const std::wstring& url,
                            float firstUseTime)
        : m_eType(type), m_strKey(key), m_strUrl(url), m_fFirstUseTime(firstUseTime) {}

    PL_OBJECT_TYPE m_eType;
    std::wstring m_strKey; // "s_" or "v_" and the declared id
    std::wstring m_strUrl;
    float m_fFirstUseTime; // smallest start time of the items that use it
    std::wstring m_strLocalPath;                      // video: the fetched file
    std::shared_ptr<KRT_IPlayableObject> m_spObject;  // scene: its loaded scene instance
    uint32_t m_uiLocationId = 0;                      // scene: ids of its load
    uint32_t m_uiPlayableObjectId = 0;
    bool m_bLoaded = false;
    bool m_bRequested = false;
    // The fetch was refused or failed; playback goes on without it.
    bool m_bFailed = false;
};
