// The media engine's frame hand-over against what it cannot beat:
// - Frame720p60: one frame of a 1280x720 BGRA stream at 60 frames a second: a decoded frame
//   is marked filled, the master time moves a sixtieth of a second, and under the pool lock
//   the frame selection picks the due frame, which is copied out and freed, as the renderer
//   does; against a memcpy of the same frame.
// - AudioQueue: the audio thread's queueing of five 10 ms blocks of 48 kHz stereo audio on
//   OpenAL's null device: the decoded blocks are marked filled, one pass of the record's
//   audio queue hands them to OpenAL, the source is played and stopped (all of them count
//   as played) and the next pass gives them back; against the same OpenAL calls alone.
#include "anim/KRT_Clip.h"
#include "media/KRT_AudioQueue.h"
#include "media/KRT_MediaEngine.h"
#include "media/KRT_MediaPoolLock.h"
#include "media/KRT_OpenALDevice.h"
#include "runtime/KRT_AudioBufferInfo.h"
#include "runtime/KRT_IBuffer.h"
#include "runtime/KRT_MediaStruct.h"
#include "runtime/KRT_VideoBufferInfo.h"

#include <AL/al.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrameBytes = kWidth * kHeight * 4;
constexpr int kBuffers = 8;

// A media engine that lets the benchmark register its record.
class BenchMediaEngine : public KRT_MediaEngine {
public:
    KRT_MediaStruct& Insert(const std::shared_ptr<KRT_Clip>& clip) {
        auto pool = std::make_unique<KRT_MediaBuffer>();
        KRT_VideoBufferInfo video;
        video.SetVideoFormat(KRT_VIDEO_FORMAT_BGRA);
        video.SetVideoWidth(kWidth);
        video.SetVideoHeight(kHeight);
        video.SetBufferSize(kFrameBytes);
        video.SetPrefferredBufferCount(kBuffers);
        pool->SetVideoBufferInfo(&video);
        pool->SetHasVideo(true);
        pool->AllocateBuffer();
        auto media = std::make_unique<KRT_MediaStruct>(std::move(pool), nullptr, clip, nullptr,
                                                       false, false);
        KRT_MediaStruct& record = *media;
        record.m_iLoadState = KRT_MediaStruct::LOAD_LOADED;
        record.m_iPlayState = KRT_MediaStruct::PLAY_PLAYING;
        record.m_bRunning = true;
        InsertMediaStruct(std::move(media));
        return record;
    }
};

// Pre-decoded frames with distinct contents, one per pool buffer.
void FillFrames(KRT_MediaBuffer& pool) {
    for (int i = 0; i < pool.GetVideoBufferCount(); ++i) {
        KRT_IBuffer* frame = nullptr;
        pool.GetVideoBuffer(i, frame);
        std::memset(frame->GetBuffer(), 16 * (i + 1), kFrameBytes);
        frame->SetBufferSize(kFrameBytes);
    }
}

void BM_Frame720p60Ours(benchmark::State& state) {
    BenchMediaEngine engine;
    auto clip = std::make_shared<KRT_Clip>();
    KRT_MediaStruct& media = engine.Insert(clip);
    KRT_MediaBuffer& pool = *media.m_pMediaBuffer;
    FillFrames(pool);
    std::vector<uint8_t> destination(kFrameBytes);
    int64_t frame = 0;
    for (auto _ : state) {
        KRT_IBuffer* decoded = nullptr;
        pool.GetVideoBuffer(static_cast<int>(frame % kBuffers), decoded);
        const int64_t pts = frame * 1000 / 60;
        decoded->SetPts(pts);
        decoded->SetBufferState(KRT_BUFFER_FILLED);
        media.m_fMasterTime = static_cast<float>(pts) / 1000.0f;
        {
            KRT_MediaPoolLock guard(pool);
            KRT_IBuffer* due = engine.GetCurrentVideoFrameBuffer(&media);
            if (due == nullptr) {
                state.SkipWithError("no frame was due");
                break;
            }
            std::memcpy(destination.data(), due->GetBuffer(), kFrameBytes);
            due->Lock();
            due->SetBufferState(KRT_BUFFER_FREE);
            due->Unlock();
        }
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
        ++frame;
    }
    engine.ReleaseClip(clip);
    engine.Release();
}

