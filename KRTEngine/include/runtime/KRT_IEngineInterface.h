#pragma once
// The call-back interface that the engine hands to the media engine: the streaming state of
// live video and log lines.
#include <cstdint>
#include <string>

// What a video source reports about its stream. Other values are ignored.
enum KRT_VIDEO_STATUS : int {
    VIDEO_STATUS_STREAMING_BEGIN = 0, // shows the streaming indicator
    VIDEO_STATUS_STREAMING_END = 1,   // hides it
};

class KRT_IEngineInterface {
public:
    virtual ~KRT_IEngineInterface() = default;

    // handle is not read. With a window handle, that window's indicator; with handle 0, the
    // indicators of the windows that show the station.
    virtual void VideoStatusCB(int handle, KRT_VIDEO_STATUS status, uint32_t stationId,
                               int windowHandle) = 0;
    virtual void WriteLog(const std::wstring& module, const std::wstring& text) = 0;
};
