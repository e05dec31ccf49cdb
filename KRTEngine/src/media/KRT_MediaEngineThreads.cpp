// A media record's playback pipeline: the load thread that opens the decoder and makes the
// pool and the OpenAL names, the play thread that starts decoding and waits for pre-roll,
// the audio thread that runs the record's audio queue and keeps the clock, the
// frame selection the renderer asks for, and the end of media.
#include "media/KRT_MediaEngine.h"

#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTPlatform.h"
#include "anim/KRT_Clip.h"
#include "import/KRT_LocalSourceFolders.h"
#include "media/KRT_AudioQueue.h"
#include "media/KRT_MediaPoolLock.h"
#include "runtime/KRT_IBuffer.h"
#include "runtime/KRT_IDecoderPlugin.h"
#include "runtime/KRT_MediaStruct.h"

#include <AL/al.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace media_threads {

constexpr int kALBufferCount = 5;
// Poll periods of the play and audio threads.
constexpr unsigned kPreRollPollMicroseconds = 1000;
constexpr unsigned kAudioPassMicroseconds = 10000;
// Pre-roll ends when more than this many buffers of a stream are filled.
constexpr int kPreRollBuffers = 2;
// The decoder-mode setting that asks the decoder for its flag 4.
constexpr int kDecodingModeWithFlag = 3;
constexpr int kDecoderFlag = 4;

bool EndOfStream(KRT_IDecoderPlugin* decoder) {
    unsigned char end = 0;
    if (decoder != nullptr)
        decoder->Query(KRT_IDecoderPlugin::QUERY_END_OF_STREAM, &end);
    return end != 0;
}

int DecoderState(KRT_IDecoderPlugin* decoder) {
    int state = 0;
    if (decoder != nullptr)
        decoder->Query(KRT_IDecoderPlugin::QUERY_DECODER_STATE, &state);
    return state;
}

bool PtsOrder(const KRT_IBuffer* a, const KRT_IBuffer* b) {
    return a->GetPts() < b->GetPts();
}

// The buffers of one stream whose state is filled, earliest first.
template <typename Get> std::vector<KRT_IBuffer*> Filled(int count, Get get) {
    std::vector<KRT_IBuffer*> filled;
    for (int i = 0; i < count; ++i) {
        KRT_IBuffer* buffer = nullptr;
        if (get(i, buffer) == 0 && buffer != nullptr &&
            buffer->GetBufferState() == KRT_BUFFER_FILLED)
            filled.push_back(buffer);
    }
    std::stable_sort(filled.begin(), filled.end(), PtsOrder);
    return filled;
}

// The texture kind the device makes for a stream format, or 0 for a format it cannot show.
int TextureKind(int videoFormat) {
    static const std::map<int, int> kinds = {
        {KRT_VIDEO_FORMAT_BGRA, 2},
        {KRT_VIDEO_FORMAT_YUV420, 3},
    };
    const auto found = kinds.find(videoFormat);
    return found == kinds.end() ? 0 : found->second;
}

void Log(const wchar_t* format, const std::wstring& name, int value) {
    if (KRTError* error = KRTError::getSingletonPtr())
        error->SubmitLog(1, L"MediaEngine", format, name.c_str(), value);
}

} // namespace media_threads

// ---- load ----

void KRT_MediaEngine::StopWorkers(KRT_MediaStruct& media) {
    media.m_bRunning = false;
    // Stopped: the next play starts a play thread for the new stream.
    media.m_iPlayState = KRT_MediaStruct::PLAY_STOPPED;
    std::thread audio;
    std::thread play;
    {
        std::lock_guard<std::mutex> guard(media.m_threadLock);
        audio = std::move(media.m_audioThread);
        play = std::move(media.m_playThread);
    }
    if (audio.joinable())
        audio.join();
    if (play.joinable())
        play.join();
    media.m_bPlayThreadActive = false;
    media.m_alNames.Release();
    media.m_bufferTimes.clear();
}