void BM_Frame720p60Reference(benchmark::State& state) {
    KRT_MediaBuffer pool;
    KRT_VideoBufferInfo video;
    video.SetBufferSize(kFrameBytes);
    video.SetPrefferredBufferCount(kBuffers);
    pool.SetVideoBufferInfo(&video);
    pool.AllocateBuffer();
    FillFrames(pool);
    std::vector<uint8_t> destination(kFrameBytes);
    int64_t frame = 0;
    for (auto _ : state) {
        KRT_IBuffer* decoded = nullptr;
        pool.GetVideoBuffer(static_cast<int>(frame % kBuffers), decoded);
        std::memcpy(destination.data(), decoded->GetBuffer(), kFrameBytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
        ++frame;
    }
}

constexpr int kAudioBlocks = 5;
constexpr int kAudioFrequency = 48000;
constexpr int kAudioBlockBytes = kAudioFrequency / 100 * 2 * 2;

// OpenAL's null device, opened for the benchmark and closed after it.
class NullAudioDevice {
public:
    NullAudioDevice() {
        setenv("ALSOFT_DRIVERS", "null", 1);
        m_bOpen = m_device.Open();
    }
    bool IsOpen() const { return m_bOpen; }

private:
    KRT_OpenALDevice m_device;
    bool m_bOpen = false;
};

// A loaded, playing audio-only record with its OpenAL names, as its load leaves it.
std::unique_ptr<KRT_MediaStruct> AudioRecord() {
    auto pool = std::make_unique<KRT_MediaBuffer>();
    KRT_AudioBufferInfo audio;
    audio.SetAudioFormat(static_cast<KRT_IAudioBufferInfo::KRT_EAudioFormat>(AL_FORMAT_STEREO16));
    audio.SetFrequency(kAudioFrequency);
    audio.SetChannels(2);
    audio.SetBitsPerSample(16);
    audio.SetBufferSize(kAudioBlockBytes);
    audio.SetPrefferredBufferCount(kAudioBlocks);
    pool->SetAudioBufferInfo(&audio);
    pool->SetHasAudio(true);
    pool->AllocateBuffer();
    for (int i = 0; i < pool->GetAudioBufferCount(); ++i) {
        KRT_IBuffer* block = nullptr;
        pool->GetAudioBuffer(i, block);
        std::memset(block->GetBuffer(), 8 * (i + 1), kAudioBlockBytes);
        block->SetBufferSize(kAudioBlockBytes);
    }
    auto media = std::make_unique<KRT_MediaStruct>(
        std::move(pool), nullptr, std::make_shared<KRT_Clip>(), nullptr, false, false);
    media->m_alNames.Generate(kAudioBlocks);
    media->m_iLoadState = KRT_MediaStruct::LOAD_LOADED;
    media->m_iPlayState = KRT_MediaStruct::PLAY_PLAYING;
    media->m_bRunning = true;
    return media;
}

void BM_AudioQueueOurs(benchmark::State& state) {
    NullAudioDevice device;
    if (!device.IsOpen()) {
        state.SkipWithError("OpenAL's null device did not open");
        return;
    }
    const std::unique_ptr<KRT_MediaStruct> media = AudioRecord();
    KRT_MediaBuffer& pool = *media->m_pMediaBuffer;
    const ALuint source = media->m_alNames.Source();
    KRT_AudioQueue queue(*media);
    int64_t pts = 0;
    for (auto _ : state) {
        for (int i = 0; i < kAudioBlocks; ++i) {
            KRT_IBuffer* block = nullptr;
            pool.GetAudioBuffer(i, block);
            block->SetPts(pts);
            block->SetBufferState(KRT_BUFFER_FILLED);
            pts += 10;
        }
        queue.Pass();
        alSourcePlay(source);
        alSourceStop(source);
        queue.Pass();
        alSourceRewind(source);
        if (!queue.Drained()) {
            state.SkipWithError("the blocks were not given back");
            break;
        }
    }
}

void BM_AudioQueueReference(benchmark::State& state) {
    NullAudioDevice device;
    if (!device.IsOpen()) {
        state.SkipWithError("OpenAL's null device did not open");
        return;
    }
    std::array<std::vector<uint8_t>, kAudioBlocks> blocks;
    for (int i = 0; i < kAudioBlocks; ++i)
        blocks[i].assign(kAudioBlockBytes, static_cast<uint8_t>(8 * (i + 1)));
    std::array<ALuint, kAudioBlocks> names{};
    ALuint source = 0;
    alGenBuffers(kAudioBlocks, names.data());
    alGenSources(1, &source);
    for (auto _ : state) {
        for (int i = 0; i < kAudioBlocks; ++i) {
            alBufferData(names[i], AL_FORMAT_STEREO16, blocks[i].data(), kAudioBlockBytes,
                         kAudioFrequency);
            alSourceQueueBuffers(source, 1, &names[i]);
        }
        ALint processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        alSourcePlay(source);
        alSourceStop(source);
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        for (ALint p = 0; p < processed; ++p) {
            ALuint name = 0;
            alSourceUnqueueBuffers(source, 1, &name);
        }
        alSourceRewind(source);
        if (processed != kAudioBlocks) {
            state.SkipWithError("the blocks were not given back");
            break;
        }
    }
    alDeleteSources(1, &source);
    alDeleteBuffers(kAudioBlocks, names.data());
}

} // namespace

BENCHMARK(BM_Frame720p60Ours)->Name("Frame720p60/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame720p60Reference)->Name("Frame720p60/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
BENCHMARK(BM_AudioQueueOurs)->Name("AudioQueue/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AudioQueueReference)->Name("AudioQueue/reference")->Unit(benchmark::kMicrosecond);
