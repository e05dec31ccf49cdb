#pragma once
// A playable object that plays a timed programme read from a playlist file: tracks of
// scene items and up to four video inputs of video items on one timeline, optionally
// looping. Each frame it advances its time, switches every track to the scene instance of
// its current item and every video input to its current video, and keeps the material of
// the coming items downloading ahead.
//
// Threads: frames (Update) run on the main thread, playback commands on the controller's
// general worker, fetch reports on its import worker, the engine reads the scene list
// under its own locks. One playlist lock guards everything the playlist keeps (time,
// running, current events, current objects and videos, usage records). It is a leaf: under
// it the playlist touches only its own data, its items container (whose lock is a leaf
// too) and its items' status marks. Every call that may reach further (an item's playback
// operation or frame, the controller's fetch queue, the engine's video inputs) is collected
// under the lock and made after it is released.
#include "KRT_Lock.h"
#include "playback/KRT_IPlaylist.h"
#include "playback/KRT_PlayableObject_Container.h"
#include "playback/PlaylistObjectUsageData.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KRT_PlaylistTimeline;
struct KRT_PlaylistEffects;
struct KRT_SourceFile;

class KRT_Playlist : public KRT_IPlaylist {
public:
    // Largest playlist file read; a longer one is refused, which also bounds the memory
    // its parsed document takes.
    static constexpr uint64_t MAX_FILE_SIZE = 4u * 1024u * 1024u;

    KRT_Playlist(uint32_t id, uint32_t stampTime);
    ~KRT_Playlist() override;

    // ---- loading (KRT_PlaylistLoad.cpp) ----

    // Reads the file and builds the tables, timelines and usage plan: 1, or -1 when the
    // file cannot be read, is not a playlist or breaks a rule of the format, or when the
    // cancel flag is raised while it loads. Logs nothing; the caller reports the failure.
    int LoadXMLData(const std::wstring& filePath, bool overridePreload,
                    float preloadTime) override;
    // The same, read only through the open file (as the file loader handed it on).
    int LoadXMLFile(const KRT_SourceFile& file, bool overridePreload, float preloadTime);
    // Raised by the controller to give up a load (a clear or a shutdown); checked between
    // items. The flag must outlive the load; null for none.
    void SetCancelFlag(const std::atomic<bool>* cancel) { m_pCancel = cancel; }

    // 1, or -1 when the key is taken (or, for video inputs, above 3); the caller deletes
    // a refused timeline.
    int AddTrackTimeline(uint32_t trackId, KRT_PlaylistTimeline* timeline);
    int AddVideoTimeline(uint32_t inputIndex, KRT_PlaylistTimeline* timeline);
    void ClearAllTimeline();

    const std::wstring& GetVersion() const { return m_strVersion; }
    float GetPreloadTime() const;

    // ---- usage plan and fetches (KRT_PlaylistUsage.cpp) ----

    int CalculateObjectUsageData();
    void UpdateObjectUsageMapItem(PL_OBJECT_TYPE type, const std::wstring& key,
                                  const std::wstring& url, float time);
    // The records neither loaded, requested nor failed that are first used before
    // preload time + time (all of them with a negative preload time), in usage order.
    // The records live as long as the playlist; a caller may change them only while the
    // playlist is not shared yet (the first fetch of a load). Later fetches go through
    // ExecuteDownload, which marks them under the playlist lock.
    int GetDownloadFileList(std::vector<PlaylistObjectUsageData*>* list, float time) override;
    // Requests the records GetDownloadFileList gives for time from the controller.
    int ExecuteDownload(float time);
    // True when the material needed up to time is loaded (failed records are skipped).
    bool CheckRunningMaterial(float time);
    int ReportFinishLoadScene(std::shared_ptr<KRT_IPlayableObject> object) override;
    int ReportFinishLoadVideo(const std::wstring& url, const std::wstring& localPath) override;
    // A fetch that failed: the record is not asked for again, playback goes on without
    // it, and a line is logged. 1, also when no record matches.
    int ReportFailLoadScene(uint32_t playableObjectId);
    int ReportFailLoadVideo(const std::wstring& url);
    // The local path of the loaded video of that key, or "".
    std::wstring GetLocalVideo(const std::wstring& key);

    // ---- playback (KRT_PlaylistPlayback.cpp) ----

    int Update(float frameTime) override;
    int Start() override;
    int Stop() override;
    int Continue() override;
    int Reset() override;
    int Show(float time) override;
    int Next(unsigned int track) override;
    int Previous(unsigned int track) override;
    float GetNextTrackItemTime(unsigned int track) override;
    float GetPreviousTrackItemTime(unsigned int track) override;
    std::shared_ptr<KRT_IPlayableObject> GetCurrentPlayableObject(uint32_t track) override;
    int SetCurrentPlayableObject(uint32_t track, std::shared_ptr<KRT_IPlayableObject> object);
    int SetCurrentVideoId(uint32_t input, const std::wstring& key);
    std::wstring GetCurrentVideoId(uint32_t input);
    int UpdateTrackToCurrentTime();

