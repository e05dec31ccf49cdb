// The frame loop draws a video layer, whose update and draw passes look the viewport's
// video record up by name, while other threads commit the input (registering a record),
// clear it again (the commit releases the record nothing shows), load and unload a
// playlist's video and release the scenes that hold the clips: every frame draws, and no
// record is left at the end.
#include <epoxy/gl.h>

#include "EngineWithMediaTest.h"
#include "PatternDecoder.h"
#include "VideoLayerScene.h"

#include "scene/KRT_Container.h"
#include "scene/KRT_Scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace KRT_EngineVideoDrawThreads_gl_test {

using quelm::test::EngineWithMediaTest;
using quelm::test::RegisteringMediaEngine;

namespace {

constexpr uint32_t kChannel = 4;

class KRT_EngineVideoDrawThreadsGL : public EngineWithMediaTest<RegisteringMediaEngine> {
protected:
    void SetUp() override {
        EngineWithMediaTest::SetUp();
        const uint32_t station = m_engine->GenerateStationIDbyStationName(L"Race");
        AddWindow(1, 64, 64, 1);
        Show(1, 0, station, kChannel);
        Commit();
        m_instance = quelm::test::PutVideoLayerOnAir(*m_engine, m_cache.path(), station, kChannel);
        ASSERT_NE(m_instance, nullptr);
    }
    void TearDown() override {
        m_instance.reset();
        EngineWithMediaTest::TearDown();
    }

    std::shared_ptr<KRT_ISceneInstance> m_instance;
};

TEST_F(KRT_EngineVideoDrawThreadsGL, FramesDrawnWhileRecordsAreCommittedRemovedAndReleased) {
    std::atomic<bool> done{false};
    std::thread committer([&] {
        for (int round = 0; round < 150; ++round) {
            m_engine->SetViewportVideoInput(1, 0, 0, L"race");
            m_engine->CommitViewportVideoChanges(1);
            m_engine->PlaylistLoadVideo(L"list");
            m_engine->SetViewportVideoInput(1, 0, 0, L"");
            m_engine->CommitViewportVideoChanges(1);
            m_engine->PlaylistUnloadVideo(L"list");
        }
        done = true;
    });
    std::thread releaser([&] {
        while (!done.load()) {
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

    int frames = 0;
    int failed = 0;
    int glErrors = 0;
    do {
        Advance(0.02);
        failed += m_engine->Run(1, 0) == 1 ? 0 : 1;
        glErrors += glGetError() == GL_NO_ERROR ? 0 : 1;
        ++frames;
    } while (!done.load());
    committer.join();
    releaser.join();

    EXPECT_GT(frames, 0);
    EXPECT_EQ(failed, 0) << "every frame ran";
    EXPECT_EQ(glErrors, 0);
    EXPECT_GT(m_media.m_iLoads.load(), 0) << "records were registered and loaded";
    EXPECT_TRUE(m_media.GetMediaList().empty()) << "every record released at the end";
    // Drawn once more with nothing registered: the layer still draws.
    Advance(0.02);
    EXPECT_EQ(m_engine->Run(1, 0), 1);
}

} // namespace

} // namespace KRT_EngineVideoDrawThreads_gl_test
