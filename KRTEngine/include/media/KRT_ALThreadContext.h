#pragma once
// The process's current OpenAL context, made the calling thread's own context for as long as
// this object lives (the thread's earlier one, usually none, comes back after). OpenAL Soft
// looks up the context of every call: for a thread without a context of its own it takes a
// lock that every thread of the process shares, for one of its own it takes none. The audio
// thread makes a few dozen calls a pass (each checked for errors), so the lock was most of
// what a pass cost besides OpenAL's own work. Calls go to the same context either way; where
// OpenAL lacks the extension nothing changes.
class KRT_ALThreadContext {
public:
    // Made on the thread that makes the calls, and destroyed on it.
    KRT_ALThreadContext();
    ~KRT_ALThreadContext();
    KRT_ALThreadContext(const KRT_ALThreadContext&) = delete;
    KRT_ALThreadContext& operator=(const KRT_ALThreadContext&) = delete;

private:
    void* m_pPrevious = nullptr; // ALCcontext: the thread's own before
    bool m_bSet = false;
};
