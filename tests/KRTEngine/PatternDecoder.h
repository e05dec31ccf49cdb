#pragma once
// Test doubles of the media pipeline: a decoder plug-in that fills a pool's free buffers
// with frames and audio blocks made from a pattern (by hand, or on a thread of its own as a
// real decoder does), a media engine that lets a test insert records and keeps the video
// statuses it posts, and a clock that a test moves by hand.
#include "KRTTimeSource.h"
#include "anim/KRT_Clip.h"
#include "media/KRT_MediaEngine.h"
#include "runtime/KRT_IAudioBufferInfo.h"
#include "runtime/KRT_IBuffer.h"
#include "runtime/KRT_IDecoderPlugin.h"
#include "runtime/KRT_IMediaBuffer.h"
#include "runtime/KRT_IVideoBufferInfo.h"
#include "runtime/KRT_MediaStruct.h"

#include <AL/al.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quelm::test {

// The byte a pattern frame or block of presentation time pts is filled with.
inline uint8_t PatternByte(int64_t pts) {
    return static_cast<uint8_t>((pts / 10) * 7 + 1);
}

struct PatternStream {
    bool video = true;
    bool audio = false;
    int videoFormat = KRT_VIDEO_FORMAT_BGRA;
    int width = 4;
    int height = 4;
    int videoBuffers = 8;
    int frameMs = 40;
    // Mono 16-bit audio at 8000 Hz: 10 ms blocks of 160 bytes.
    int audioBuffers = 8;
    int blockMs = 10;
    int durationMs = 10000;
};

class PatternDecoder : public KRT_IDecoderPlugin {
public:
    explicit PatternDecoder(PatternStream stream = {}, bool threaded = false)
        : m_stream(stream), m_bThreaded(threaded) {}
    ~PatternDecoder() override { StopThread(); }

    int OpenStream(const std::wstring& path, int in, int out, int, int, int, int flags) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_opened.push_back({path, in, out, flags});
        return m_bOpens ? 1 : 0;
    }
    void CloseStream() override {
        StopThread();
        ++m_iCloses;
    }
    int GetVideoStreamInfo(KRT_IVideoBufferInfo* info) override {
        info->SetVideoFormat(static_cast<KRT_EVideoFormat>(m_stream.videoFormat));
        info->SetVideoWidth(m_stream.width);
        info->SetVideoHeight(m_stream.height);
        info->SetBufferSize(m_stream.width * m_stream.height * 4);
        info->SetPrefferredBufferCount(m_stream.videoBuffers);
        return m_stream.video ? 1 : 0;
    }
    int GetAudioStreamInfo(KRT_IAudioBufferInfo* info) override {
        info->SetAudioFormat(static_cast<KRT_IAudioBufferInfo::KRT_EAudioFormat>(AL_FORMAT_MONO16));
        info->SetFrequency(8000);
        info->SetChannels(1);
        info->SetBitsPerSample(16);
        info->SetBufferSize(BlockBytes());
        info->SetPrefferredBufferCount(m_stream.audioBuffers);
        return m_stream.audio ? 1 : 0;
    }
    void SetMediaBuffer(KRT_IMediaBuffer* pool) override { m_pPool = pool; }
    int StartDecoding(int position) override {
        StopThread();
        m_starts.push_back(position);
        m_iNextVideo = position;
        m_iNextAudio = position;
        m_bEnd = false;
        if (m_bThreaded) {
            m_bStop = false;
            m_thread = std::thread([this] { Run(); });
        }
        return 1;
    }
    void SetDecodePause(bool pause, int) override {
        m_bPaused = pause;
        if (!pause)
            ++m_iResumes;
    }
    int Query(int what, void* result) override {
        switch (what) {
        case QUERY_RESUME_FLAG:
            *static_cast<unsigned char*>(result) = m_uiResumeFlag;
            return 1;
        case QUERY_DURATION:
            *static_cast<int*>(result) = m_stream.durationMs;
            return 1;
        case QUERY_END_OF_STREAM:
            *static_cast<unsigned char*>(result) = m_bEnd ? 1 : 0;
            return 1;
        case QUERY_DECODER_STATE:
            *static_cast<int*>(result) = m_iState;
            return 1;
        default:
            return 0;
        }
    }
    std::wstring Command(const std::wstring&) override { return {}; }

    // Fills the next free video buffer with the frame of pts; false when none is free.
    bool DeliverVideo(int64_t pts) {
        KRT_IBuffer* frame = nullptr;
        if (m_pPool == nullptr || m_pPool->GetFreeVideoBuffer(frame, false) != 1)
            return false;
        const int bytes = m_stream.width * m_stream.height * 4;
        std::memset(frame->GetBuffer(), PatternByte(pts), static_cast<size_t>(bytes));
        frame->SetBufferSize(bytes);
        frame->SetPts(pts);
        frame->SetBufferState(KRT_BUFFER_FILLED);
        return true;
    }
    bool DeliverAudio(int64_t pts) {
        KRT_IBuffer* block = nullptr;
        if (m_pPool == nullptr || m_pPool->GetFreeAudioBuffer(block, false) != 1)
            return false;
        std::memset(block->GetBuffer(), PatternByte(pts), static_cast<size_t>(BlockBytes()));
        block->SetBufferSize(BlockBytes());
        block->SetPts(pts);
        block->SetBufferState(KRT_BUFFER_FILLED);
        return true;
    }
    int BlockBytes() const { return 8000 * 2 * m_stream.blockMs / 1000; }

    struct Open {
        std::wstring path;
        int in;
        int out;
        int flags;
    };
    std::vector<Open> Opened() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_opened;
    }

    PatternStream m_stream;
    std::atomic<bool> m_bOpens{true};
    std::atomic<bool> m_bEnd{false};
    std::atomic<int> m_iState{0};
    std::atomic<unsigned char> m_uiResumeFlag{0};
    std::atomic<bool> m_bPaused{false};
    std::atomic<int> m_iResumes{0};
    std::atomic<int> m_iCloses{0};
    std::vector<int> m_starts; // written by the play thread, read after it is joined

