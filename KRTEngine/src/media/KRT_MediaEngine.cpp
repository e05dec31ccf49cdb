// The media engine's registry, its transport commands and queries, and the audio device.
// The worker threads and the frame selection are in KRT_MediaEngineThreads.cpp.
#include "media/KRT_MediaEngine.h"

#include "KRTPlatform.h"
#include "anim/KRT_Clip.h"
#include "media/KRT_MediaPoolLock.h"
#include "runtime/KRT_Engine.h"
#include "runtime/KRT_IDecoderPlugin.h"
#include "runtime/KRT_MediaStruct.h"

#include <AL/al.h>

#include <algorithm>

std::atomic<KRT_MediaEngine*> KRT_MediaEngine::s_pInstance{nullptr};

namespace media_engine {

// Ends of the volume scale that Cmd_SetVolume accepts; level 0 lies in the middle and means
// unchanged loudness.
constexpr int kSilentLevel = -10000;
constexpr int kLoudestLevel = 10000;
// Cmd_LoadAndPlay's one wait for a load to start.
constexpr unsigned kLoadWaitMicroseconds = 10000;

} // namespace media_engine

// The first call creates the engine and also registers it with KRT_IMediaEngine, so both ways of
// asking lead to the same object.
KRT_MediaEngine* KRT_MediaEngine::Instance() {
    KRT_MediaEngine* engine = s_pInstance.load();
    if (engine == nullptr) {
        engine = new KRT_MediaEngine();
        s_pInstance.store(engine);
        KRT_IMediaEngine::Set(engine);
    }
    return engine;
}

// Acts only on the current instance; null or another engine is ignored. Both registrations are
// cleared before the delete, so neither hands out a deleted engine.
void KRT_MediaEngine::DeleteInstance(KRT_IMediaEngine* engine) {
    KRT_MediaEngine* instance = s_pInstance.load();
    if (engine == nullptr || engine != instance)
        return;
    s_pInstance.store(nullptr);
    if (KRT_IMediaEngine::Get() == instance)
        KRT_IMediaEngine::Set(nullptr);
    delete instance;
}

KRT_MediaEngine::~KRT_MediaEngine() {
    // No record outlives the engine and no delete thread is left joinable.
    for (auto& [clip, media] : m_mediaList)
        if (media != nullptr)
            media->m_bRunning = false;
    // All records were told to stop beforehand, so their threads can wind down side by side while
    // the records are deleted one by one.
    for (auto& [clip, media] : m_mediaList)
        delete media;
    m_mediaList.clear();
    for (DeleteThread& worker : m_deleteThreads)
        if (worker.thread.joinable())
            worker.thread.join();
}

void KRT_MediaEngine::Init(KRT_Engine* engine) {
    m_device.Open();
    // A missing device is not fatal: audio is reported available all the same.
    m_bAudioAvailable = true;
    m_pEngine = engine;
}

void KRT_MediaEngine::Release() {
    std::vector<DeleteThread> workers;
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        // Each round takes one entry out of the list, which ends the loop.
        while (!m_mediaList.empty())
            ReleaseLocked(m_mediaList.begin()->first.get());
        // Moves the threads to a local list, so they can be joined after the lock is let go.
        workers.swap(m_deleteThreads);
    }
    // A record's destructor joins its load thread, whose decoder may wait for the video
    // lock; the list lock is not held while it runs.
    for (DeleteThread& worker : workers)
        if (worker.thread.joinable())
            worker.thread.join();
    // Closed last, because the records deleted by the joined threads may still use OpenAL until
    // then.
    m_device.Close();
}

// Does nothing with its arguments; records enter the list through InsertMediaStruct.
void KRT_MediaEngine::AddClip(std::shared_ptr<KRT_Clip>, std::shared_ptr<KRT_Image>, bool, bool) {}

// Takes ownership. A record without a clip, or whose clip is already listed, is refused and
// destroyed with the argument.
void KRT_MediaEngine::InsertMediaStruct(std::unique_ptr<KRT_MediaStruct> media) {
    std::lock_guard<std::mutex> guard(m_listLock);
    if (!media || !media->m_spClip || FindLocked(media->m_spClip.get()) != nullptr)
        return;
    // The key shares ownership of the clip, so its address stays valid for lookups as long as the
    // entry exists.
    std::shared_ptr<KRT_Clip> clip = media->m_spClip;
    m_mediaList.emplace(std::move(clip), media.release());
}

