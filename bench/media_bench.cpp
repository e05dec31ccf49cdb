// The media engine's frame hand-over against what it cannot beat:
// - Frame720p60: one frame of a 1280x720 BGRA stream at 60 frames a second: a decoded frame
//   is marked filled, the master time moves a sixtieth of a second, and under the pool lock
//   the frame selection picks the due frame, which is copied out and freed, as the renderer
//   does; against a memcpy of the same frame.
#include "anim/KRT_Clip.h"
#include "media/KRT_MediaEngine.h"
#include "media/KRT_MediaPoolLock.h"
#include "runtime/KRT_IBuffer.h"
#include "runtime/KRT_MediaStruct.h"
#include "runtime/KRT_VideoBufferInfo.h"

#include <benchmark/benchmark.h>

#include <cstdint>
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

} // namespace

BENCHMARK(BM_Frame720p60Ours)->Name("Frame720p60/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frame720p60Reference)->Name("Frame720p60/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
