#pragma once
// The media record of one clip: the clip, its decoder and buffer pool, the image the
// renderer copies the due video frame into, the audio output names and the playback
// state that the media engine's commands and worker threads share with the renderer.
#include "KRTCacheFile.h"
#include "KRT_Lock.h"
#include "media/KRT_ALNames.h"
#include "runtime/KRT_MediaBuffer.h"
#include "runtime/Timer2.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class KRT_Clip;
class KRT_IDecoderPlugin;
class KRT_Image;

struct KRT_MediaStruct {
    enum PLAY_STATE : int { PLAY_STOPPED = 0, PLAY_PAUSED = 1, PLAY_PLAYING = 2 };
    enum LOAD_STATE : int { LOAD_NONE = 0, LOAD_LOADING = 1, LOAD_LOADED = 2, LOAD_FAILED = 3 };

    // The record owns the pool; the decoder is not owned, only closed with the record.
    KRT_MediaStruct(std::unique_ptr<KRT_MediaBuffer> mediaBuffer, KRT_IDecoderPlugin* decoder,
                    std::shared_ptr<KRT_Clip> clip, std::shared_ptr<KRT_Image> image,
                    bool textureFlag, bool sceneVideo);
    // Stops and joins the worker threads, closes the decoder, frees the pool and deletes
    // the OpenAL source and buffers.
    ~KRT_MediaStruct();
    KRT_MediaStruct(const KRT_MediaStruct&) = delete;
    KRT_MediaStruct& operator=(const KRT_MediaStruct&) = delete;

    // Set when the clip's buffers are prepared.
    bool IsLoaded() const { return m_iLoadState.load() == LOAD_LOADED; }
    // Ends the record's work for good, as its release does: running is cleared, and from
    // now on no thread starts and running is never set again, so every wait of its
    // threads ends.
    void EndWork();

    Timer2 m_clock;
    std::shared_ptr<KRT_Clip> m_spClip;
    std::unique_ptr<KRT_MediaBuffer> m_pMediaBuffer;
    KRT_IDecoderPlugin* m_pDecoder = nullptr;
    // May be empty.
    std::shared_ptr<KRT_Image> m_spImage;
    // Audio output: the source and its five buffers after a load.
    KRT_ALNames m_alNames;
    std::atomic<int> m_iPlayState{PLAY_STOPPED};
    // The worker threads. Their handles change under m_threadLock: the commands, the load
    // thread and an end of media start and join them from different threads. Once ending
    // is set no thread starts; running is only set under the lock, while ending is clear.
    std::thread m_audioThread;
    std::thread m_playThread;
    std::thread m_loadThread;
    std::mutex m_threadLock;
    bool m_bEnding = false;
    // Set while the play thread runs its body.
    std::atomic<bool> m_bPlayThreadActive{false};
    // Seconds: the clip's current time, and the time of the audio block now playing.
    std::atomic<float> m_fMasterTime{0.0f};
    std::atomic<float> m_fAudioClock{0.0f};
    // Seconds, set by a load (also while the load thread reads them).
    std::atomic<float> m_fInPoint{-1.0f};
    std::atomic<float> m_fOutPoint{-1.0f};
    // Seconds: the presentation time of the frame the renderer last copied.
    float m_fLastFrameTime = -0.001f;
    // Milliseconds.
    std::atomic<int> m_iStartPosition{0};
    std::atomic<int> m_iLoadState{LOAD_NONE};
    // The clip name the record was last loaded with; written by the load thread.
    std::wstring GetLoadedName() const {
        KRT_LockGuard guard(m_nameLock);
        return m_wsName;
    }
    void SetLoadedName(const std::wstring& name) {
        KRT_LockGuard guard(m_nameLock);
        m_wsName = name;
    }
    // Audio output buffer name to presentation time in seconds.
    std::map<uint32_t, float> m_bufferTimes;
    // The local clip file the decoder reads, held open from its load to the next one (or the
    // record's end), so that the decoder reaches the very file that was judged; written by
    // the load thread only.
    KRTCacheFile::Descriptor m_clipFile;
    // The kind of texture the renderer asks the device for: 2 for 4-byte BGRA frames, 3 for
    // YUV 4:2:0 frames; set by the load from the stream format.
    std::atomic<int> m_iTextureParameter{0};
    std::atomic<bool> m_bRunning{false};
    // Handed to the device with the video texture (its mipmap switch).
    bool m_bTextureFlag = false;
    // The renderer's per-scene pass updates only records with this switch.
    bool m_bSceneVideo = false;
    // Set until the renderer has made the video texture: a new stream size needs a new one.
    bool m_bTexturePending = true;
    // The stream size and video format the video texture was made for. The YUV path sizes
    // its luminance texture and frame buffer from the stream size, so a stream that changes
    // either needs a new texture even when the texture's sides would still hold it.
    struct VideoTextureSource {
        int width = 0;
        int height = 0;
        int format = 0;
        bool operator==(const VideoTextureSource&) const = default;
    };
    VideoTextureSource m_textureMadeFor;
    std::atomic<bool> m_bVideoEnded{false};
    std::atomic<bool> m_bAudioEnded{false};
    std::atomic<bool> m_bFlushing{false};
    // A play command arrived while the load still ran.
    std::atomic<bool> m_bPlayRequested{false};
    // The next due video frame sets the master time.
    std::atomic<bool> m_bResync{false};

    // The clip's own volume as the engine last set it from the input's audio level. The
    // update pass attenuates every scene's use of the input from here, never from the
    // clip's current volume, which that pass itself overwrites each frame: otherwise the
    // attenuation would compound from frame to frame.
    int m_iBaseVolume = 0;
    // Why the renderer last refused a frame of this record (0: it took the last one), so
    // that a stream that keeps sending bad frames is logged once, not at every frame.
    int m_iFrameRefusal = 0;

private:
    // EndWork with m_threadLock held.
    void EndWorkLocked();

    mutable KRT_Lock m_nameLock;
    std::wstring m_wsName;
};