void KRT_MediaEngine::ReleaseClip(std::shared_ptr<KRT_Clip> clip) {
    std::lock_guard<std::mutex> guard(m_listLock);
    ReleaseLocked(clip.get());
}

// The caller holds the list lock. Deleting a record waits for its threads, so that part is handed
// to a thread of its own and the caller does not block on it.
void KRT_MediaEngine::ReleaseLocked(KRT_Clip* clip) {
    for (auto it = m_mediaList.begin(); it != m_mediaList.end(); ++it) {
        if (it->first.get() != clip)
            continue;
        KRT_MediaStruct* media = it->second;
        // The entry goes first, so no lookup finds the record while it is being taken down.
        m_mediaList.erase(it);
        CloseEndedDeleteThreadsLocked();
        if (media == nullptr)
            return;
        // A load still running on the record can no longer start it again.
        media->EndWork();
        // Shared by the thread and its list entry, since the entry may move in memory when the
        // list grows or is swapped out.
        auto done = std::make_shared<std::atomic<bool>>(false);
        // The record's destructor joins its load, play and audio threads.
        m_deleteThreads.push_back({std::thread([media, done] {
                                       delete media;
                                       done->store(true);
                                   }),
                                   done});
        return;
    }
}

// Joins only the delete threads that have finished; the others stay listed for a later call or for
// Release.
void KRT_MediaEngine::CloseAllDeleteThreadHandles(bool) {
    std::lock_guard<std::mutex> guard(m_listLock);
    CloseEndedDeleteThreadsLocked();
}

void KRT_MediaEngine::CloseEndedDeleteThreadsLocked() {
    // An ended thread has deleted its record: the join does not wait.
    std::erase_if(m_deleteThreads, [](DeleteThread& worker) {
        if (!worker.done->load())
            return false;
        if (worker.thread.joinable())
            worker.thread.join();
        return true;
    });
}

// ---- lookups ----

KRT_MediaStruct* KRT_MediaEngine::FindLocked(const KRT_Clip* clip) const {
    if (clip == nullptr)
        return nullptr;
    for (const auto& [listed, media] : m_mediaList)
        if (listed.get() == clip)
            return media;
    return nullptr;
}

// The lock covers the lookup alone. The engine keeps ownership, so the pointer must not be used
// after the clip is released.
KRT_MediaStruct* KRT_MediaEngine::GetMediaStruct(const std::shared_ptr<KRT_Clip>& clip) const {
    std::lock_guard<std::mutex> guard(m_listLock);
    return FindLocked(clip.get());
}

// Turns a plain clip pointer into a shared one, taken from the list key. The pointer is only
// compared, so one that is not listed just gives null.
std::shared_ptr<KRT_Clip> KRT_MediaEngine::GetMediaClip(const KRT_Clip* clip) const {
    std::lock_guard<std::mutex> guard(m_listLock);
    for (const auto& [listed, media] : m_mediaList)
        if (listed.get() == clip)
            return listed;
    return nullptr;
}

float KRT_MediaEngine::GetCurrentMasterTime(const KRT_MediaStruct* media) const {
    return media != nullptr ? media->m_fMasterTime.load() : 0.0f;
}

// ---- commands ----

void KRT_MediaEngine::Cmd_Load(std::shared_ptr<KRT_Clip> clip, float inPoint, float outPoint) {
    std::lock_guard<std::mutex> guard(m_listLock);
    if (KRT_MediaStruct* media = FindLocked(clip.get()))
        Load(*media, clip->GetClipName(), inPoint, outPoint);
}

void KRT_MediaEngine::Cmd_Play(std::shared_ptr<KRT_Clip> clip) {
    std::lock_guard<std::mutex> guard(m_listLock);
    if (KRT_MediaStruct* media = FindLocked(clip.get()))
        Play(*media);
}

void KRT_MediaEngine::Cmd_Pause(std::shared_ptr<KRT_Clip> clip) {
    std::lock_guard<std::mutex> guard(m_listLock);
    if (KRT_MediaStruct* media = FindLocked(clip.get()))
        Pause(*media);
}

