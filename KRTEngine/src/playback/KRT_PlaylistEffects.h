#pragma once
// The calls a playlist operation decides on under the playlist lock and makes after it is
// released: fetches queued with the controller, items shown and continued, video inputs
// set and committed, items advanced by the frame. Made in the order they were decided.
#include "playback/KRT_IPlayableObject.h"
#include "playback/PlaylistObjectUsageData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KRT_Playlist;

struct KRT_PlaylistEffects {
    struct Fetch {
        PL_OBJECT_TYPE m_eType;
        std::wstring m_strKey;
        std::wstring m_strUrl;
        uint32_t m_uiLocationId;
        uint32_t m_uiPlayableObjectId;
    };
    struct ItemShow {
        std::shared_ptr<KRT_IPlayableObject> m_spItem;
        float m_fTime;
        bool m_bContinue;
    };
    struct VideoInput {
        uint32_t m_uiInput;
        std::wstring m_strUrl;
    };

    // Context of the outside calls, read when the effects are collected.
    int m_iWindowHandle = 0;
    uint32_t m_uiViewportId = 0;
    uint32_t m_uiStationId = 0;
    uint32_t m_uiPlaylistId = 0;

    std::vector<Fetch> m_vecFetches;
    std::vector<ItemShow> m_vecShows;
    std::vector<VideoInput> m_vecVideoInputs; // each followed by a commit of the window
    std::vector<std::shared_ptr<KRT_IPlayableObject>> m_vecUpdates;
    float m_fFrameTime = 0.0f;

    // Makes the calls; a fetch the controller refuses (or that has no controller to go
    // to) is reported back to the playlist as failed.
    void Run(KRT_Playlist& playlist);
};
