/*
 * Commits windows one after another on a background thread, so that the requester doesn't wait for
 * the commit it asks for. The first Request starts a thread; requests made while it works go into
 * m_pending, which the same thread drains before it clears m_bCommitting and ends. m_lock guards
 * all of this state but is not held during a commit.
 */
#include "KRTViewportVideoCommitter.h"

#include "runtime/KRT_IViewportVideoInputs.h"

#include <utility>

KRTViewportVideoCommitter::KRTViewportVideoCommitter()
    : m_commit([](int32_t window) {
          if (KRT_IViewportVideoInputs* inputs = KRT_IViewportVideoInputs::Get())
              inputs->CommitViewportVideoChanges(window);
      }) {}

KRTViewportVideoCommitter::~KRTViewportVideoCommitter() {
    Join();
}

void KRTViewportVideoCommitter::SetCommit(Commit commit) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_commit = std::move(commit);
}

void KRTViewportVideoCommitter::Request(int32_t window) {
    std::thread finished;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_bCommitting) {
            m_pending.insert(window);
            return;
        }
        m_bCommitting = true;
        // The previous thread cleared the flag as its last step: it has ended or is ending.
        finished = std::move(m_thread);
        // Assigning over a joinable std::thread terminates the process, so the old one had to be
        // moved out first.
        m_thread = std::thread([this, window] { Body(window); });
    }
    if (finished.joinable())
        finished.join();
}

bool KRTViewportVideoCommitter::IsCommitting() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bCommitting;
}

void KRTViewportVideoCommitter::Join() {
    std::thread thread;
    {
        // Held only for the move: Body needs this lock to finish, so joining under it would
        // deadlock.
        std::lock_guard<std::mutex> guard(m_lock);
        thread = std::move(m_thread);
    }
    // The thread runs the pending commits before it ends.
    if (thread.joinable())
        thread.join();
}

void KRTViewportVideoCommitter::Body(int32_t window) {
    for (;;) {
        Commit commit;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Copied for each window, so SetCommit during a commit takes effect from the next
            // window on.
            commit = m_commit;
        }
        if (commit)
            commit(window);
        std::lock_guard<std::mutex> guard(m_lock);
        // Testing and clearing the flag under one lock loses no request: it is either seen here or
        // finds the flag cleared and starts a thread.
        if (m_pending.empty()) {
            m_bCommitting = false;
            return;
        }
        window = *m_pending.begin();
        m_pending.erase(m_pending.begin());
    }
}
