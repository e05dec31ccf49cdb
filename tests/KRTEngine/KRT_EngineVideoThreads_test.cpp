// Media records come and go on the commit thread, and the scenes that hold their clips are
// released on another, while the page's queries, audio levels and decoder commands read
// them: every answer is one a live or an absent record gives.
#include "EngineWithMediaTest.h"
#include "PatternDecoder.h"

#include "scene/KRT_Container.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace KRT_EngineVideoThreads_test {

using quelm::test::EngineWithMediaTest;
using quelm::test::RegisteringMediaEngine;

namespace {

// Three threads share one engine. The committer runs 200 rounds of setting, loading, clearing and
// unloading two clips, then raises done, which ends the loops of the other two. The reader adds
// each answer outside the allowed values to bad, and the releaser gives back the clips the media
// engine took in. The verdict is read only after all three have been joined.
class KRT_EngineVideoThreads : public EngineWithMediaTest<RegisteringMediaEngine> {};

TEST_F(KRT_EngineVideoThreads, CommitsAndReleasesRaceTheQueriesSafely) {
    AddWindow(1, 64, 64, 1);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};

    std::thread committer([&] {
        for (int round = 0; round < 200; ++round) {
            m_engine->SetViewportVideoInput(1, 0, 0, L"race");
            m_engine->CommitViewportVideoChanges(1);
            m_engine->PlaylistLoadVideo(L"list");
            m_engine->SetViewportVideoInput(1, 0, 0, L"");
            m_engine->CommitViewportVideoChanges(1);
            m_engine->PlaylistUnloadVideo(L"list");
        }
        done = true;
    });
    std::thread reader([&] {
        while (!done.load()) {
            for (const wchar_t* url : {L"race", L"list"}) {
                const int64_t duration = m_engine->GetVideoDuration(url);
                // The comparison yields 0 or 1, so each wrong answer adds one to the atomic
                // counter. A record may come or go between two calls, so -1 and the live value are
                // both accepted each time.
                bad += duration != -1 && duration != 10000;
                const int64_t position = m_engine->GetVideoCurrentPosition(url);
                bad += position != -1 && position != 0;
                m_engine->IsVideoPlaying(url);
                m_engine->PauseVideo(url);
            }
            const std::wstring answer = m_engine->VideoDecoderCommand(1, 0, 0, L"q");
            // A command reaches either no record or the decoder of the viewport's own clip; an
            // answer naming the playlist clip would count as bad.
            bad += answer != L"novideo" && answer != L"q@race";
            const int level = m_engine->SetViewportAudioLevel(1, 0, 0, -10);
            bad += level != 0 && level != 1;
        }
    });
    std::thread releaser([&] {
        while (!done.load()) {
            // The engine releases videos by scene, so each clip taken is wrapped in a scene of its
            // own, as the root container's video.
            for (const auto& added : m_media.TakeAdded()) {
                auto root = std::make_shared<KRT_Container>();
                root->SetVideoClip(added.clip);
                auto scene = std::make_shared<KRT_Scene>();
                scene->SetContainer(root);
                m_engine->RemoveAllVideosInScene(scene);
            }
            std::this_thread::yield();
        }
    });
    committer.join();
    reader.join();
    releaser.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_TRUE(m_media.GetMediaList().empty()) << "every record released at the end";
}

} // namespace

} // namespace KRT_EngineVideoThreads_test
