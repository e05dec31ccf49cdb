// The viewport-video commits: one thread at a time, nothing asked for is lost, and the
// thread is joined. The invariants hold for any interleaving of the commits.
#include "KRTViewportVideoCommitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace KRTViewportVideoCommitter_test {

namespace {

// Commits that wait for the test's go before the first one ends, counting how many run at
// once.
class GatedCommits {
public:
    KRTViewportVideoCommitter::Commit Commit() {
        return [this](int32_t window) {
            const int running = ++m_running;
            m_maxRunning = std::max(m_maxRunning.load(), running);
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_started = true;
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_go; });
                m_windows.push_back(window);
            }
            --m_running;
        };
    }
    void WaitStarted() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [this] { return m_started; });
    }
    void Go() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_go = true;
        m_changed.notify_all();
    }
    std::vector<int32_t> Windows() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_windows;
    }
    int MaxRunning() const { return m_maxRunning.load(); }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_started = false;
    bool m_go = false;
    std::vector<int32_t> m_windows;
    std::atomic<int> m_running{0};
    std::atomic<int> m_maxRunning{0};
};

TEST(KRTViewportVideoCommitter, CommitsAskedForWhileOneRunsAreRunNextOncePerWindow) {
    GatedCommits commits;
    KRTViewportVideoCommitter committer;
    committer.SetCommit(commits.Commit());
    committer.Request(1);
    commits.WaitStarted();
    EXPECT_TRUE(committer.IsCommitting());
    committer.Request(2);
    committer.Request(2);
    committer.Request(3);
    committer.Request(1);
    commits.Go();
    committer.Join();
    EXPECT_FALSE(committer.IsCommitting());
    std::vector<int32_t> windows = commits.Windows();
    ASSERT_FALSE(windows.empty());
    EXPECT_EQ(windows.front(), 1);
    std::sort(windows.begin() + 1, windows.end());
    EXPECT_EQ(windows, (std::vector<int32_t>{1, 1, 2, 3}))
        << "each window asked for during the run is committed once after it";
    EXPECT_EQ(commits.MaxRunning(), 1);
}

TEST(KRTViewportVideoCommitter, ALaterRequestStartsAgainAfterTheThreadEnded) {
    std::atomic<int> count{0};
    KRTViewportVideoCommitter committer;
    committer.SetCommit([&](int32_t) { ++count; });
    for (int i = 0; i < 20; ++i)
        committer.Request(i % 3);
    committer.Join();
    // Requests met by a running thread wait in the pending set; none is lost, repeats of
    // a pending window fold into one.
    EXPECT_GE(count.load(), 3);
    EXPECT_LE(count.load(), 20);
    EXPECT_FALSE(committer.IsCommitting());
    committer.Request(7);
    committer.Join();
    EXPECT_GE(count.load(), 4);
}

TEST(KRTViewportVideoCommitter, WithoutAnInstalledVideoInterfaceACommitDoesNothing) {
    KRTViewportVideoCommitter committer;
    committer.Request(1);
    committer.Join();
    EXPECT_FALSE(committer.IsCommitting());
}

} // namespace

} // namespace KRTViewportVideoCommitter_test
