// The media record's starting state and its end, and the playback clock it carries.
#include "anim/KRT_Clip.h"
#include "runtime/KRT_IDecoderPlugin.h"
#include "runtime/KRT_MediaStruct.h"
#include "scene/KRT_Image.h"

#include <gtest/gtest.h>

#include <memory>

namespace KRT_MediaStruct_test {

namespace {

// Stands in for a real decoder: opening and starting answer 1, stream queries answer 0, and closes
// are counted so that a test can tell one close from none or two.
class ClosingDecoder : public KRT_IDecoderPlugin {
public:
    int OpenStream(const std::wstring&, int, int, int, int, int, int) override { return 1; }
    void CloseStream() override { ++m_iCloses; }
    int GetVideoStreamInfo(KRT_IVideoBufferInfo*) override { return 0; }
    int GetAudioStreamInfo(KRT_IAudioBufferInfo*) override { return 0; }
    void SetMediaBuffer(KRT_IMediaBuffer*) override {}
    int StartDecoding(int) override { return 1; }
    void SetDecodePause(bool, int) override {}
    int Query(int, void*) override { return 0; }
    std::wstring Command(const std::wstring&) override { return {}; }
    int m_iCloses = 0;
};

TEST(KRT_MediaStruct, StartsStoppedWithTheSwitchesItWasGiven) {
    auto clip = std::make_shared<KRT_Clip>();
    auto image = std::make_shared<KRT_Image>();
    KRT_MediaStruct media(std::make_unique<KRT_MediaBuffer>(), nullptr, clip, image, true, false);
    EXPECT_EQ(media.m_spClip, clip);
    EXPECT_EQ(media.m_spImage, image);
    EXPECT_NE(media.m_pMediaBuffer, nullptr);
    EXPECT_TRUE(media.m_bTextureFlag);
    EXPECT_FALSE(media.m_bSceneVideo);
    EXPECT_TRUE(media.m_bTexturePending);
    EXPECT_FALSE(media.IsLoaded());
    EXPECT_FALSE(media.m_bRunning);
    EXPECT_EQ(media.m_iPlayState, KRT_MediaStruct::PLAY_STOPPED);
    EXPECT_EQ(media.m_fInPoint, -1.0f);
    EXPECT_EQ(media.m_fOutPoint, -1.0f);
    // The start value lies below zero, so it differs from the time 0 of a stream's first frame.
    EXPECT_EQ(media.m_fLastFrameTime, -0.001f);
    EXPECT_EQ(media.m_iTextureParameter, 0);
    EXPECT_TRUE(media.m_alNames.empty());
    EXPECT_TRUE(media.m_clock.IsStopped());

    // Setting the state by hand is enough, because IsLoaded answers from this field and no load
    // has to run.
    media.m_iLoadState = KRT_MediaStruct::LOAD_LOADED;
    EXPECT_TRUE(media.IsLoaded());
}

TEST(KRT_MediaStruct, EndingStopsItsThreadsAndClosesItsDecoderOnce) {
    // Declared outside the inner block so that it outlives the record, which calls CloseStream on
    // it while ending.
    ClosingDecoder decoder;
    auto clip = std::make_shared<KRT_Clip>();
    std::weak_ptr<KRT_Clip> watched = clip;
    {
        // The clip is moved in, leaving the record with the only strong reference; the weak
        // pointer then shows whether the record released it.
        KRT_MediaStruct media(std::make_unique<KRT_MediaBuffer>(), &decoder, std::move(clip),
                              nullptr, false, true);
        // Must be set before the thread starts, or the worker could read false and leave at once,
        // and the test would no longer show that the record stops it.
        media.m_bRunning = true;
        // A worker that runs until the record ends it; the join ends the test.
        media.m_audioThread = std::thread([&media] {
            while (media.m_bRunning)
                std::this_thread::yield();
        });
    }
    EXPECT_EQ(decoder.m_iCloses, 1);
    EXPECT_TRUE(watched.expired()) << "the record let its clip go";

    // A record without buffer, decoder, clip or image must be constructible, and must also end
    // without a decoder to close when the test returns.
    KRT_MediaStruct noDecoder(nullptr, nullptr, nullptr, nullptr, false, false);
    EXPECT_EQ(noDecoder.m_pMediaBuffer, nullptr);
}

TEST(Timer2, KeepsTheTimeBetweenRestartAndStop) {
    Timer2 clock;
    EXPECT_TRUE(clock.IsStopped());
    clock.Stop(5.0); // already stopped: nothing changes
    EXPECT_EQ(clock.GetElapsed(), 0.0);

    clock.Restart(10.0);
    EXPECT_FALSE(clock.IsStopped());
    // The elapsed time below shows which start counted: 12.5 - 10.0 gives 2.5, while a start moved
    // to 11.0 would give 1.5.
    clock.Restart(11.0); // already running: the start stays
    clock.Stop(12.5);
    EXPECT_TRUE(clock.IsStopped());
    EXPECT_EQ(clock.GetElapsed(), 2.5);

    // The real clock moves forward.
    const double before = clock.Now();
    clock.Restart();
    clock.Stop();
    // Two readings of the real clock may be equal, so zero has to pass here.
    EXPECT_GE(clock.GetElapsed(), 0.0);
    EXPECT_GE(clock.Now(), before);
}

} // namespace

} // namespace KRT_MediaStruct_test
