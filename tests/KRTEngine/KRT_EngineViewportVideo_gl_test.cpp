// A viewport's video layer played through the engine: the page sets the viewport's video
// input and commits it, the media engine registers a record that decodes through a pattern
// decoder, and the frame loop draws the decoder's frames on the layer, read back from Mesa.
// Which frame shows follows the record's clock, which runs on a time source the test moves.
#include <epoxy/gl.h>

#include "EngineTest.h"
#include "PatternDecoder.h"
#include "VideoLayerScene.h"

#include "KRTTimeSource.h"
#include "runtime/KRT_IBuffer.h"
#include "runtime/KRT_IMediaBuffer.h"
#include "runtime/KRT_IMediaEngine.h"
#include "runtime/KRT_MediaStruct.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace KRT_EngineViewportVideo_gl_test {

using quelm::test::EngineTest;
using quelm::test::ManualTimeSource;
using quelm::test::PatternDecoder;
using quelm::test::PatternStream;
using quelm::test::TestMediaEngine;

namespace {

constexpr uint32_t kChannel = 4;
constexpr int kWidth = 160;
constexpr int kHeight = 90;

using Rgb = std::array<int, 3>;

// Frames of one opaque colour each, delivered by the test; the texture is as large as the
// frame, so the whole layer shows it.
class ColourDecoder : public PatternDecoder {
public:
    ColourDecoder() : PatternDecoder(Stream()) {}

    void SetMediaBuffer(KRT_IMediaBuffer* pool) override {
        PatternDecoder::SetMediaBuffer(pool);
        m_pPool = pool;
    }
    // Fills the next free video buffer with the frame of pts in colour; false when none is free.
    bool Deliver(int64_t pts, Rgb colour) {
        KRT_IBuffer* frame = nullptr;
        KRT_IMediaBuffer* pool = m_pPool.load();
        if (pool == nullptr || pool->GetFreeVideoBuffer(frame, false) != 1)
            return false;
        const int pixels = m_stream.width * m_stream.height;
        uint8_t* bgra = frame->GetBuffer();
        for (int i = 0; i < pixels; ++i) {
            bgra[i * 4 + 0] = static_cast<uint8_t>(colour[2]);
            bgra[i * 4 + 1] = static_cast<uint8_t>(colour[1]);
            bgra[i * 4 + 2] = static_cast<uint8_t>(colour[0]);
            bgra[i * 4 + 3] = 255;
        }
        frame->SetBufferSize(pixels * 4);
        frame->SetPts(pts);
        frame->SetBufferState(KRT_BUFFER_FILLED);
        return true;
    }

private:
    static PatternStream Stream() {
        PatternStream stream;
        stream.width = 16;
        stream.height = 16;
        return stream;
    }
    std::atomic<KRT_IMediaBuffer*> m_pPool{nullptr};
};

// Registers the clip the engine's commit hands over, decoding through a colour decoder; the
// loads, plays and frame selection are the media engine's own.
class PlayingMediaEngine : public TestMediaEngine {
public:
    void AddClip(std::shared_ptr<KRT_Clip> clip, std::shared_ptr<KRT_Image> image, bool,
                 bool) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_decoders.push_back(std::make_unique<ColourDecoder>());
        m_record = &Insert(clip, m_decoders.back().get(), image);
    }
    KRT_MediaStruct* Record() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_record;
    }
    ColourDecoder& Decoder() {
        std::lock_guard<std::mutex> guard(m_lock);
        return *m_decoders.back();
    }

private:
    std::mutex m_lock;
    KRT_MediaStruct* m_record = nullptr;
    // Outlive the records: the engine's release ends them first.
    std::vector<std::unique_ptr<ColourDecoder>> m_decoders;
};