private:
    void StopThread() {
        m_bStop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Delivers the stream in order until its end, pausing when no buffer is free.
    void Run() {
        while (!m_bStop) {
            bool delivered = false;
            if (!m_bPaused) {
                if (m_stream.video && m_iNextVideo < m_stream.durationMs &&
                    DeliverVideo(m_iNextVideo)) {
                    m_iNextVideo += m_stream.frameMs;
                    delivered = true;
                }
                if (m_stream.audio && m_iNextAudio < m_stream.durationMs &&
                    DeliverAudio(m_iNextAudio)) {
                    m_iNextAudio += m_stream.blockMs;
                    delivered = true;
                }
                if ((!m_stream.video || m_iNextVideo >= m_stream.durationMs) &&
                    (!m_stream.audio || m_iNextAudio >= m_stream.durationMs))
                    m_bEnd = true;
            }
            if (!delivered)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    bool m_bThreaded;
    KRT_IMediaBuffer* m_pPool = nullptr;
    std::mutex m_lock;
    std::vector<Open> m_opened;
    std::thread m_thread;
    std::atomic<bool> m_bStop{true};
    int64_t m_iNextVideo = 0;
    int64_t m_iNextAudio = 0;
};

// A media engine whose records a test inserts; it keeps the video statuses it posts.
class TestMediaEngine : public KRT_MediaEngine {
public:
    TestMediaEngine() = default;

    // Registers a record for clip, decoding through decoder.
    KRT_MediaStruct& Insert(const std::shared_ptr<KRT_Clip>& clip, KRT_IDecoderPlugin* decoder,
                            const std::shared_ptr<KRT_Image>& image = nullptr) {
        auto media = std::make_unique<KRT_MediaStruct>(std::make_unique<KRT_MediaBuffer>(), decoder,
                                                       clip, image, false, false);
        KRT_MediaStruct& record = *media;
        InsertMediaStruct(std::move(media));
        return record;
    }

    // Seeks that came through the interface, as Cmd_LoadAndPlay and Cmd_PlayFromStart make
    // them; on the caller's thread.
    void Cmd_Seek(std::shared_ptr<KRT_Clip> clip, int position) override {
        m_seeks.push_back(position);
        KRT_MediaEngine::Cmd_Seek(std::move(clip), position);
    }
    std::vector<int> m_seeks;

    std::vector<std::wstring> TakeStatuses() {
        std::lock_guard<std::mutex> guard(m_statusLock);
        return std::exchange(m_statuses, {});
    }

protected:
    void PostVideoStatus(const std::shared_ptr<KRT_Clip>&,
                         const std::wstring& status) const override {
        std::lock_guard<std::mutex> guard(m_statusLock);
        m_statuses.push_back(status);
    }

private:
    mutable std::mutex m_statusLock;
    mutable std::vector<std::wstring> m_statuses;
};

// A media engine that, unlike the system's, registers what AddClip is given: each clip gets
// a record decoding through a pattern decoder of its own, which answers commands with
// "<command>@<clip name>". It keeps every clip and image it was given.
class RegisteringMediaEngine : public TestMediaEngine {
public:
    class EchoDecoder : public PatternDecoder {
    public:
        explicit EchoDecoder(std::wstring name) : m_name(std::move(name)) {}
        std::wstring Command(const std::wstring& command) override {
            return command + L"@" + m_name;
        }

    private:
        std::wstring m_name;
    };

    void AddClip(std::shared_ptr<KRT_Clip> clip, std::shared_ptr<KRT_Image> image, bool,
                 bool) override {
        std::lock_guard<std::mutex> guard(m_addedLock);
        m_decoders.push_back(std::make_unique<EchoDecoder>(clip->GetClipName()));
        Insert(clip, m_decoders.back().get(), image);
        m_added.push_back({clip, image});
    }
    // Loads start no threads here: the tests look at the engine's side.
    void Cmd_Load(std::shared_ptr<KRT_Clip>, float, float) override { ++m_iLoads; }

    struct Added {
        std::shared_ptr<KRT_Clip> clip;
        std::shared_ptr<KRT_Image> image;
    };
    std::vector<Added> TakeAdded() {
        std::lock_guard<std::mutex> guard(m_addedLock);
        return std::exchange(m_added, {});
    }
    std::atomic<int> m_iLoads{0};

private:
    std::mutex m_addedLock;
    std::vector<Added> m_added;
    // Kept to the end: the engine's delete threads close them with their records.
    std::vector<std::unique_ptr<EchoDecoder>> m_decoders;
};

// A time source the test moves; sleeps return at once.
class ManualTimeSource final : public KRTTimeSource {
public:
    uint32_t TimeSnapshot() override { return static_cast<uint32_t>(m_ns.load() / 1000000); }
    int64_t MonotonicNanoseconds() override { return m_ns.load(); }
    void Sleep(uint32_t) override { std::this_thread::yield(); }
    void AdvanceMs(int64_t ms) { m_ns += ms * 1000000; }

private:
    std::atomic<int64_t> m_ns{1000000000};
};

} // namespace quelm::test