void KRT_MediaEngine::LoadMediaThread(KRT_MediaStruct* record, std::wstring name) {
    using namespace media_threads;
    KRT_MediaStruct& media = *record;
    KRT_IDecoderPlugin* decoder = media.m_pDecoder;
    if (decoder == nullptr || !media.m_pMediaBuffer) {
        media.m_iLoadState = KRT_MediaStruct::LOAD_FAILED;
        return;
    }
    KRT_MediaBuffer& pool = *media.m_pMediaBuffer;

    std::wstring path;
    const bool local = KRTPlatform::ResolvePath(name, path) == KRTPlatform::RESOLVED_LOCAL_FILE;
    if (!local)
        path = name;
    const KRTConfig* config = KRTConfig::getSingletonPtr();
    const int decodingMode =
        config != nullptr ? config->m_iMediaDecodingMode : KRTConfig::kDefaultMediaDecodingMode;
    const int flags = decodingMode == kDecodingModeWithFlag ? kDecoderFlag : 0;
    const float inPoint = media.m_fInPoint.load();
    const float outPoint = media.m_fOutPoint.load();

    // The threads of an earlier load still read the pool and the OpenAL names: they end
    // before the decoder is reopened and the pool is made anew.
    StopWorkers(media);
    decoder->CloseStream();
    media.m_clipFile.Reset();
    if (local) {
        // A clip file (a download, an archive) is opened and judged as every local source
        // is, once: the decoder is handed the open file by its descriptor's name, so a link
        // put under the clip's name later changes nothing it reads.
        std::optional<KRT_LocalSourceFolders::Opened> opened = KRT_LocalSourceFolders::Open(path);
        if (!opened) {
            if (KRTError* error = KRTError::getSingletonPtr())
                error->SubmitLog(1, L"MediaEngine",
                                 L"Clip file \"%s\" refused: no regular file inside the cache, "
                                 L"bundle or allowed folders.",
                                 name.c_str());
            media.m_iLoadState = KRT_MediaStruct::LOAD_FAILED;
            return;
        }
        media.m_clipFile = std::move(opened->file);
        path = L"/proc/self/fd/" + std::to_wstring(media.m_clipFile.Get());
    }
    if (decoder->OpenStream(path, static_cast<int>(inPoint * 1000.0f),
                            static_cast<int>(outPoint * 1000.0f), 1, 0, 1, flags) == 0) {
        media.m_iLoadState = KRT_MediaStruct::LOAD_FAILED;
        return;
    }

    KRT_VideoBufferInfo video;
    KRT_AudioBufferInfo audio;
    const bool hasVideo = decoder->GetVideoStreamInfo(&video) == 1;
    const bool hasAudio = decoder->GetAudioStreamInfo(&audio) == 1;
    if (hasVideo && TextureKind(video.GetVideoFormat()) == 0) {
        Log(L"Video format of \"%s\" refused: %d is neither BGRA (4) nor YUV 4:2:0 (5).", name,
            video.GetVideoFormat());
        decoder->CloseStream();
        media.m_iLoadState = KRT_MediaStruct::LOAD_FAILED;
        return;
    }
    media.m_iTextureParameter = hasVideo ? TextureKind(video.GetVideoFormat()) : 0;
    pool.SetHasVideo(hasVideo);
    pool.SetHasAudio(hasAudio);
    pool.SetVideoBufferInfo(&video);
    pool.SetAudioBufferInfo(&audio);
    int allocated = 0;
    {
        KRT_MediaPoolLock guard(pool);
        allocated = pool.AllocateBuffer();
    }
    if (allocated != 0) {
        Log(L"No memory for the buffers of \"%s\" (%d).", name, allocated);
        decoder->CloseStream();
        media.m_iLoadState = KRT_MediaStruct::LOAD_FAILED;
        return;
    }
    decoder->SetMediaBuffer(&pool);

    media.m_alNames.Generate(kALBufferCount);
    media.m_iStartPosition = inPoint > 0.0f ? static_cast<int>(inPoint * 1000.0f) : 0;
    {
        std::lock_guard<std::mutex> guard(media.m_threadLock);
        // Released meanwhile: the record stays stopped until its deletion.
        if (media.m_bEnding)
            return;
        media.m_bRunning = true;
        if (hasAudio && !media.m_audioThread.joinable())
            media.m_audioThread = std::thread(&KRT_MediaEngine::OALThread, this, &media);
    }
    media.SetLoadedName(name);
    media.m_iLoadState = KRT_MediaStruct::LOAD_LOADED;
    const bool autoPlay = media.m_spClip && media.m_spClip->GetAutoPlay();
    if (media.m_bPlayRequested.exchange(false) || autoPlay)
        Play(media);
}

