// A media record's worker threads against the commands and its release: scene playback
// commands a clip from the frame loop while another thread registers and releases the clip's
// record, as the commit of a viewport's video inputs and the clean-up do; a release or a
// pause ends every wait of the record's threads, even one for a master time that no longer
// moves. Run under ThreadSanitizer: a command must never reach a record a release is freeing.
#include "Eventually.h"
#include "Gate.h"
#include "PatternDecoder.h"
#include "Watchdog.h"

#include "KRTTimeSource.h"
#include "anim/KRT_Clip.h"
#include "runtime/KRT_IBuffer.h"
#include "runtime/KRT_MediaStruct.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace KRT_MediaEngineThreads_test {

namespace {

using quelm::test::Eventually;
using quelm::test::Gate;
using quelm::test::PatternDecoder;
using quelm::test::PatternStream;
using quelm::test::TestMediaEngine;
using quelm::test::Watchdog;

// A decoder on a thread of its own with video and audio, long enough never to end here.
constexpr PatternStream kStream{.video = true, .audio = true, .durationMs = 60000};

constexpr std::chrono::seconds kBound = quelm::test::kEventBound;

// A pattern decoder whose stream opening, and each closing after it, waits at a gate.
class GatedDecoder : public PatternDecoder {
public:
    using PatternDecoder::PatternDecoder;
    int OpenStream(const std::wstring& path, int in, int out, int a, int b, int c,
                   int flags) override {
        m_open.Pass();
        const int opened = PatternDecoder::OpenStream(path, in, out, a, b, c, flags);
        m_bOpened = true;
        return opened;
    }
    void CloseStream() override {
        if (m_bOpened.load())
            m_close.Pass();
        PatternDecoder::CloseStream();
    }
    Gate m_open;
    Gate m_close;

private:
    std::atomic<bool> m_bOpened{false};
};

// The system's clocks, counting the sleeps of a millisecond or less: without a play thread,
// only the audio thread's wait for the video sleeps that short.
class ShortSleepCounter final : public KRTTimeSource {
public:
    uint32_t TimeSnapshot() override { return m_system->TimeSnapshot(); }
    int64_t MonotonicNanoseconds() override { return m_system->MonotonicNanoseconds(); }
    void Sleep(uint32_t microseconds) override {
        if (microseconds <= 1000)
            ++m_iShortSleeps;
        m_system->Sleep(microseconds);
    }
    int ShortSleeps() const { return m_iShortSleeps.load(); }

private:
    std::shared_ptr<KRTTimeSource> m_system = KRTTimeSource::System();
    std::atomic<int> m_iShortSleeps{0};
};

KRT_IBuffer* FilledAudioBlock(const KRT_MediaBuffer& pool) {
    for (int i = 0; i < pool.GetAudioBufferCount(); ++i) {
        KRT_IBuffer* block = nullptr;
        if (pool.GetAudioBuffer(i, block) == 0 && block->GetBufferState() == KRT_BUFFER_FILLED)
            return block;
    }
    return nullptr;
}

// The process's time source while it lives.
struct InstalledShortSleepCounter {
    InstalledShortSleepCounter() { KRTTimeSource::Install(time); }
    ~InstalledShortSleepCounter() { KRTTimeSource::Remove(time.get()); }
    std::shared_ptr<ShortSleepCounter> time = std::make_shared<ShortSleepCounter>();
};

TEST(KRT_MediaEngineThreads, PlaybackCommandsAClipWhileItsRecordIsRegisteredAndReleased) {
    TestMediaEngine engine;
    engine.Init(nullptr);
    auto clip = std::make_shared<KRT_Clip>(KRT_Clip::CLIP_VIDEO);
    clip->SetClipName(L"archives/pattern.mov");

    constexpr int kRounds = 30;
    // Made up front and kept past the engine's release: a record closes its decoder when it
    // is deleted, on a delete thread.
    std::vector<std::unique_ptr<PatternDecoder>> decoders;
    for (int round = 0; round < kRounds; ++round)
        decoders.push_back(std::make_unique<PatternDecoder>(kStream, true));

    Watchdog watchdog("commands while the clip's record is registered and released", 4 * kBound);
    std::atomic<bool> committing{true};
    std::thread commit([&] {
        for (int round = 0; round < kRounds; ++round) {
            engine.Insert(clip, decoders[round].get());
            std::this_thread::sleep_for(std::chrono::milliseconds(round % 4));
            engine.ReleaseClip(clip);
        }
        committing = false;
    });

    // The commands a media channel and a command channel give from the objects' update.
    int passes = 0;
    int answeredForARecord = 0;
    while (committing.load() || passes < 10) {
        engine.Cmd_Load(clip, -1.0f, -1.0f);
        engine.Cmd_Play(clip);
        if (engine.Query_IsPlaying(clip))
            engine.Cmd_Pause(clip);
        if (engine.Query_IsPause(clip))
            engine.Cmd_Play(clip);
        engine.Cmd_Seek(clip, 40 * (passes % 5));
        engine.Cmd_SetVolume(clip, -5000);
        engine.Cmd_PlayFromStart(clip);
        // A duration is the stream's while a record is listed, else the missing record's 0.
        const int64_t duration = engine.GetDuration(clip);
        EXPECT_TRUE(duration == 0 || duration == kStream.durationMs) << duration;
        answeredForARecord += duration != 0 ? 1 : 0;
        const int64_t position = engine.GetCurrentPosition(clip);
        EXPECT_GE(position, 0);
        EXPECT_LE(position, kStream.durationMs);
        ++passes;
    }
    commit.join();

    // Every record was released: the clip answers as for a missing record.
    EXPECT_EQ(engine.GetMediaStruct(clip), nullptr);
    EXPECT_FALSE(engine.Query_IsLoaded(clip));
    EXPECT_EQ(engine.GetDuration(clip), 0);
    {
        Watchdog watchdog("the release of the media engine", kBound);
        engine.Release();
    }
    EXPECT_TRUE(engine.GetMediaList().empty());
    // Each record was deleted, closing its decoder; a stream it opened was closed after.
    for (const auto& decoder : decoders) {
        EXPECT_GE(decoder->m_iCloses.load(), 1);
        EXPECT_GE(decoder->m_iCloses.load(), static_cast<int>(decoder->Opened().size()));
    }
    RecordProperty("passes", passes);
    RecordProperty("answeredForARecord", answeredForARecord);
}

// A load that ends after its record was released must leave the record stopped: the release
// cleared running, and a load that sets it again behind the release's back leaves an audio
// thread that nothing ends, which the record's deletion then joins for ever.
TEST(KRT_MediaEngineThreads, ALoadThatEndsAfterItsRecordIsReleasedSetsNothingRunning) {
    TestMediaEngine engine;
    engine.Init(nullptr);
    auto clip = std::make_shared<KRT_Clip>(KRT_Clip::CLIP_VIDEO);
    clip->SetClipName(L"archives/pattern.mov");
    GatedDecoder decoder(kStream);
    KRT_MediaStruct& record = engine.Insert(clip, &decoder);

    engine.Cmd_Play(clip); // before the load ends: the load's end plays it
    engine.Cmd_Load(clip, -1.0f, -1.0f);
    ASSERT_TRUE(decoder.m_open.WaitReached());
    engine.ReleaseClip(clip);
    decoder.m_open.Open();
    // The delete thread has joined the load thread and closes the decoder: the record is
    // not deleted yet, and it is the one the load ended on.
    ASSERT_TRUE(decoder.m_close.WaitReached());
    EXPECT_FALSE(record.m_bRunning.load()) << "the released record runs again";
    EXPECT_TRUE(decoder.m_starts.empty()) << "the released record started decoding";
    decoder.m_close.Open();
    Watchdog watchdog("the release of the media engine", kBound);
    engine.Release();
}

// With audio a second ahead of a master time that nothing moves (no renderer asks for
// frames), the audio thread holds its first block back, waiting for the video. A pause, the
// resume's flush and a release each end that wait.
TEST(KRT_MediaEngineThreads, PauseResumeAndReleaseEndTheAudioWaitForAMasterTimeThatStandsStill) {
    InstalledShortSleepCounter counter;
    ShortSleepCounter* time = counter.time.get();
    {
        TestMediaEngine engine;
        engine.Init(nullptr);
        auto clip = std::make_shared<KRT_Clip>(KRT_Clip::CLIP_VIDEO);
        clip->SetClipName(L"archives/pattern.mov");
        PatternDecoder decoder(kStream); // delivers only what the test asks
        KRT_MediaStruct& media = engine.Insert(clip, &decoder);
        engine.Cmd_Load(clip, -1.0f, -1.0f);
        ASSERT_TRUE(Eventually([&] { return engine.Query_IsLoaded(clip); }));
        // Playing from 0 with no play thread: the audio thread is the only one that waits.
        media.m_iPlayState = KRT_MediaStruct::PLAY_PLAYING;
        auto audioWaitsForTheVideo = [&] {
            const int before = time->ShortSleeps();
            return decoder.DeliverAudio(1000) &&
                   Eventually([&] { return time->ShortSleeps() > before + 2; });
        };
        ASSERT_TRUE(audioWaitsForTheVideo());
        engine.Cmd_Pause(clip);
        {
            // The audio thread holds the block it waits with.
            Watchdog watchdog("the audio thread's wait for the video after a pause", kBound);
            KRT_IBuffer* waiting = FilledAudioBlock(*media.m_pMediaBuffer);
            ASSERT_NE(waiting, nullptr) << "the block that waited is kept for the resume";
            waiting->Lock();
            waiting->Unlock();
        }
        {
            Watchdog watchdog("a resume after the audio waited for the video", kBound);
            engine.Cmd_Play(clip);
        }
        EXPECT_TRUE(engine.Query_IsPlaying(clip));
        EXPECT_EQ(media.m_pMediaBuffer->GetAudioBufferCount(KRT_BUFFER_FILLED), 0)
            << "the resume flushed the block that waited";

        ASSERT_TRUE(audioWaitsForTheVideo());
        Watchdog watchdog("a release while the audio waits for the video", kBound);
        engine.ReleaseClip(clip);
        engine.Release();
    }
}

} // namespace

} // namespace KRT_MediaEngineThreads_test