void KRT_MediaEngine::Cmd_Seek(std::shared_ptr<KRT_Clip> clip, int position) {
    std::lock_guard<std::mutex> guard(m_listLock);
    if (KRT_MediaStruct* media = FindLocked(clip.get()))
        Seek(*media, position, false);
}

// Seek leaves the record stopped, so the play that follows starts from the new position.
void KRT_MediaEngine::Cmd_PlayFromStart(std::shared_ptr<KRT_Clip> clip) {
    Cmd_Seek(clip, clip ? clip->GetClipInPosition() : 0);
    Cmd_Play(clip);
}

// Runs load, seek and play as separate commands. Each takes the list lock itself, and std::mutex
// cannot be locked twice by one thread, so the lock is let go between them.
void KRT_MediaEngine::Cmd_LoadAndPlay(std::shared_ptr<KRT_Clip> clip, const std::wstring& name,
                                      float inPoint, float outPoint) {
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        if (FindLocked(clip.get()) == nullptr)
            return;
        // An existing clip name wins, and it is the one Cmd_Load goes on to load.
        if (clip->GetClipName().empty())
            clip->SetClipName(name);
    }
    Cmd_Load(clip, inPoint, outPoint);
    // Each step looks the record up again: a release may take it out in between, and then
    // the seek and the play find nothing.
    bool waitForLoad = false;
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        const KRT_MediaStruct* media = FindLocked(clip.get());
        waitForLoad =
            media != nullptr && media->m_iLoadState.load() == KRT_MediaStruct::LOAD_NONE;
    }
    if (waitForLoad)
        KRTPlatform::KrtSleep(media_engine::kLoadWaitMicroseconds);
    // The in point counts in whole seconds here.
    Cmd_Seek(clip, static_cast<int>(inPoint) * 1000);
    // If the load is still running, this only notes the request to play on the record.
    Cmd_Play(clip);
}

void KRT_MediaEngine::Cmd_SetVolume(std::shared_ptr<KRT_Clip> clip, int level) {
    std::lock_guard<std::mutex> guard(m_listLock);
    const KRT_MediaStruct* media = FindLocked(clip.get());
    if (media == nullptr)
        return;
    const ALuint source = media->m_alNames.Source();
    // A source name can be gone by now, so OpenAL is asked before the gain is set.
    if (source == 0 || alIsSource(source) == AL_FALSE)
        return;
    const int clamped = std::clamp(level, media_engine::kSilentLevel, media_engine::kLoudestLevel);
    // Maps the level linearly to a gain: -10000 gives 0, -5000 gives 0.5, 0 gives 1 and 10000
    // gives 2.
    alSourcef(source, AL_GAIN, static_cast<float>(clamped / 10000.0 + 1.0));
    KRT_OpenALDevice::CheckError(L"alSourcef(AL_GAIN)");
}

// ---- queries ----

bool KRT_MediaEngine::Query_IsPause(std::shared_ptr<KRT_Clip> clip) {
    std::lock_guard<std::mutex> guard(m_listLock);
    const KRT_MediaStruct* media = FindLocked(clip.get());
    return media != nullptr && media->m_iPlayState.load() == KRT_MediaStruct::PLAY_PAUSED;
}

bool KRT_MediaEngine::Query_IsLoaded(std::shared_ptr<KRT_Clip> clip) {
    std::lock_guard<std::mutex> guard(m_listLock);
    const KRT_MediaStruct* media = FindLocked(clip.get());
    return media != nullptr && media->m_iLoadState.load() == KRT_MediaStruct::LOAD_LOADED;
}

bool KRT_MediaEngine::Query_IsPlaying(std::shared_ptr<KRT_Clip> clip) {
    std::lock_guard<std::mutex> guard(m_listLock);
    const KRT_MediaStruct* media = FindLocked(clip.get());
    return media != nullptr && media->m_iPlayState.load() == KRT_MediaStruct::PLAY_PLAYING;
}