// ---- play ----

void KRT_MediaEngine::PlayMediaThread(KRT_MediaStruct* record) {
    using namespace media_threads;
    KRT_MediaStruct& media = *record;
    KRT_MediaBuffer& pool = *media.m_pMediaBuffer;
    KRT_IDecoderPlugin* decoder = media.m_pDecoder;

    media.m_bFlushing = true;
    {
        KRT_MediaPoolLock guard(pool);
        pool.FlushAudioBuffers();
        pool.FlushVideoBuffers();
    }
    media.m_bFlushing = false;
    if (decoder == nullptr) {
        media.m_bPlayThreadActive = false;
        return;
    }
    decoder->SetDecodePause(false, 0);
    if (decoder->StartDecoding(media.m_iStartPosition.load()) == 0) {
        media.m_bPlayThreadActive = false;
        return;
    }
    while (media.m_bRunning.load()) {
        KRTPlatform::KrtSleep(kPreRollPollMicroseconds);
        const bool end = EndOfStream(decoder);
        if (pool.GetVideoBufferCount(KRT_BUFFER_FILLED) > kPreRollBuffers || !pool.HasVideo() ||
            pool.GetAudioBufferCount(KRT_BUFFER_FILLED) > kPreRollBuffers || !pool.HasAudio() ||
            end)
            break;
    }
    media.m_iPlayState = KRT_MediaStruct::PLAY_PLAYING;
    media.m_fMasterTime = static_cast<float>(media.m_iStartPosition.load()) / 1000.0f;
    if (!pool.HasAudio())
        media.m_clock.Restart();
    media.m_bPlayThreadActive = false;
}

// ---- audio ----

void KRT_MediaEngine::OALThread(KRT_MediaStruct* record) {
    using namespace media_threads;
    KRT_MediaStruct& media = *record;
    KRT_IDecoderPlugin* decoder = media.m_pDecoder;
    const ALuint source = media.m_alNames.Source();
    KRT_AudioQueue queue(media);

    while (media.m_bRunning.load()) {
        KRTPlatform::KrtSleep(kAudioPassMicroseconds);
        if (media.m_iPlayState.load() == KRT_MediaStruct::PLAY_PLAYING) {
            if (!queue.Pass())
                return;
            // Ended once the blocks the decoder left have been played too.
            if (!media.m_bAudioEnded.load() && queue.Drained() && EndOfStream(decoder)) {
                media.m_bAudioEnded = true;
                EndMedia(media, false);
            }
        }

        switch (media.m_iPlayState.load()) {
        case KRT_MediaStruct::PLAY_PAUSED:
            if (source != 0)
                alSourcePause(source);
            media.m_clock.Stop();
            break;
        case KRT_MediaStruct::PLAY_PLAYING: {
            ALint state = 0;
            ALint queued = 0;
            if (source != 0) {
                alGetSourcei(source, AL_SOURCE_STATE, &state);
                alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
                queue.CheckError(L"alGetSourcei(AL_SOURCE_STATE)");
            }
            if (state != AL_PLAYING && queued != 0) {
                alSourcePlay(source);
                queue.CheckError(L"alSourcePlay");
                media.m_clock.Restart();
            }
            break;
        }
        case KRT_MediaStruct::PLAY_STOPPED:
            if (source != 0)
                alSourceStop(source);
            media.m_clock.Stop();
            break;
        default:
            break;
        }
    }
}

// ---- frame selection ----

