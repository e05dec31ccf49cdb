// Scene playback commands a clip from the frame loop while another thread registers and
// releases the clip's record, as the commit of a viewport's video inputs and the clean-up
// do. Run under ThreadSanitizer: a command must never reach a record a release is freeing.
#include "PatternDecoder.h"

#include "anim/KRT_Clip.h"
#include "runtime/KRT_MediaStruct.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace KRT_MediaEngineThreads_test {

namespace {

using quelm::test::PatternDecoder;
using quelm::test::PatternStream;
using quelm::test::TestMediaEngine;

// A decoder on a thread of its own with video and audio, long enough never to end here.
constexpr PatternStream kStream{.video = true, .audio = true, .durationMs = 60000};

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
    engine.Release();
    EXPECT_TRUE(engine.GetMediaList().empty());
    // Each record was deleted, closing its decoder; a stream it opened was closed after.
    for (const auto& decoder : decoders) {
        EXPECT_GE(decoder->m_iCloses.load(), 1);
        EXPECT_GE(decoder->m_iCloses.load(), static_cast<int>(decoder->Opened().size()));
    }
    RecordProperty("passes", passes);
    RecordProperty("answeredForARecord", answeredForARecord);
}

} // namespace

} // namespace KRT_MediaEngineThreads_test