// In the decoder's own unit; 0 stands for a clip that is not listed and -1 for a record without a
// decoder.
int64_t KRT_MediaEngine::GetDuration(std::shared_ptr<KRT_Clip> clip) const {
    std::lock_guard<std::mutex> guard(m_listLock);
    const KRT_MediaStruct* media = FindLocked(clip.get());
    return media != nullptr ? Duration(*media) : 0;
}

int64_t KRT_MediaEngine::Duration(const KRT_MediaStruct& media) const {
    if (media.m_pDecoder == nullptr)
        return -1;
    // Preset to 0, which is the answer if the query leaves the value untouched.
    int duration = 0;
    media.m_pDecoder->Query(KRT_IDecoderPlugin::QUERY_DURATION, &duration);
    return duration;
}

int64_t KRT_MediaEngine::GetCurrentPosition(std::shared_ptr<KRT_Clip> clip) const {
    std::lock_guard<std::mutex> guard(m_listLock);
    const KRT_MediaStruct* media = FindLocked(clip.get());
    if (media == nullptr)
        return 0;
    // The master time is in seconds and the result in milliseconds: 1.25 gives 1250.
    return static_cast<int64_t>(static_cast<double>(media->m_fMasterTime.load()) * 1000.0);
}

// ---- commands on a record ----

void KRT_MediaEngine::Load(KRT_MediaStruct& media, const std::wstring& name, float inPoint,
                           float outPoint) {
    // A clip already loaded under this name keeps its in and out points too. An empty loaded name
    // never counts as a match.
    const std::wstring loaded = media.GetLoadedName();
    if (!loaded.empty() && loaded == name)
        return;
    media.m_fInPoint = inPoint;
    media.m_fOutPoint = outPoint;
    // Testing and claiming in one atomic step lets only one of several simultaneous calls go on to
    // start a thread.
    if (media.m_iLoadState.exchange(KRT_MediaStruct::LOAD_LOADING) == KRT_MediaStruct::LOAD_LOADING)
        return;
    // The last load thread has ended its load; it may still be starting playback, so it is
    // joined outside the handle lock, which that start takes.
    std::thread previous;
    {
        std::lock_guard<std::mutex> guard(media.m_threadLock);
        if (media.m_bEnding)
            return;
        previous = std::move(media.m_loadThread);
    }
    if (previous.joinable())
        previous.join();
    // The lock was open during the join, so the record may have begun to end; no new thread may
    // start then. The old handle was moved out, which matters because assigning over a joinable
    // std::thread ends the program.
    std::lock_guard<std::mutex> guard(media.m_threadLock);
    if (media.m_bEnding)
        return;
    media.m_loadThread = std::thread(&KRT_MediaEngine::LoadMediaThread, this, &media, name);
}

// What happens depends on the play state: a stopped record gets a play thread, a paused one is
// resumed, and one already playing only has its end marks cleared.
void KRT_MediaEngine::Play(KRT_MediaStruct& media) {
    if (media.m_iLoadState.load() != KRT_MediaStruct::LOAD_LOADED) {
        // Nothing can be played yet, so the wish is kept on the record.
        media.m_bPlayRequested = true;
        return;
    }
    if (!media.m_pMediaBuffer)
        return;
    media.m_bVideoEnded = false;
    media.m_bAudioEnded = false;
    KRT_MediaBuffer& pool = *media.m_pMediaBuffer;
    switch (media.m_iPlayState.load()) {
    case KRT_MediaStruct::PLAY_STOPPED: {
        if (const ALuint source = media.m_alNames.Source(); source != 0)
            alSourceStop(source);
        std::lock_guard<std::mutex> guard(media.m_threadLock);
        // A load that started meanwhile ends the play thread before it makes the pool anew.
        if (media.m_bEnding || media.m_iLoadState.load() != KRT_MediaStruct::LOAD_LOADED)
            return;
        // An ended thread stays joinable until it is joined, and its handle must be empty before
        // it can take a new thread. One that is still active is kept, and no second one is
        // started.
        if (media.m_playThread.joinable() && !media.m_bPlayThreadActive.load())
            media.m_playThread.join();
        if (!media.m_playThread.joinable()) {
            // Raised before the thread starts; otherwise another Play could take the new thread
            // for an ended one and block in the join.
            media.m_bPlayThreadActive = true;
            media.m_playThread = std::thread(&KRT_MediaEngine::PlayMediaThread, this, &media);
        }
        break;
    }
    case KRT_MediaStruct::PLAY_PAUSED: {
        media.m_iPlayState = KRT_MediaStruct::PLAY_PLAYING;
        // Without audio the clock that Pause stopped has to run again.
        if (!pool.HasAudio())
            media.m_clock.Restart();
        unsigned char resumed = 0;
        if (media.m_pDecoder != nullptr)
            media.m_pDecoder->Query(KRT_IDecoderPlugin::QUERY_RESUME_FLAG, &resumed);
        // A zero answer means that the blocks decoded before the pause are not played on: both
        // kinds are flushed, the decoder is let go and a resync is asked for.
        if (resumed == 0) {
            // As for a seek: an audio block held back for the video is let go to the flush.
            media.m_bFlushing = true;
            {
                KRT_MediaPoolLock guard(pool);
                pool.FlushAudioBuffers();
                pool.FlushVideoBuffers();
            }
            media.m_bFlushing = false;
            if (media.m_pDecoder != nullptr)
                media.m_pDecoder->SetDecodePause(false, 0);
            media.m_bResync = true;
        }
        break;
    }
    default:
        break;
    }
    media.m_bVideoEnded = false;
    media.m_bAudioEnded = false;
}

