// The media engine: the empty registry, commands and queries on a record, the clip clock on
// an injected clock, and the frame selection by presentation time.
#include "PatternDecoder.h"
#include "TempDir.h"

#include "KRTConfig.h"
#include "KRTError.h"
#include "KRTTimeSource.h"
#include "anim/KRT_Clip.h"
#include "media/KRT_MediaEngine.h"
#include "media/KRT_MediaPoolLock.h"
#include "media/KRT_ALThreadContext.h"
#include "media/KRT_OpenALDevice.h"
#include "runtime/KRT_Buffer.h"
#include "runtime/KRT_IMediaEngine.h"
#include "runtime/KRT_MediaStruct.h"
#include "scene/KRT_Factory.h"
#include "scene/KRT_IFactory.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace KRT_MediaEngine_test {

namespace {

using quelm::test::ManualTimeSource;
using quelm::test::PatternDecoder;
using quelm::test::PatternStream;
using quelm::test::TestMediaEngine;

// The clip is never inserted, so each command finds no record to act on, and the queries fall back
// to false, 0 or null instead of failing. A null clip has to be survived as well, both by
// ReleaseClip and by the frame selection.
TEST(KRT_MediaEngine, TheEmptyRegistryAnswersEveryOperationAsForAMissingRecord) {
    TestMediaEngine engine;
    engine.Init(nullptr);
    EXPECT_TRUE(engine.IsAudioAvailable());
    auto clip = std::make_shared<KRT_Clip>();
    clip->SetClipName(L"clip.mov");

    engine.AddClip(clip, nullptr, true, true);
    EXPECT_TRUE(engine.GetMediaList().empty()) << "AddClip registers nothing";
    engine.Cmd_Load(clip, 1.0f, 2.0f);
    engine.Cmd_Play(clip);
    engine.Cmd_Pause(clip);
    engine.Cmd_Seek(clip, 500);
    engine.Cmd_SetVolume(clip, -5000);
    // With a record this command would rename the clip to the given path, so the unchanged name
    // below proves that the lookup comes before the rename.
    engine.Cmd_LoadAndPlay(clip, L"other.mov", 0.0f, 1.0f);
    engine.Cmd_PlayFromStart(clip);
    engine.ReleaseClip(clip);
    engine.ReleaseClip(nullptr);
    EXPECT_EQ(clip->GetClipName(), L"clip.mov") << "no record, so no rename";
    EXPECT_FALSE(engine.Query_IsPlaying(clip));
    EXPECT_FALSE(engine.Query_IsLoaded(clip));
    EXPECT_FALSE(engine.Query_IsPause(clip));
    EXPECT_FALSE(engine.Query_IsEnded(clip));
    EXPECT_EQ(engine.GetDuration(clip), 0);
    EXPECT_EQ(engine.GetCurrentPosition(clip), 0);
    EXPECT_EQ(engine.Cmd_GetVolume(clip), 0);
    EXPECT_EQ(engine.GetMediaStruct(clip), nullptr);
    EXPECT_EQ(engine.GetMediaClip(clip.get()), nullptr);
    EXPECT_EQ(engine.GetCurrentVideoFrameBuffer(nullptr), nullptr);
    EXPECT_TRUE(engine.GetMediaList().empty());
    engine.Release();
}

// Opening by an unknown name has to return false and leave error id 1 in the log, so a machine
// without that device can go on without sound. Open and Close are also checked for being called
// twice.
TEST(KRT_MediaEngine, ADeviceThatCannotOpenIsLoggedAndNotFatal) {
    KRTError log;
    KRT_OpenALDevice missing;
    EXPECT_FALSE(missing.Open("no such audio device"));
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(log.GetLastErrorID(), 1u);
    missing.Close(); // nothing to close: nothing happens

    KRT_OpenALDevice device;
    EXPECT_TRUE(device.Open()) << "the null device of the tests";
    EXPECT_TRUE(device.Open()) << "once open, open";
    // The second Close meets a device that is already closed and has to leave it so, which lets
    // clean-up paths call it without asking IsOpen first.
    device.Close();
    device.Close();
    EXPECT_FALSE(device.IsOpen());
}

// The audio thread's calls go to the process's context through a thread context of its own
// while its queue lives, and the thread has none again after it; other threads keep using the
// process's context as before.
TEST(KRT_MediaEngine, AThreadContextIsTheCurrentContextWhileItLives) {
    KRT_OpenALDevice device;
    ASSERT_TRUE(device.Open());
    ASSERT_EQ(alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context"), ALC_TRUE);
    // Functions of an ALC extension are looked up at run time, since an OpenAL library need not
    // export them for linking.
    const auto getThreadContext = reinterpret_cast<PFNALCGETTHREADCONTEXTPROC>(
        alcGetProcAddress(nullptr, "alcGetThreadContext"));
    ASSERT_NE(getThreadContext, nullptr);
    ALCcontext* const process = alcGetCurrentContext();
    ASSERT_NE(process, nullptr);
    // A thread that has set no context of its own gets null here, while alcGetCurrentContext falls
    // back to the process-wide context. Comparing the two calls shows which of them a thread is
    // using.
    EXPECT_EQ(getThreadContext(), nullptr);
    {
        // The constructor makes the process's context this thread's own, so both getters now give
        // the same pointer. The destructor at the end of the block has to take it away again.
        const KRT_ALThreadContext own;
        EXPECT_EQ(getThreadContext(), process);
        EXPECT_EQ(alcGetCurrentContext(), process);
        ALuint name = 0;
        alGenBuffers(1, &name);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        {
            const KRT_ALThreadContext nested; // already the thread's own: nothing changes
            EXPECT_EQ(getThreadContext(), process);
        }
        // The inner object has ended by now. Had its destructor cleared the thread's context, the
        // outer object would have lost it here while still alive.
        EXPECT_EQ(getThreadContext(), process);
        // The setting belongs to one thread: a new thread starts with none even while the outer
        // object lives. The join keeps the captured locals valid for as long as the thread uses
        // them.
        std::thread([&getThreadContext, process] {
            EXPECT_EQ(getThreadContext(), nullptr);
            EXPECT_EQ(alcGetCurrentContext(), process);
        }).join();
        alDeleteBuffers(1, &name);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
    }
    // Null again means the thread was returned to its earlier state, and the process-wide context
    // was not disturbed by it.
    EXPECT_EQ(getThreadContext(), nullptr);
    EXPECT_EQ(alcGetCurrentContext(), process);
    device.Close();
}

TEST(KRT_MediaEngine, TheFactoryMakesOneInstanceWhileVideoIsOnAndTheEngineDeletesIt) {
    KRT_IFactory& factory = *KRT_Factory::GetFactory();
    {
        // The factory makes an engine while a settings object exists. This one ends with the
        // block, which is why the same call after the block gives null.
        KRTConfig config;
        KRT_IMediaEngine* made = factory.CreateMediaEngine(nullptr);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made, KRT_MediaEngine::Instance());
        EXPECT_EQ(KRT_IMediaEngine::Get(), made) << "the renderer finds it";
        KRT_MediaEngine::DeleteInstance(made);
        EXPECT_EQ(KRT_IMediaEngine::Get(), nullptr);
        // Deleted and forgotten: the next start makes a new one, never the deleted one.
        KRT_IMediaEngine* again = factory.CreateMediaEngine(nullptr);
        // Only null is ruled out, not an equal address: the allocator may hand the freed memory
        // out again, so comparing pointers would prove nothing.
        ASSERT_NE(again, nullptr);
        KRT_MediaEngine::DeleteInstance(again);
    }
    EXPECT_EQ(factory.CreateMediaEngine(nullptr), nullptr) << "no settings, no video";
    // Comes last because the factory reference taken at the top must not be used after this call.
    KRT_Factory::ReleaseFactory();
}

// A loaded, playing record on a pattern decoder that the test drives by hand; time from a
// clock the test moves.
class FrameSelection : public ::testing::Test {
protected:
    // Builds by hand the state that a finished load would leave, so no load or play thread runs
    // and the frames in the pool are the ones a test delivers. The order matters: stream infos go
    // into the pool before AllocateBuffer, and the decoder gets the pool once its buffers exist.
    void SetUp() override {
        // Installed before the record is inserted, so that the record's clock runs on the test's
        // time from the start.
        KRTTimeSource::Install(m_time);
        m_clip->SetClipName(L"pattern.mov");
        m_media = &m_engine.Insert(m_clip, &m_decoder);
        KRT_VideoBufferInfo video;
        KRT_AudioBufferInfo audio;
        m_decoder.GetVideoStreamInfo(&video);
        m_decoder.GetAudioStreamInfo(&audio);
        Pool().SetVideoBufferInfo(&video);
        Pool().SetAudioBufferInfo(&audio);
        Pool().SetHasVideo(true);
        // The audio info is set, yet the pool is marked as having no audio. Frame choice and end
        // of media then depend on video alone, with no audio thread to wait for.
        Pool().SetHasAudio(false);
        ASSERT_EQ(Pool().AllocateBuffer(), 0);
        m_decoder.SetMediaBuffer(&Pool());
        m_media->m_iLoadState = KRT_MediaStruct::LOAD_LOADED;
        m_media->m_bRunning = true;
        m_media->m_iPlayState = KRT_MediaStruct::PLAY_PLAYING;
    }
    // Releases the engine while the decoder is still alive: members are destroyed in reverse
    // order, so m_decoder goes before m_engine. Some tests have released the engine already, so a
    // second Release has to be harmless. The manual clock is removed last, after the records that
    // read it.
    void TearDown() override {
        m_engine.Release();
        KRTTimeSource::Remove(m_time.get());
    }