KRT_IBuffer* KRT_MediaEngine::GetCurrentVideoFrameBuffer(KRT_MediaStruct* record) const {
    using namespace media_threads;
    if (record == nullptr || !record->m_pMediaBuffer)
        return nullptr;
    KRT_MediaStruct& media = *record;
    KRT_MediaBuffer& pool = *media.m_pMediaBuffer;
    KRT_IDecoderPlugin* decoder = media.m_pDecoder;
    const std::shared_ptr<KRT_Clip>& clip = media.m_spClip;

    if (decoder != nullptr && clip) {
        if (EndOfStream(decoder)) {
            if (clip->GetLastVideoStatus() != KRT_Clip::VIDEO_STATUS_END_OF_MEDIA) {
                clip->SetLastVideoStatus(KRT_Clip::VIDEO_STATUS_END_OF_MEDIA);
                PostVideoStatus(clip, L"END_OF_MEDIA");
            }
        } else if (DecoderState(decoder) == KRT_IDecoderPlugin::DECODER_BUFFERING) {
            if (clip->GetLastVideoStatus() != KRT_Clip::VIDEO_STATUS_START_BUFFERING) {
                clip->SetLastVideoStatus(KRT_Clip::VIDEO_STATUS_START_BUFFERING);
                PostVideoStatus(clip, L"START_BUFFERING");
            }
            media.m_clock.Stop();
            return nullptr;
        } else if (clip->GetLastVideoStatus() != KRT_Clip::VIDEO_STATUS_STOP_BUFFERING) {
            clip->SetLastVideoStatus(KRT_Clip::VIDEO_STATUS_STOP_BUFFERING);
            PostVideoStatus(clip, L"STOP_BUFFERING");
        }
    }

    if (!pool.IsReady() || media.m_iPlayState.load() != KRT_MediaStruct::PLAY_PLAYING ||
        !media.m_bRunning.load()) {
        media.m_clock.Stop();
        return nullptr;
    }

    media.m_clock.Stop();
    media.m_fMasterTime =
        media.m_fMasterTime.load() + static_cast<float>(media.m_clock.GetElapsed());
    media.m_clock.Restart();

    const std::vector<KRT_IBuffer*> filled =
        Filled(pool.GetVideoBufferCount(),
               [&pool](int i, KRT_IBuffer*& b) { return pool.GetVideoBuffer(i, b); });

    // The decoder reaches its end a pool ahead of playback: the video has ended once the
    // frames it left have been shown too.
    if (!media.m_bVideoEnded.load() && filled.empty() && EndOfStream(decoder)) {
        media.m_bVideoEnded = true;
        // A restarted clip has flushed the frames collected above: none of them is shown.
        if (const_cast<KRT_MediaEngine*>(this)->EndMedia(media, true))
            return nullptr;
    }

    KRT_IBuffer* chosen = nullptr;
    for (KRT_IBuffer* buffer : filled) {
        const float due = static_cast<float>(static_cast<double>(buffer->GetPts()) / 1000.0);
        if (media.m_fMasterTime.load() >= due) {
            if (chosen != nullptr)
                chosen->SetBufferState(KRT_BUFFER_FREE);
            chosen = buffer;
            continue;
        }
        if (media.m_bResync.exchange(false))
            media.m_fMasterTime = due;
        break;
    }
    return chosen;
}

// ---- end of media ----

void KRT_MediaEngine::OnEndMedia(KRT_MediaStruct* media) {
    if (media != nullptr)
        EndMedia(*media, false);
}

bool KRT_MediaEngine::EndMedia(KRT_MediaStruct& media, bool poolLocked) {
    const KRT_MediaBuffer* pool = media.m_pMediaBuffer.get();
    const bool videoEnded = media.m_bVideoEnded.load() || (pool != nullptr && !pool->HasVideo());
    const bool audioEnded = media.m_bAudioEnded.load() || (pool != nullptr && !pool->HasAudio());
    if (!videoEnded || !audioEnded)
        return false;
    if (!media.m_spClip || !media.m_spClip->GetLoop())
        return false;
    // The frame selection runs under the pool lock, which the seek's flush would take again.
    Seek(media, 0, poolLocked);
    Play(media);
    return true;
}
