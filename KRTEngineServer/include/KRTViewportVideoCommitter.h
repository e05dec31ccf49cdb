#pragma once
// Commits the viewport video inputs of a window on a short-lived thread, one at a time in the
// process. A commit asked for while one runs is not lost: its window waits in a pending set
// and the running thread commits it next, so the last change of every window is committed.
// The thread is joined before the next one starts and by Join.
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

class KRTViewportVideoCommitter {
public:
    // What a commit runs for a window; the default asks the installed viewport-video
    // interface of the engine (nothing while none is installed).
    using Commit = std::function<void(int32_t window)>;

    KRTViewportVideoCommitter();
    ~KRTViewportVideoCommitter();
    KRTViewportVideoCommitter(const KRTViewportVideoCommitter&) = delete;
    KRTViewportVideoCommitter& operator=(const KRTViewportVideoCommitter&) = delete;

    void SetCommit(Commit commit);
    // Starts a thread for window, or queues window behind the running one.
    void Request(int32_t window);
    bool IsCommitting() const;
    // Waits until no commit runs or is pending, and joins the thread.
    void Join();

private:
    void Body(int32_t window);

    mutable std::mutex m_lock;
    bool m_bCommitting = false;
    std::set<int32_t> m_pending;
    std::thread m_thread;
    Commit m_commit;
};