    KRT_MediaBuffer& Pool() { return *m_media->m_pMediaBuffer; }

    // The frame selection as the renderer calls it: under the pool lock.
    KRT_IBuffer* Select() {
        // The lock is given up on return, so callers look at the frame without it. Do not call
        // this while holding a KRT_MediaPoolLock on the same pool, as it would be taken twice.
        KRT_MediaPoolLock guard(Pool());
        return m_engine.GetCurrentVideoFrameBuffer(m_media);
    }
    // Returns -1 for no frame, which cannot clash with the presentation times used here, all 0 or
    // more. Each call is a real selection with its side effects: it can free passed frames, move
    // the master time and post statuses.
    int64_t SelectedPts() {
        KRT_IBuffer* frame = Select();
        return frame != nullptr ? frame->GetPts() : -1;
    }
    // Presentation times of the video buffers in each state.
    std::vector<int64_t> Times(KRT_EBufferState state) {
        std::vector<int64_t> times;
        for (int i = 0; i < Pool().GetVideoBufferCount(); ++i) {
            KRT_IBuffer* b = nullptr;
            Pool().GetVideoBuffer(i, b);
            if (b->GetBufferState() == state)
                times.push_back(b->GetPts());
        }
        // Buffers are visited in pool order, which need not be time order, so the list is sorted
        // before it is compared with the expected times.
        std::sort(times.begin(), times.end());
        return times;
    }