class KRT_EngineViewportVideoGL : public EngineTest {
protected:
    void SetUp() override {
        KRTTimeSource::Install(m_time);
        KRT_IMediaEngine::Set(&m_media);
        EngineTest::SetUp();
        m_station = m_engine->GenerateStationIDbyStationName(L"Live");
        AddWindow(1, kWidth, kHeight, 1);
        Show(1, 0, m_station, kChannel);
        Commit();
        m_instance =
            quelm::test::PutVideoLayerOnAir(*m_engine, m_cache.path(), m_station, kChannel);
        ASSERT_NE(m_instance, nullptr);
    }
    void TearDown() override {
        m_instance.reset();
        EngineTest::TearDown();
        m_media.Release();
        KRT_IMediaEngine::Set(nullptr);
        KRTTimeSource::Remove(m_time.get());
    }

    // One frame of the loop; the frame it copies shows from the next one on.
    void Frame() {
        Advance(0.02);
        ASSERT_EQ(m_engine->Run(1, 0), 1);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    static Rgb At(int x, int y) {
        uint8_t rgba[4] = {};
        glReadPixels(x, kHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return {rgba[0], rgba[1], rgba[2]};
    }
    // Inside the layer each channel is near the frame's; outside it the window stays dark.
    static void ExpectLayerShows(const Rgb& colour) {
        for (const auto& [x, y] :
             {std::pair{kWidth / 2, kHeight / 2}, std::pair{kWidth * 3 / 10, kHeight / 2},
              std::pair{kWidth * 7 / 10, kHeight / 2}, std::pair{kWidth / 2, kHeight * 3 / 10}}) {
            const Rgb seen = At(x, y);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(seen[c], colour[c], 8) << "channel " << c << " at " << x << ", " << y;
        }
        for (const auto& [x, y] :
             {std::pair{kWidth / 10, kHeight / 2}, std::pair{kWidth * 9 / 10, kHeight / 2}}) {
            const Rgb seen = At(x, y);
            EXPECT_LT(seen[0] + seen[1] + seen[2], 60) << "outside the layer at " << x << ", " << y;
        }
    }

    std::shared_ptr<ManualTimeSource> m_time = std::make_shared<ManualTimeSource>();
    PlayingMediaEngine m_media;
    uint32_t m_station = 0;
    std::shared_ptr<KRT_ISceneInstance> m_instance;
};

TEST_F(KRT_EngineViewportVideoGL, TheLayerShowsTheDecodersFramesAsTheClockAdvances) {
    ASSERT_EQ(m_engine->SetViewportVideoInput(1, 0, 0, L"live.stream"), 1);
    Frame();
    EXPECT_EQ(m_media.Record(), nullptr) << "nothing reaches the media engine before the commit";

    ASSERT_EQ(m_engine->CommitViewportVideoChanges(1), 1);
    KRT_MediaStruct* record = m_media.Record();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_spClip->GetClipName(), L"live.stream");
    // The commit loads the record and plays it because the layer shows it; the play thread
    // flushes the pool when it starts, so frames come after it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((record->m_iPlayState.load() != KRT_MediaStruct::PLAY_PLAYING ||
            record->m_bPlayThreadActive.load()) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(record->m_iPlayState.load(), KRT_MediaStruct::PLAY_PLAYING);
    EXPECT_EQ(record->m_iTextureParameter.load(), 2) << "BGRA frames";

    const Rgb red{255, 0, 0};
    const Rgb green{0, 255, 0};
    const Rgb blue{0, 0, 255};
    ColourDecoder& decoder = m_media.Decoder();
    ASSERT_TRUE(decoder.Deliver(0, red));
    ASSERT_TRUE(decoder.Deliver(40, green));
    ASSERT_TRUE(decoder.Deliver(80, blue));

    struct Step {
        int64_t advanceMs;
        Rgb colour;
        const char* what;
    };
    const Step steps[] = {
        {0, red, "the first frame is due at once"},
        {30, red, "30 ms on: the second frame is not due yet"},
        {15, green, "45 ms: the second frame"},
        {40, blue, "85 ms: the third frame"},
        {500, blue, "no frame after the last: it stays"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        m_time->AdvanceMs(step.advanceMs);
        Frame();
        Frame();
        ExpectLayerShows(step.colour);
    }
}

} // namespace

} // namespace KRT_EngineViewportVideo_gl_test