// Pausing keeps the play thread and the pooled blocks, unlike a seek, which flushes them.
void KRT_MediaEngine::Pause(KRT_MediaStruct& media) {
    if (media.m_pMediaBuffer && !media.m_pMediaBuffer->HasAudio())
        media.m_clock.Stop();
    // Only a playing record becomes paused. A stopped one stays stopped, so the next Play still
    // goes through the start of a play thread.
    int playing = KRT_MediaStruct::PLAY_PLAYING;
    media.m_iPlayState.compare_exchange_strong(playing, KRT_MediaStruct::PLAY_PAUSED);
}

// Pass poolLocked as true when the caller already holds the pool lock, so it is neither taken
// twice nor let go here. On success the record is left stopped at the new position, and a later
// Play starts it.
void KRT_MediaEngine::Seek(KRT_MediaStruct& media, int position, bool poolLocked) {
    if (media.m_pDecoder != nullptr)
        media.m_pDecoder->SetDecodePause(true, 0);
    // Ends an audio block's wait for the video, which would otherwise keep that block locked
    // against the flush.
    media.m_bFlushing = true;
    const int64_t duration = Duration(media);
    // A looping clip wraps the position: 9500 in a clip of 4000 becomes 1500. A duration of 0 is
    // left out, as the remainder would divide by zero.
    if (media.m_spClip && media.m_spClip->GetLoop()) {
        if (duration != 0)
            position = static_cast<int>(int64_t{position} % duration);
    } else if (position > duration) {
        return;
    }
    media.m_iPlayState = KRT_MediaStruct::PLAY_STOPPED;
    if (const ALuint source = media.m_alNames.Source(); source != 0)
        alSourceStop(source);
    media.m_clock.Stop();
    if (media.m_pMediaBuffer) {
        KRT_MediaBuffer& pool = *media.m_pMediaBuffer;
        if (!poolLocked)
            pool.Lock();
        // Blocks decoded for the old position must go before the decoder is let run again, or they
        // would mix with the new ones.
        pool.FlushAudioBuffers();
        pool.FlushVideoBuffers();
        if (!poolLocked)
            pool.Unlock();
    }
    media.m_bFlushing = false;
    if (media.m_pDecoder != nullptr)
        media.m_pDecoder->SetDecodePause(false, 0);
    // The same position is kept twice, in seconds as the master time and in milliseconds as the
    // start position: 2500 is stored as 2.5 and 2500.
    media.m_fMasterTime = static_cast<float>(position) / 1000.0f;
    media.m_iStartPosition = position;
}

// Passes the status on under the clip's name; before Init has set an engine, or without a clip, it
// is dropped.
void KRT_MediaEngine::PostVideoStatus(const std::shared_ptr<KRT_Clip>& clip,
                                      const std::wstring& status) const {
    if (m_pEngine != nullptr && clip)
        m_pEngine->PostVideoStatus(clip, clip->GetClipName(), status);
}
