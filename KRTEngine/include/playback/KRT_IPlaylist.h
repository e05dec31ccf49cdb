#pragma once
// A playable object that plays a timed sequence of scene instances and videos on one or
// more tracks.
#include "playback/KRT_IPlayableObject.h"

#include <memory>
#include <string>
#include <vector>

class KRT_PlayableObject_Container;
struct PlaylistObjectUsageData;

class KRT_IPlaylist : public KRT_IPlayableObject {
public:
    virtual int LoadXMLData(const std::wstring& filePath, bool overridePreload,
                            float preloadTime) = 0;
    virtual int ReportFinishLoadScene(std::shared_ptr<KRT_IPlayableObject> object) = 0;
    virtual int ReportFinishLoadVideo(const std::wstring& url, const std::wstring& localPath) = 0;
    virtual int Next(unsigned int track) = 0;
    virtual int Previous(unsigned int track) = 0;
    virtual float GetNextTrackItemTime(unsigned int track) = 0;
    virtual float GetPreviousTrackItemTime(unsigned int track) = 0;
    virtual std::shared_ptr<KRT_IPlayableObject> GetCurrentPlayableObject(uint32_t track) = 0;
    virtual int GetDownloadFileList(std::vector<PlaylistObjectUsageData*>* list, float time) = 0;
    virtual bool IsLooping() const = 0;
    virtual float GetDuration() const = 0;
    // The items container; the command server loads the items' scene instances into it.
    virtual KRT_PlayableObject_Container& GetPlayableObjectContainer() = 0;
};