    // ---- the rest of the playable object (KRT_Playlist.cpp) ----

    int Init() override;
    int CleanUp() override { return 0; }
    unsigned int GetTrackCount() const override;
    std::shared_ptr<KRT_Scene> GetScene(unsigned int) const override { return nullptr; }
    int SetToRemove() override;
    int QueryInterface(eKRT_PLAYABLE_INTERFACE which, void** out) override;
    // Tag, reverse and percent operations do not apply to a playlist: 0.
    int SetReverse(bool) override { return 0; }
    int ShowTag(const std::wstring&) const override { return 0; }
    int PlayToTag(const std::wstring&) const override { return 0; }
    int PlayToTime(float) const override { return 0; }
    int ShowPercent(float) const override { return 0; }
    int SetTagAttachedData(const std::wstring&, const std::wstring&) const override { return 0; }
    int SetActiveCameraIndex(unsigned int index) override;
    float GetTime() override;
    float GetStartTime() override { return 0.0f; }
    float GetEndTime() override { return GetDuration(); }
    int SetControlChannelData(const std::wstring& name, const std::wstring& value) override;
    std::wstring GetControlChannelData(const std::wstring& name) override;
    void ResetTextureAutoScaleForVideoImages() override;
    void GetSceneList(std::vector<std::shared_ptr<KRT_Scene>>& scenes) override;
    bool IsLooping() const override;
    float GetDuration() const override;
    bool IsRunning() const;
    bool IsAllMaterialLoaded() const;
    KRT_PlayableObject_Container& GetPlayableObjectContainer() override { return m_items; }

private:
    using UsageMap = std::map<std::wstring, std::unique_ptr<PlaylistObjectUsageData>>;
    using TimelineMap = std::map<uint32_t, std::unique_ptr<KRT_PlaylistTimeline>>;

    // The *Locked operations run with m_lock held and leave their outside calls in effects.
    int LoadLocked(const KRT_SourceFile& file, bool overridePreload, float preloadTime);
    int AddTrackTimelineLocked(uint32_t trackId, KRT_PlaylistTimeline* timeline);
    int AddVideoTimelineLocked(uint32_t inputIndex, KRT_PlaylistTimeline* timeline);
    void ClearAllTimelineLocked();
    int CalculateObjectUsageDataLocked();
    void UpdateObjectUsageMapItemLocked(PL_OBJECT_TYPE type, const std::wstring& key,
                                        const std::wstring& url, float time);
    bool Cancelled() const;
    void CollectDownloadsLocked(float time, std::vector<PlaylistObjectUsageData*>& list);
    void ExecuteDownloadLocked(float time, KRT_PlaylistEffects& effects);
    bool CheckRunningMaterialLocked(float time);
    void SetCurrentPlayableObjectLocked(uint32_t track, std::shared_ptr<KRT_IPlayableObject> object);
    void SetCurrentVideoIdLocked(uint32_t input, const std::wstring& key, KRT_PlaylistEffects& effects);
    std::wstring GetLocalVideoLocked(const std::wstring& key) const;
    int UpdateTrackToCurrentTimeLocked(KRT_PlaylistEffects& effects);
    void AdvanceTracksLocked(bool& changed, KRT_PlaylistEffects& effects);
    void AdvanceVideosLocked(KRT_PlaylistEffects& effects);
    void WrapAroundLocked();
    int ShowLocked(float time, KRT_PlaylistEffects& effects);
    float NeighbourItemTimeLocked(unsigned int track, bool next) const;
    // The context outside calls need: window, viewport, station, ids.
    void FillContext(KRT_PlaylistEffects& effects) const;

    mutable KRT_Lock m_lock;

    UsageMap m_mapUsage;
    std::vector<PlaylistObjectUsageData*> m_listUsage; // sorted by first-use time
    std::map<uint32_t, std::shared_ptr<KRT_IPlayableObject>> m_mapCurrentObjects;
    std::map<uint32_t, std::wstring> m_mapCurrentVideos;
    KRT_PlayableObject_Container m_items;
    std::map<std::wstring, std::wstring> m_mapScenes; // "s_" key -> url
    std::map<std::wstring, std::wstring> m_mapVideos; // "v_" key -> url
    TimelineMap m_mapTrackTimelines;
    TimelineMap m_mapVideoTimelines; // input index 0 to 3
    unsigned int m_uiTrackCount = 0;
    std::wstring m_strVersion;
    float m_fCurrentTime = 0.0f;
    float m_fDuration = 0.0f;
    float m_fPreloadTime = -1.0f;
    bool m_bRunning = false;
    bool m_bLooping = false;
    bool m_bAllMaterialLoaded = false;

    // The window handle the items' ids were made with at load: a take-in may move the
    // playlist to another window later, and its fetches must still load the items under
    // the ids of the track events.
    int m_iLoadWindowHandle = 0;
    const std::atomic<bool>* m_pCancel = nullptr;
};
