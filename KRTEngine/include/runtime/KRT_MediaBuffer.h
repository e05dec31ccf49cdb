#pragma once
// The buffer pool of a media record, sized from the stream formats the decoder reports.
// Each stream is a ring that the decoder walks from where it last found a free buffer.
#include "KRT_Lock.h"
#include "runtime/KRT_AudioBufferInfo.h"
#include "runtime/KRT_IMediaBuffer.h"
#include "runtime/KRT_VideoBufferInfo.h"

#include <atomic>
#include <memory>
#include <vector>

class KRT_Buffer;

class KRT_MediaBuffer : public KRT_IMediaBuffer {
public:
    // Sizes used when the format leaves them 0.
    static constexpr int DEFAULT_VIDEO_BUFFER_SIZE = 0xC000;
    static constexpr int DEFAULT_AUDIO_BUFFER_SIZE = 288000;
    static constexpr int DEFAULT_BUFFER_COUNT = 20;
    // Buffers per stream at most, whatever count a decoder asks for.
    static constexpr int MAX_BUFFER_COUNT = 1024;

    KRT_MediaBuffer();
    ~KRT_MediaBuffer() override;
    KRT_MediaBuffer(const KRT_MediaBuffer&) = delete;
    KRT_MediaBuffer& operator=(const KRT_MediaBuffer&) = delete;

    int GetVideoBufferCount() const override { return m_iVideoCount; }
    int GetVideoBufferCount(KRT_EBufferState state) const override;
    int GetVideoBuffer(int index, KRT_IBuffer*& buffer) const override;
    int GetFreeVideoBuffer(KRT_IBuffer*& buffer, bool force) override;
    int GetAudioBufferCount() const override { return m_iAudioCount; }
    int GetAudioBufferCount(KRT_EBufferState state) const override;
    int GetAudioBuffer(int index, KRT_IBuffer*& buffer) const override;
    int GetFreeAudioBuffer(KRT_IBuffer*& buffer, bool force) override;
    int FlushAudioBuffers() override;
    int FlushVideoBuffers() override;
    bool IsReady() const override { return m_bReady; }
    bool Lock() override { return m_lock.Lock(); }
    bool Unlock() override { return m_lock.Unlock(); }

    KRT_VideoBufferInfo& GetVideoBufferInfo() { return m_videoInfo; }
    const KRT_VideoBufferInfo& GetVideoBufferInfo() const { return m_videoInfo; }
    KRT_AudioBufferInfo& GetAudioBufferInfo() { return m_audioInfo; }
    const KRT_AudioBufferInfo& GetAudioBufferInfo() const { return m_audioInfo; }
    // Copy the format under the pool lock (the renderer reads it under that lock): the
    // caller must not hold it.
    void SetVideoBufferInfo(const KRT_IVideoBufferInfo* info);
    void SetAudioBufferInfo(const KRT_IAudioBufferInfo* info);

    // Makes both rings anew from the formats; 0, or -1 (nothing allocated, not ready)
    // when the memory cannot be had.
    int AllocateBuffer();
    // Frees every buffer; the counts and the ready flag keep their values. 1.
    int DeallocateBuffer();

    bool HasAudio() const { return m_bHasAudio; }
    void SetHasAudio(bool hasAudio) { m_bHasAudio = hasAudio; }
    bool HasVideo() const { return m_bHasVideo; }
    void SetHasVideo(bool hasVideo) { m_bHasVideo = hasVideo; }

private:
    using Ring = std::vector<std::unique_ptr<KRT_Buffer>>;

    static int CountByState(const Ring& ring, int count, KRT_EBufferState state);
    static KRT_IBuffer* At(const Ring& ring, int count, int index);
    static int FindFree(const Ring& ring, int count, int& cursor, KRT_IBuffer*& buffer, bool force);
    static void Flush(const Ring& ring, int count);
    static void Fill(Ring& ring, int size, int count);

    KRT_VideoBufferInfo m_videoInfo;
    KRT_AudioBufferInfo m_audioInfo;
    KRT_Lock m_lock;
    Ring m_videoBuffers;
    Ring m_audioBuffers;
    int m_iVideoCount = 0;
    int m_iVideoCursor = 0;
    int m_iAudioCount = 0;
    int m_iAudioCursor = 0;
    // Read by the media engine's threads and the renderer beside the load that sets them.
    std::atomic<bool> m_bReady{false};
    std::atomic<bool> m_bHasAudio{false};
    std::atomic<bool> m_bHasVideo{false};
};
