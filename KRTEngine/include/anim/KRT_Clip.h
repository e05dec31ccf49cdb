#pragma once
// A video or audio clip of a scene: its file name, in and out points, playback options and
// the status the media side reports. The clip channels drive it through the media engine.
#include "scene/KRT_Base.h"

#include <cstdint>
#include <mutex>
#include <string>

class KRT_Clip : public KRT_Base {
public:
    // Presets of the fields that decide the kind (GetObjectToken).
    enum CLIP_KIND {
        CLIP_VIDEO,
        CLIP_AUDIO,
        CLIP_EXTERNAL_VIDEO, // a live video input of the viewport: source number 0
    };

    // Muted volume, set when a channel binds the volume.
    static constexpr int MUTED_VOLUME = -10000;

    explicit KRT_Clip(CLIP_KIND kind = CLIP_VIDEO);

    void Accept(KRT_IVisitor& visitor) override;
    // 28 for an external video input (need-to-get-new-URL with source 0 to 3), else 26 for
    // video and 27 for audio.
    KRT_TOKEN GetObjectToken() const override;
    bool IsLeaf() const override { return true; }
    // Code 37 mutes the clip and hands out its volume, with no changed flag.
    void GetDataPointer(TARGET code, void*& value, bool*& changed) override;

    uint32_t RecalculateHash() const { return GetHash(); }

    // The name is read by the page's and the commit's threads (media records are found by
    // it) while playback renames the clip on the main thread: both take the name's lock.
    std::wstring GetClipName() const {
        std::lock_guard<std::mutex> guard(m_nameLock);
        return m_wsClipName;
    }
    void SetClipName(const std::wstring& name) {
        std::lock_guard<std::mutex> guard(m_nameLock);
        m_wsClipName = name;
    }
    float GetClipRate() const { return m_fClipRate; }
    void SetClipRate(float rate) { m_fClipRate = rate; }
    int GetClipDuration() const { return m_iClipDuration; }
    void SetClipDuration(int duration) { m_iClipDuration = duration; }
    int GetClipPosition() const { return m_iClipPosition; }
    void SetClipPosition(int position) { m_iClipPosition = position; }
    int GetClipInPosition() const { return m_iClipInPosition; }
    void SetClipInPosition(int position) { m_iClipInPosition = position; }
    int GetClipOutPosition() const { return m_iClipOutPosition; }
    void SetClipOutPosition(int position) { m_iClipOutPosition = position; }
    bool GetAutoPlay() const { return m_bAutoPlay; }
    void SetAutoPlay(bool autoPlay) { m_bAutoPlay = autoPlay; }
    bool GetLoop() const { return m_bLoop; }
    void SetLoop(bool loop) { m_bLoop = loop; }
    bool GetForceOpaque() const { return m_bForceOpaque; }
    void SetForceOpaque(bool forceOpaque) { m_bForceOpaque = forceOpaque; }
    bool GetAutoScale() const { return m_bAutoScale; }
    void SetAutoScale(bool autoScale) { m_bAutoScale = autoScale; }
    int GetVideoDeviceFormat() const { return m_iVideoDeviceFormat; }
    void SetVideoDeviceFormat(int format) { m_iVideoDeviceFormat = format; }
    int GetBorderCropX() const { return m_iBorderCropX; }
    void SetBorderCropX(int crop) { m_iBorderCropX = crop; }
    int GetBorderCropY() const { return m_iBorderCropY; }
    void SetBorderCropY(int crop) { m_iBorderCropY = crop; }
    int GetAudioDeviceFormat() const { return m_iAudioDeviceFormat; }
    void SetAudioDeviceFormat(int format) { m_iAudioDeviceFormat = format; }
    int GetStatusStreamWidth() const { return m_iStatusStreamWidth; }
    void SetStatusStreamWidth(int width) { m_iStatusStreamWidth = width; }
    int GetStatusStreamHeight() const { return m_iStatusStreamHeight; }
    void SetStatusStreamHeight(int height) { m_iStatusStreamHeight = height; }
    bool GetStatusLoaded() const { return m_bStatusLoaded; }
    void SetStatusLoaded(bool loaded) { m_bStatusLoaded = loaded; }
    bool GetStatusEof() const { return m_bStatusEof; }
    void SetStatusEof(bool eof) { m_bStatusEof = eof; }
    bool GetStatusHasVideo() const { return m_bStatusHasVideo; }
    void SetStatusHasVideo(bool hasVideo) { m_bStatusHasVideo = hasVideo; }
    bool GetStatusHasAudio() const { return m_bStatusHasAudio; }
    void SetStatusHasAudio(bool hasAudio) { m_bStatusHasAudio = hasAudio; }
    bool GetLocal() const { return m_bLocal; }
    void SetLocal(bool local) { m_bLocal = local; }
    bool GetIsVideo() const { return m_bIsVideo; }
    void SetIsVideo(bool isVideo) { m_bIsVideo = isVideo; }
    bool IsNeedToGetNewURL() const { return m_bNeedToGetNewURL; }
    void SetNeedToGetNewURL(bool need) { m_bNeedToGetNewURL = need; }
    bool GetIsUsedByScenes() const { return m_bUsedByScenes; }
    void SetIsUsedByScenes(bool used) { m_bUsedByScenes = used; }
    int GetVolume() const { return m_iVolume; }
    void SetVolume(int volume) { m_iVolume = volume; }
    int GetVideoSourceNumber() const { return m_iVideoSourceNumber; }
    void SetVideoSourceNumber(int number) { m_iVideoSourceNumber = number; }
    int GetClientID() const { return m_iClientID; }
    void SetClientID(int id) { m_iClientID = id; }
    uint32_t GetParentPlayableID() const { return m_uiParentPlayableID; }
    void SetParentPlayableID(uint32_t id) { m_uiParentPlayableID = id; }
    // Set when a clip channel loads the clip from the archive folder.
    bool GetIsArchive() const { return m_bArchive; }
    void SetIsArchive(bool archive) { m_bArchive = archive; }