    std::shared_ptr<ManualTimeSource> m_time = std::make_shared<ManualTimeSource>();
    TestMediaEngine m_engine;
    PatternDecoder m_decoder;
    std::shared_ptr<KRT_Clip> m_clip = std::make_shared<KRT_Clip>();
    // Borrowed from m_engine and invalid once the record has been released and deleted. Tests that
    // release early look only at the decoder and the engine afterwards.
    KRT_MediaStruct* m_media = nullptr;
};

// Each case fills the pool, fixes the master time and selects once. With frames at 0, 40 and 80 ms
// and a master time of 0.05 s, the frames at 0 and 40 are due: 40 is chosen, 0 is freed, and 80
// waits for its time.
TEST_F(FrameSelection, ChoosesTheLatestDueFrameAndFreesTheOnesItPasses) {
    struct Case {
        const char* what;
        std::vector<int64_t> frames;
        float masterTime;
        int64_t chosen; // -1: none
        std::vector<int64_t> stillFilled;
    };
    const std::vector<Case> cases = {
        {"early: nothing due yet", {100, 140}, 0.05f, -1, {100, 140}},
        {"due: the 40 ms frame, the 0 ms one freed", {0, 40, 80}, 0.05f, 40, {40, 80}},
        {"late: the last due frame, the passed ones freed", {0, 40, 80}, 0.2f, 80, {80}},
        {"exactly due", {0, 40}, 0.04f, 40, {40}},
        {"before the start", {0, 40, 80}, -0.5f, -1, {0, 40, 80}},
        {"out of order delivery", {80, 0, 40}, 0.05f, 40, {40, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // Clears what the previous case left over. The inner block ends the guard before the
            // selection below takes the same lock.
            KRT_MediaPoolLock guard(Pool());
            Pool().FlushVideoBuffers();
        }
        for (int64_t pts : c.frames)
            ASSERT_TRUE(m_decoder.DeliverVideo(pts));
        m_media->m_fMasterTime = c.masterTime;
        // A stopped clock adds no elapsed time, so the selection works with exactly the master
        // time of the case.
        m_media->m_clock.Stop();
        EXPECT_EQ(SelectedPts(), c.chosen);
        // The chosen frame is still among the filled ones: selecting does not consume it. It stays
        // until the renderer frees it or a later selection passes it.
        EXPECT_EQ(Times(KRT_BUFFER_FILLED), c.stillFilled);
    }
}

// Traces the clock in steps: 0 ms shows frame 0, 45 ms shows frame 40, and 85 ms shows frame 80.
// Each selection adds the elapsed time to m_fMasterTime, and GetCurrentPosition reports the result
// in milliseconds.
TEST_F(FrameSelection, TheClipClockAdvancesTheMasterTimeOnTheInjectedClock) {
    for (int64_t pts : {0, 40, 80, 120})
        ASSERT_TRUE(m_decoder.DeliverVideo(pts));
    m_media->m_fMasterTime = 0.0f;
    m_media->m_clock.Restart();
    EXPECT_EQ(SelectedPts(), 0);
    m_time->AdvanceMs(45);
    EXPECT_EQ(SelectedPts(), 40);
    EXPECT_NEAR(m_media->m_fMasterTime.load(), 0.045f, 1e-4);
    EXPECT_EQ(SelectedPts(), 40) << "repeated: the same frame while no time passes";
    m_time->AdvanceMs(40);
    EXPECT_EQ(SelectedPts(), 80);
    EXPECT_EQ(m_engine.GetCurrentPosition(m_clip), 85);

    // Paused: the clock stops, the frame selection answers nothing and time is not counted.
    m_engine.Cmd_Pause(m_clip);
    EXPECT_TRUE(m_engine.Query_IsPause(m_clip));
    // This second must not be counted: the position is still 85 afterwards, where a clock left
    // running would give 1085.
    m_time->AdvanceMs(1000);
    EXPECT_EQ(Select(), nullptr);
    EXPECT_EQ(m_engine.GetCurrentPosition(m_clip), 85);

    // Resumed with the decoder's resume flag clear: the buffers are flushed and the next due
    // frame sets the master time.
    m_engine.Cmd_Play(m_clip);
    EXPECT_TRUE(m_engine.Query_IsPlaying(m_clip));
    EXPECT_TRUE(Times(KRT_BUFFER_FILLED).empty());
    EXPECT_TRUE(m_media->m_bResync.load());
    ASSERT_TRUE(m_decoder.DeliverVideo(2000));
    // The first selection after the resume only resynchronises: it takes the time of the frame at
    // 2000 ms as master time 2.0, clears m_bResync and shows nothing. The frame itself comes out
    // of the next selection.
    EXPECT_EQ(Select(), nullptr);
    EXPECT_FLOAT_EQ(m_media->m_fMasterTime.load(), 2.0f);
    EXPECT_FALSE(m_media->m_bResync.load());
    EXPECT_EQ(SelectedPts(), 2000);
}

TEST_F(FrameSelection, StatusRecordsArePostedOncePerChangeOfTheDecodersState) {
    // There is no frame yet, but the first look at a decoder that is not buffering already counts
    // as a change and posts STOP_BUFFERING. TakeStatuses empties the list, so each check sees just
    // what was posted since the last one.
    Select();
    EXPECT_EQ(m_engine.TakeStatuses(), std::vector<std::wstring>{L"STOP_BUFFERING"});
    Select();
    EXPECT_TRUE(m_engine.TakeStatuses().empty());

    m_decoder.m_iState = PatternDecoder::DECODER_BUFFERING;
    ASSERT_TRUE(m_decoder.DeliverVideo(0));
    // Started on purpose, so that finding it stopped afterwards shows that buffering halts the
    // clock and the master time does not run ahead of the missing frames.
    m_media->m_clock.Restart();
    EXPECT_EQ(Select(), nullptr) << "nothing is shown while the decoder buffers";
    EXPECT_TRUE(m_media->m_clock.IsStopped());
    // A second selection in the same buffering state. It must add nothing, so the list below holds
    // one START_BUFFERING and not two.
    Select();
    m_decoder.m_iState = 0;
    Select();
    EXPECT_EQ(m_engine.TakeStatuses(),
              (std::vector<std::wstring>{L"START_BUFFERING", L"STOP_BUFFERING"}));

    m_decoder.m_bEnd = true;
    // One second makes the frame at 0 ms due. The end of media needs both the decoder's end and a
    // pool without filled frames, so it is reported one selection later, after this frame has been
    // freed.
    m_media->m_fMasterTime = 1.0f;
    KRT_IBuffer* last = Select();
    ASSERT_NE(last, nullptr) << "the frames left are still shown at the end";
    EXPECT_FALSE(m_media->m_bVideoEnded.load()) << "not ended while a frame is left";
    last->SetBufferState(KRT_BUFFER_FREE); // taken by the renderer
    EXPECT_EQ(Select(), nullptr);
    EXPECT_TRUE(m_media->m_bVideoEnded.load());
    EXPECT_EQ(m_engine.TakeStatuses(), std::vector<std::wstring>{L"END_OF_MEDIA"});
    EXPECT_EQ(m_clip->GetLastVideoStatus(), KRT_Clip::VIDEO_STATUS_END_OF_MEDIA);
    EXPECT_EQ(m_media->m_iPlayState.load(), KRT_MediaStruct::PLAY_PLAYING)
        << "a clip that does not loop stays where it ended";
}

TEST_F(FrameSelection, StoppedPausedOrNotRunningRecordsShowNothing) {
    ASSERT_TRUE(m_decoder.DeliverVideo(0));
    m_media->m_fMasterTime = 1.0f;
    for (int state : {KRT_MediaStruct::PLAY_STOPPED, KRT_MediaStruct::PLAY_PAUSED}) {
        m_media->m_iPlayState = state;
        // Running before each selection, so the check below can tell that the selection itself
        // stopped it.
        m_media->m_clock.Restart();
        EXPECT_EQ(Select(), nullptr);
        EXPECT_TRUE(m_media->m_clock.IsStopped());
    }
    m_media->m_iPlayState = KRT_MediaStruct::PLAY_PLAYING;
    m_media->m_bRunning = false;
    EXPECT_EQ(Select(), nullptr);
    m_media->m_bRunning = true;
    // The same frame is still there to be shown, so the refused selections before it neither freed
    // nor consumed it.
    EXPECT_EQ(SelectedPts(), 0);
}

// A looping video-only clip that ends restarts from inside the frame selection, where the
// renderer holds the pool lock that the seek's flush needs too.
TEST_F(FrameSelection, ALoopingClipRestartsAtItsEndWithoutTakingThePoolLockTwice) {
    m_clip->SetLoop(true);
    for (int64_t pts : {9920, 9960})
        ASSERT_TRUE(m_decoder.DeliverVideo(pts));
    // At 9990 ms both frames are due, so 9960 is chosen and 9920 freed. Once the last one is taken
    // too, the pool is empty at the decoder's end, which is the condition for the restart.
    m_media->m_fMasterTime = 9.99f;
    m_decoder.m_bEnd = true;
    KRT_IBuffer* last = Select();
    ASSERT_NE(last, nullptr) << "the last frame is shown before the clip restarts";
    EXPECT_EQ(last->GetPts(), 9960);
    EXPECT_FALSE(m_media->m_bVideoEnded.load());
    last->SetBufferState(KRT_BUFFER_FREE); // taken by the renderer
    // Run on another thread so that a deadlock shows as a timeout. The test then has to abort
    // instead of returning, because the destructor of a future from std::async waits for its task
    // and would hang as well.
    auto selected = std::async(std::launch::async, [this] { return Select(); });
    if (selected.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the frame selection deadlocked on the pool lock";
        std::abort();
    }
    EXPECT_EQ(selected.get(), nullptr);
    EXPECT_FLOAT_EQ(m_media->m_fMasterTime.load(), 0.0f);
    EXPECT_FALSE(m_media->m_bVideoEnded.load()) << "played again";
    // The play thread it started reaches the playing state at once: the stream has no audio.
    for (int i = 0; i < 5000 && !m_engine.Query_IsPlaying(m_clip); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(m_engine.Query_IsPlaying(m_clip));
    m_engine.ReleaseClip(m_clip);
    // Waits for the record's deletion and with it the end of its threads, so m_starts can be read
    // without a race. Its one entry, 0, shows that decoding was restarted once, from the
    // beginning.
    m_engine.Release();
    ASSERT_EQ(m_decoder.m_starts.size(), 1u);
    EXPECT_EQ(m_decoder.m_starts[0], 0);
}

// The stream lasts 10000 ms. A looping clip takes the position modulo the duration, so 25000
// becomes 5000. Without looping, 10000 is still accepted because it equals the end, while 25000
// lies beyond it and is refused.
TEST_F(FrameSelection, SeeksWrapOnLoopingClipsAndStopAtTheEndOfOthers) {
    struct Case {
        bool loop;
        int position;
        int seekedTo; // -1: the seek stops before it changes anything
    };
    for (const Case& c : std::vector<Case>{{true, 25000, 5000},
                                           {true, 3000, 3000},
                                           {false, 3000, 3000},
                                           {false, 10000, 10000},
                                           {false, 25000, -1}}) {
        SCOPED_TRACE(std::to_string(c.position) + (c.loop ? " looping" : ""));
        m_clip->SetLoop(c.loop);
        // Set afresh in each round because a completed seek leaves the record stopped at its new
        // position, which would hide what the next seek does.
        m_media->m_iPlayState = KRT_MediaStruct::PLAY_PLAYING;
        m_media->m_fMasterTime = 1.5f;
        m_media->m_bFlushing = false;
        ASSERT_TRUE(m_decoder.DeliverVideo(40));
        m_engine.Cmd_Seek(m_clip, c.position);
        EXPECT_TRUE(m_decoder.m_bPaused.load() == (c.seekedTo < 0));
        if (c.seekedTo < 0) {
            EXPECT_EQ(m_media->m_iPlayState.load(), KRT_MediaStruct::PLAY_PLAYING);
            EXPECT_FLOAT_EQ(m_media->m_fMasterTime.load(), 1.5f);
            EXPECT_TRUE(m_media->m_bFlushing.load());
        } else {
            EXPECT_EQ(m_media->m_iPlayState.load(), KRT_MediaStruct::PLAY_STOPPED);
            EXPECT_EQ(m_engine.GetCurrentPosition(m_clip), c.seekedTo);
            EXPECT_EQ(m_media->m_iStartPosition.load(), c.seekedTo);
            EXPECT_TRUE(Times(KRT_BUFFER_FILLED).empty());
            EXPECT_FALSE(m_media->m_bFlushing.load());
        }
        // Taken only now, because the seek locks the pool itself for its flush. The flush here
        // removes a frame that a refused seek may have left for the next round.
        KRT_MediaPoolLock guard(Pool());
        Pool().FlushVideoBuffers();
    }
    EXPECT_EQ(m_engine.GetDuration(m_clip), 10000);
}

TEST_F(FrameSelection, RewindEjectAndTheShowFrameCommandsDoNothingEvenForARecord) {
    ASSERT_TRUE(m_decoder.DeliverVideo(0));
    // A time that differs from any target of the commands below: a rewind would move it to 0 and
    // ShowFrame to 3, so an unchanged 0.5 shows that none of them acted.
    m_media->m_fMasterTime = 0.5f;
    m_engine.Cmd_Rewind(m_clip);
    m_engine.Cmd_Eject(m_clip);
    m_engine.Cmd_ShowFirstFrame(m_clip);
    m_engine.Cmd_ShowLastFrame(m_clip);
    m_engine.Cmd_ShowFrame(m_clip, 3.0f);
    EXPECT_TRUE(m_engine.Query_IsPlaying(m_clip));
    EXPECT_FLOAT_EQ(m_media->m_fMasterTime.load(), 0.5f);
    EXPECT_EQ(Times(KRT_BUFFER_FILLED), std::vector<int64_t>{0});
    EXPECT_FALSE(m_engine.Query_IsEnded(m_clip));
    EXPECT_EQ(m_engine.Cmd_GetVolume(m_clip), 0);
    EXPECT_TRUE(m_engine.Query_IsLoaded(m_clip));
}

// The gain is 1 + level / 10000, held between 0 and 2. So 5000 gives 1.5, -20000 would give -1 and
// becomes 0, and 40000 would give 5 and becomes 2.
TEST_F(FrameSelection, VolumeLevelsBecomeGainsWithinSilenceAndDouble) {
    // The fixture does not do this itself. OpenAL names can be generated only with a current
    // context, which the engine's Init provides.
    m_engine.Init(nullptr);
    ASSERT_TRUE(m_media->m_alNames.Generate(5));
    const ALuint source = m_media->m_alNames.Source();
    ASSERT_NE(source, 0u);
    struct Case {
        int level;
        float gain;
    };
    for (const Case& c : std::vector<Case>{
             {-10000, 0.0f}, {0, 1.0f}, {5000, 1.5f}, {-20000, 0.0f}, {40000, 2.0f}}) {
        m_engine.Cmd_SetVolume(m_clip, c.level);
        // Starts at a value that no case expects, so a query that fails to write the gain cannot
        // pass by accident.
        ALfloat gain = -1.0f;
        alGetSourcef(source, AL_GAIN, &gain);
        EXPECT_FLOAT_EQ(gain, c.gain) << c.level;
    }
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// The stream is opened with the exact in and out points in milliseconds, 2.7 s as 2700 and 5 s as
// 5000, but the seek drops the fraction: 2.7 s becomes 2 s, thus 2000.
TEST_F(FrameSelection, LoadAndPlaySeeksToTheWholeSecondsOfTheInPoint) {
    // Loaded under another name: the load starts a load thread that reopens the stream.
    m_media->SetLoadedName(L"before.mov");
    m_clip->SetClipName(L"");
    m_engine.Cmd_LoadAndPlay(m_clip, L"named.mov", 2.7f, 5.0f);
    EXPECT_EQ(m_clip->GetClipName(), L"named.mov");
    for (int i = 0; i < 5000 && !m_engine.Query_IsLoaded(m_clip); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Released before the decoder's and the engine's lists are read, so the load thread can no
    // longer add to them.
    m_engine.ReleaseClip(m_clip);
    m_engine.Release();
    const auto opened = m_decoder.Opened();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].path, L"named.mov");
    EXPECT_EQ(opened[0].in, 2700);
    EXPECT_EQ(opened[0].out, 5000);
    EXPECT_EQ(m_engine.m_seeks, std::vector<int>{2000});
}

TEST(KRT_MediaEngine, AClipFileIsReadAsItWasJudgedAndNeverThroughALinkOfTheCacheFolder) {
    // Archives of the cache folder: one as it was written, and one whose name a link to an
    // outside file took after it was written. The decoder reaches the first through the
    // file the load opened; the second is skipped and never reaches the decoder.
    namespace fs = std::filesystem;
    KRTError log;
    quelm::test::ScopedCacheDir cache;
    quelm::test::TempDir outside;
    const fs::path archives = cache.path() / "archives";
    fs::create_directories(archives);
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // load reads it.
    std::ofstream(archives / "written.mov") << "inside";
    std::ofstream(outside.path() / "clip.mov") << "outside";
    fs::create_symlink(outside.path() / "clip.mov", archives / "planted.mov");
    const struct {
        const wchar_t* name;
        const char* read; // nullptr: never opened
    } cases[] = {{L"archives/written.mov", "inside"}, {L"archives/planted.mov", nullptr}};
    for (const auto& c : cases) {
        PatternDecoder decoder;
        TestMediaEngine engine;
        auto clip = std::make_shared<KRT_Clip>();
        clip->SetClipName(c.name);
        KRT_MediaStruct& media = engine.Insert(clip, &decoder);
        engine.Cmd_Load(clip, 0.0f, 1.0f);
        for (int i = 0; i < 5000 && media.m_iLoadState.load() == KRT_MediaStruct::LOAD_LOADING; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto opened = decoder.Opened();
        if (c.read) {
            ASSERT_EQ(opened.size(), 1u);
            // The content is compared, not the path, since the decoder may be given a path other
            // than the clip's name. It is read before the record is released, while the file
            // opened by the load is still held.
            std::string text;
            std::getline(std::ifstream(fs::path(opened[0].path)), text);
            EXPECT_EQ(text, c.read);
        } else {
            EXPECT_TRUE(opened.empty());
            // A skipped archive ends in a definite failed state, so whoever waits for the load
            // does not wait for ever.
            EXPECT_EQ(media.m_iLoadState.load(), KRT_MediaStruct::LOAD_FAILED);
        }
        engine.ReleaseClip(clip);
        engine.Release();
    }
}

// A BGRA stream gives texture kind 2 and a YUV420 stream kind 3. The formats 1 and 3 match
// neither, so the load fails, logs error id 1 and leaves the kind at 0.
TEST(KRT_MediaEngine, TheLoadChoosesTheTextureKindByStreamFormatAndRefusesOthers) {
    KRTError log;
    struct Case {
        int format;
        int loadState;
        int textureKind;
    };
    for (const Case& c :
         std::vector<Case>{{KRT_VIDEO_FORMAT_BGRA, KRT_MediaStruct::LOAD_LOADED, 2},
                           {KRT_VIDEO_FORMAT_YUV420, KRT_MediaStruct::LOAD_LOADED, 3},
                           {1, KRT_MediaStruct::LOAD_FAILED, 0},
                           {3, KRT_MediaStruct::LOAD_FAILED, 0}}) {
        SCOPED_TRACE(c.format);
        PatternStream stream;
        stream.videoFormat = c.format;
        PatternDecoder decoder(stream);
        TestMediaEngine engine;
        engine.Init(nullptr);
        auto clip = std::make_shared<KRT_Clip>();
        clip->SetClipName(L"format.mov");
        KRT_MediaStruct& media = engine.Insert(clip, &decoder);
        log.GetLastErrorID();
        engine.Cmd_Load(clip, -1.0f, -1.0f);
        for (int i = 0; i < 5000 && media.m_iLoadState.load() == KRT_MediaStruct::LOAD_LOADING; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(media.m_iLoadState.load(), c.loadState);
        EXPECT_EQ(media.m_iTextureParameter.load(), c.textureKind);
        if (c.loadState == KRT_MediaStruct::LOAD_FAILED) {
            EXPECT_EQ(log.GetLastErrorID(), 1u) << "refused with a log line";
        }
        // The clip was not released first, so Release itself has to end and delete a record that
        // is still listed, before the decoder goes out of scope.
        engine.Release();
    }
}

// The record is built without being inserted, so its own destructor is what deletes the names,
// with no help from the engine's release.
TEST(KRT_MediaEngine, ARecordDeletesItsOpenALNamesWhenItEnds) {
    TestMediaEngine engine;
    engine.Init(nullptr);
    ALuint source = 0;
    std::vector<ALuint> buffers;
    {
        KRT_MediaStruct media(std::make_unique<KRT_MediaBuffer>(), nullptr, nullptr, nullptr, false,
                              false);
        ASSERT_TRUE(media.m_alNames.Generate(5));
        // Copied out because the record and its list of names are gone by the time the names are
        // checked.
        source = media.m_alNames.Source();
        buffers.assign(media.m_alNames.Buffers().begin(), media.m_alNames.Buffers().end());
        ASSERT_EQ(buffers.size(), 5u);
        EXPECT_EQ(alIsSource(source), AL_TRUE);
    }
    // Checked before the engine is released, as asking about a name needs a current context just
    // as deleting it did.
    EXPECT_EQ(alIsSource(source), AL_FALSE);
    for (ALuint buffer : buffers)
        EXPECT_EQ(alIsBuffer(buffer), AL_FALSE);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    engine.Release();
}

} // namespace

} // namespace KRT_MediaEngine_test
