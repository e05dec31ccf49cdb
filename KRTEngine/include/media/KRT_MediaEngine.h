#pragma once
// The media engine: a registry of media records, one per registered clip, with the
// transport commands and queries per clip, the audio device, and each record's load, play
// and audio threads with the frame selection the renderer asks for.
//
// The registry is empty in this system: AddClip registers nothing and no other operation
// inserts a record, so every clip operation takes its answer for a missing record. Only a
// test double derived from this class inserts records (InsertMediaStruct).
//
// Locking, in this order (a lock is only ever taken while holding locks above it):
//   1. the engine's video lock: held by whoever changes the list (the commit, the clean-up,
//      playlists) and by the renderer and the engine's queries while they walk it;
//   2. the list lock, the engine's own: every lookup, insertion and removal in the list,
//      and each command or query for the whole time it runs on the record it found, so a
//      release cannot free a record under a command (scene playback commands clips from
//      the frame loop without the video lock);
//   3. a record's pool lock;
//   4. a record's thread-handle lock.
// Decoders ask for the master time (KRT_Engine::GetMediaCurrentTime, which takes the video
// lock) from their own threads, never from a call made to them, so the decoder calls a
// command makes under the list lock take nothing above it. No thread that may call a
// decoder is joined under the list lock: the delete threads (whose record's destructor
// joins the load thread) are joined outside it, and a reload joins the last load thread only
// once it has set its load state, past its decoder calls. A record's worker threads get the
// record itself, never a lookup in the list. The frame selection runs with the record's pool
// lock held by its caller.
#include "media/KRT_OpenALDevice.h"
#include "runtime/KRT_IMediaEngine.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class KRT_Clip;

class KRT_MediaEngine : public KRT_IMediaEngine {
public:
    // The process's media engine, made on the first call and installed as the media engine
    // the renderer asks (KRT_IMediaEngine::Get).
    static KRT_MediaEngine* Instance();
    // Deletes engine when it is the process's media engine and forgets it, so that a later
    // Instance makes a new one; any other engine is left to its owner.
    static void DeleteInstance(KRT_IMediaEngine* engine);

    ~KRT_MediaEngine() override;
    KRT_MediaEngine(const KRT_MediaEngine&) = delete;
    KRT_MediaEngine& operator=(const KRT_MediaEngine&) = delete;

    // Opens the audio device (not fatal when it cannot open) and keeps the engine.
    void Init(KRT_Engine* engine) override;
    // Ends every record left, joins the delete threads and closes the audio device.
    void Release() override;

    // Registers nothing.
    void AddClip(std::shared_ptr<KRT_Clip> clip, std::shared_ptr<KRT_Image> image, bool textureFlag,
                 bool sceneVideo) override;
    // Takes the clip's record out of the list at once; a delete thread joins its worker
    // threads and deletes it. The caller holds the engine's video lock.
    void ReleaseClip(std::shared_ptr<KRT_Clip> clip) override;
    bool IsAudioAvailable() const override { return m_bAudioAvailable.load(); }
    // Whether Init opened an audio device (audio is reported available either way).
    bool IsAudioDeviceOpen() const { return m_device.IsOpen(); }

    void Cmd_Eject(std::shared_ptr<KRT_Clip>) override {}
    void Cmd_Load(std::shared_ptr<KRT_Clip> clip, float inPoint, float outPoint) override;
    void Cmd_Play(std::shared_ptr<KRT_Clip> clip) override;
    void Cmd_Pause(std::shared_ptr<KRT_Clip> clip) override;
    void Cmd_Seek(std::shared_ptr<KRT_Clip> clip, int position) override;
    void Cmd_Rewind(std::shared_ptr<KRT_Clip>) override {}
    void Cmd_PlayFromStart(std::shared_ptr<KRT_Clip> clip) override;
    void Cmd_ShowFirstFrame(std::shared_ptr<KRT_Clip>) override {}
    void Cmd_ShowLastFrame(std::shared_ptr<KRT_Clip>) override {}
    void Cmd_ShowFrame(std::shared_ptr<KRT_Clip>, float) override {}

    bool Query_IsPause(std::shared_ptr<KRT_Clip> clip) override;
    bool Query_IsLoaded(std::shared_ptr<KRT_Clip> clip) override;
    bool Query_IsPlaying(std::shared_ptr<KRT_Clip> clip) override;
    bool Query_IsEnded(std::shared_ptr<KRT_Clip>) override { return false; }

