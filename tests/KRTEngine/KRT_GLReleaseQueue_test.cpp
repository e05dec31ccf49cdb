/*
 * Covers a queue that collects OpenGL names to be released, and the global hook through which
 * scene code hands names to it. Names are accepted only while the queue is open, and they come out
 * by draining it or by closing it. The hook forwards to whichever queue is installed, so a name
 * arrives only if a queue is both installed and open.
 */
#include "render/KRT_GLReleaseQueue.h"

#include "render/KRT_GraphicsOGL.h"
#include "scene/KRT_IGLNameRelease.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace KRT_GLReleaseQueue_test {

namespace {

TEST(KRTGLReleaseQueue, QueuesNonZeroNamesWhileOpen) {
    KRT_GLReleaseQueue queue;
    EXPECT_FALSE(queue.IsOpen());
    // Pushed before opening, so the name is dropped and does not turn up after Open.
    queue.Push({{KRT_GLObjectKind::Texture, 1}});
    EXPECT_TRUE(queue.TakeAll().empty());

    queue.Open();
    // The zero name is filtered out on its own; buffer 2 from the same push is kept.
    queue.Push({{KRT_GLObjectKind::Texture, 0}, {KRT_GLObjectKind::Buffer, 2}});
    queue.Push({{KRT_GLObjectKind::FrameBuffer, 3}});
    EXPECT_EQ(queue.TakeAll(), (std::vector<KRT_GLName>{{KRT_GLObjectKind::Buffer, 2},
                                                        {KRT_GLObjectKind::FrameBuffer, 3}}));
    EXPECT_TRUE(queue.TakeAll().empty());

    queue.Push({{KRT_GLObjectKind::RenderBuffer, 4}});
    // Closing hands back what was still queued, so the caller can release it.
    EXPECT_EQ(queue.Close(), (std::vector<KRT_GLName>{{KRT_GLObjectKind::RenderBuffer, 4}}));
    EXPECT_FALSE(queue.IsOpen());
}

TEST(KRTGLReleaseQueue, TakesPushesFromManyThreads) {
    KRT_GLReleaseQueue queue;
    queue.Open();
    constexpr int kThreads = 4, kPushes = 500;
    std::vector<KRT_GLName> drained;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is copied because the loop variable changes. Thread 0 pushes names
            // 1 to 500 and thread 3 pushes 1501 to 2000, so no name is pushed twice.
            threads.emplace_back([&queue, t] {
                for (int i = 1; i <= kPushes; ++i)
                    queue.Push(
                        {{KRT_GLObjectKind::Texture, static_cast<uint32_t>(t * kPushes + i)}});
            });
        }
        // Drains while the pushes may still be running; the jthreads join at the end of the block,
        // so the last drain afterwards sees everything that is left.
        for (int i = 0; i < 100; ++i) {
            const auto part = queue.TakeAll();
            drained.insert(drained.end(), part.begin(), part.end());
        }
    }
    const auto rest = queue.TakeAll();
    drained.insert(drained.end(), rest.begin(), rest.end());
    ASSERT_EQ(drained.size(), size_t{kThreads * kPushes});
    // One slot more than the number of names, because they start at 1.
    std::vector<bool> seen(kThreads * kPushes + 1, false);
    for (const KRT_GLName& name : drained) {
        ASSERT_FALSE(seen[name.name]);
        seen[name.name] = true;
    }
}

TEST(KRTGLReleaseQueue, SceneNamesReachTheQueueOnlyWhileInstalledAndOpen) {
    KRT_GLReleaseQueue queue;
    ASSERT_EQ(KRT_IGLNameRelease::Get(), nullptr);
    EXPECT_FALSE(KRT_IGLNameRelease::IsAccepting());
    KRT_IGLNameRelease::Release({{KRT_GLObjectKind::Texture, 1}}); // nowhere to go

    KRT_IGLNameRelease::Set(&queue);
    // Installed but still closed, so name 2 is lost as well.
    EXPECT_FALSE(KRT_IGLNameRelease::IsAccepting());
    KRT_IGLNameRelease::Release({{KRT_GLObjectKind::Texture, 2}});
    queue.Open();
    EXPECT_TRUE(KRT_IGLNameRelease::IsAccepting());
    KRT_IGLNameRelease::Release({{KRT_GLObjectKind::Buffer, 3}});
    // Taking the queue out of the hook does not close it, but name 4 no longer finds it.
    KRT_IGLNameRelease::Set(nullptr);
    KRT_IGLNameRelease::Release({{KRT_GLObjectKind::Buffer, 4}});
    EXPECT_EQ(queue.Close(), (std::vector<KRT_GLName>{{KRT_GLObjectKind::Buffer, 3}}));
}

TEST(KRTGLReleaseQueue, TheDeviceInstallsTheProcessQueueForItsLifetime) {
    ASSERT_EQ(KRT_IGLNameRelease::Get(), nullptr);
    {
        KRT_GraphicsOGL device; // no context needed to build one
        EXPECT_EQ(KRT_IGLNameRelease::Get(), &KRT_GLReleaseQueue::Instance());
    }
    EXPECT_EQ(KRT_IGLNameRelease::Get(), nullptr);
}

} // namespace

} // namespace KRT_GLReleaseQueue_test