    // Set on a clip made to ask the media side for a viewport input's source.
    bool GetMediaRequest() const { return m_bMediaRequest; }
    void SetMediaRequest(bool request) { m_bMediaRequest = request; }

    // Whether the clip channel last paused the clip (true until it first plays it).
    bool IsPaused() const { return m_bPaused; }

    // The video status last posted for the clip, so each is posted once until another one
    // is: 0 none yet, 1 end of media, 2 buffering started, 3 buffering stopped.
    enum LAST_VIDEO_STATUS : int {
        VIDEO_STATUS_NONE = 0,
        VIDEO_STATUS_END_OF_MEDIA = 1,
        VIDEO_STATUS_START_BUFFERING = 2,
        VIDEO_STATUS_STOP_BUFFERING = 3,
    };
    int GetLastVideoStatus() const { return m_iLastVideoStatus; }
    void SetLastVideoStatus(int status) { m_iLastVideoStatus = status; }

private:
    friend class KRT_ClipChannel;
    void SetPaused(bool paused) { m_bPaused = paused; }

    mutable std::mutex m_nameLock;
    std::wstring m_wsClipName;
    bool m_bPaused = true;
    float m_fClipRate = 0.0f;
    int m_iClipDuration = 0;
    int m_iClipPosition = 0;
    int m_iClipInPosition = 0;
    int m_iClipOutPosition = 0;
    bool m_bAutoPlay = false;
    bool m_bLoop = false;
    bool m_bForceOpaque = true;
    bool m_bAutoScale = true;
    int m_iVideoDeviceFormat = 0;
    int m_iBorderCropX = 0;
    int m_iBorderCropY = 0;
    int m_iAudioDeviceFormat = 0;
    int m_iStatusStreamWidth = 0;
    int m_iStatusStreamHeight = 0;
    bool m_bStatusLoaded = false;
    bool m_bStatusEof = false;
    bool m_bStatusHasVideo = false;
    bool m_bStatusHasAudio = false;
    bool m_bLocal = true;
    bool m_bIsVideo = true;
    bool m_bNeedToGetNewURL = true;
    bool m_bUsedByScenes = false;
    int m_iVolume = 0;
    int m_iVideoSourceNumber = -1;
    int m_iClientID = 0;
    uint32_t m_uiParentPlayableID = 0;
    bool m_bArchive = false;
    bool m_bMediaRequest = false;
    int m_iLastVideoStatus = VIDEO_STATUS_NONE;
};