    void Cmd_LoadAndPlay(std::shared_ptr<KRT_Clip> clip, const std::wstring& name, float inPoint,
                         float outPoint) override;
    // Gain level / 10000 + 1; levels are kept within -10000 (silence) and 10000 (double).
    void Cmd_SetVolume(std::shared_ptr<KRT_Clip> clip, int level) override;
    int Cmd_GetVolume(std::shared_ptr<KRT_Clip>) override { return 0; }

    void SetWorkingDirectory(const std::wstring&) override {}
    void WriteLog(const std::string&, const std::string&) override {}

    // -1 for a record without a decoder, else the decoder's duration; 0 without a record.
    int64_t GetDuration(std::shared_ptr<KRT_Clip> clip) const override;
    // The master time in whole milliseconds; 0 without a record.
    int64_t GetCurrentPosition(std::shared_ptr<KRT_Clip> clip) const override;
    // The filled video buffer due at the record's master time, or null. The caller holds
    // the record's pool lock.
    KRT_IBuffer* GetCurrentVideoFrameBuffer(KRT_MediaStruct* media) const override;
    MediaList& GetMediaList() override { return m_mediaList; }
    const MediaList& GetMediaList() const override { return m_mediaList; }

    // The record of the first entry whose clip is that clip, or null. The record stays
    // alive only while the caller holds the video lock (every release holds it).
    KRT_MediaStruct* GetMediaStruct(const std::shared_ptr<KRT_Clip>& clip) const;
    // The list's shared pointer to that clip, or empty.
    std::shared_ptr<KRT_Clip> GetMediaClip(const KRT_Clip* clip) const;
    float GetCurrentMasterTime(const KRT_MediaStruct* media) const;
    // When both streams have ended (a stream the pool lacks counts as ended) and the clip
    // loops: seeks to 0 and plays again.
    void OnEndMedia(KRT_MediaStruct* media);
    // Forgets the delete threads that have ended.
    void CloseAllDeleteThreadHandles(bool);

protected:
    KRT_MediaEngine() = default;

    // Registers a record made outside, for test doubles: no page, package or command
    // reaches it.
    void InsertMediaStruct(std::unique_ptr<KRT_MediaStruct> media);
    // Posts a video status record for the clip through the engine.
    virtual void PostVideoStatus(const std::shared_ptr<KRT_Clip>& clip,
                                 const std::wstring& status) const;

private:
    struct DeleteThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    // The record of clip; the caller holds the list lock.
    KRT_MediaStruct* FindLocked(const KRT_Clip* clip) const;
    // Takes the record out of the list and hands it to a delete thread; the caller holds
    // the list lock.
    void ReleaseLocked(KRT_Clip* clip);
    // Joins and forgets the delete threads that have ended; the caller holds the list lock.
    void CloseEndedDeleteThreadsLocked();

    // The commands on a record.
    void Load(KRT_MediaStruct& media, const std::wstring& name, float inPoint, float outPoint);
    void Play(KRT_MediaStruct& media);
    void Pause(KRT_MediaStruct& media);
    // poolLocked: the caller already holds the record's pool lock.
    void Seek(KRT_MediaStruct& media, int position, bool poolLocked);
    int64_t Duration(const KRT_MediaStruct& media) const;
    // The end of media handling; answers whether the clip was restarted.
    bool EndMedia(KRT_MediaStruct& media, bool poolLocked);

    // The worker threads' bodies.
    void LoadMediaThread(KRT_MediaStruct* media, std::wstring name);
    void PlayMediaThread(KRT_MediaStruct* media);
    void OALThread(KRT_MediaStruct* media);
    // Ends the record's play and audio threads and deletes its OpenAL names, before a load
    // makes the pool and the names anew.
    void StopWorkers(KRT_MediaStruct& media);

    KRT_Engine* m_pEngine = nullptr;
    // Guards m_mediaList and m_deleteThreads.
    mutable std::mutex m_listLock;
    std::vector<DeleteThread> m_deleteThreads;
    std::map<std::wstring, void*> m_names;
    std::atomic<bool> m_bAudioAvailable{false};
    MediaList m_mediaList;
    KRT_OpenALDevice m_device;

    static std::atomic<KRT_MediaEngine*> s_pInstance;
};
