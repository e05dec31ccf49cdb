#pragma once
// The pipe sequencer. A pipe is a numbered stream of commands from one client; every entry
// gets the next number (tick) of its pipe when it is queued, and may run only when it is the
// next one of its pipe and no earlier entry of that pipe is still running or waiting. Entries
// of one pipe may sit in different queues and still run in order; pipes run independently.
//
// Each pipe has its own lock. Numbering an entry and pushing it, and granting an entry and
// taking it off its queue, are each done while that lock is held (KRTCommandQueue), so two
// producers of one pipe cannot queue out of order and a clear cannot fall between a take and
// its grant. Lock order: a pipe's lock, then a queue's lock.
#include "KRTClock.h"
#include "KRT_CommandEntry.h"
#include "KRT_Lock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

enum KRT_PIPE_STATE : int32_t {
    KRT_PIPE_FREE = 0,
    KRT_PIPE_EXECUTING = 1,
    KRT_PIPE_WAITING = 2,
};

struct KRT_Command_Pipeline_Status {
    KRT_PIPE_STATE m_eState = KRT_PIPE_FREE;
    uint32_t m_ulPipeID = 0;
    uint32_t m_uiExpectedTick = 0;
    uint32_t m_uiWaitMs = 0;    // while waiting
    uint32_t m_uiWaitStart = 0; // clock value when the wait began
};

enum class KRTPipeVerdict {
    Granted,
    Refused, // not its turn yet: ask again later
    Stale,   // numbered before the last clear of its pipe: never runs
};

class KRTCommandPipeStatus {
    struct Pipe;

public:
    // Far more pipes than the queues can hold entries (KRTCommandQueue's bound), so a new
    // pipe always finds an idle one to replace; each costs about a hundred bytes.
    static constexpr size_t kDefaultMaxPipes = 16384;

    explicit KRTCommandPipeStatus(KRTClock& clock = KRTClock::System(),
                                  size_t maxPipes = kDefaultMaxPipes);
    ~KRTCommandPipeStatus();
    KRTCommandPipeStatus(const KRTCommandPipeStatus&) = delete;
    KRTCommandPipeStatus& operator=(const KRTCommandPipeStatus&) = delete;

    // One pipe, held under its lock for as long as this object lives.
    class PipeLock {
    public:
        uint32_t GetPipe() const;
        // Gives entry the pipe's next tick, its clear count and the time it is queued at; the
        // tick is used up by
        // CommitNumber, once the entry is safely queued.
        void Number(KRT_CommandEntry& entry) const;
        void CommitNumber();
        KRTPipeVerdict Request(const KRT_CommandEntry& entry);
        void Release(const KRT_CommandEntry& entry);
        void Clear();
        // A numbered entry went on a queue, or came off one (granted or dropped): a pipe
        // with entries on a queue is never forgotten.
        void NoteQueued();
        void NoteTaken();
        // No entry holds the pipe: none runs, and a wait (if one was the last) is over.
        bool IsIdle() const;
        // Numbered before the pipe's last clear: it will never run.
        bool IsStale(const KRT_CommandEntry& entry) const;
        // Whether entry is its pipe's next and nothing runs in the pipe: only a wait's time
        // may still hold it (Request would grant it, or will once the wait is over). An entry
        // this answers false for can run only after a release or a clear of its pipe.
        bool MayRunNext(const KRT_CommandEntry& entry) const;

    private:
        friend class KRTCommandPipeStatus;
        PipeLock(std::shared_ptr<Pipe> pipe, KRTClock& clock);
        std::shared_ptr<Pipe> m_pPipe;
        KRTClock* m_pClock;
        std::unique_lock<KRT_Lock> m_lock;
    };

    // The pipe under its lock, made when it is new whatever the bound.
    PipeLock LockPipe(uint32_t pipe);
    // The pipe a new entry is numbered in: made when it is new and there is room (idle pipes
    // forgotten to make it); none when the bound is reached and every pipe holds something.
    std::optional<PipeLock> LockPipeForNewEntry(uint32_t pipe);
    // The pipe when it is kept; none when it is not (nothing of it is queued or running).
    std::optional<PipeLock> LockKnownPipe(uint32_t pipe);
    size_t PipeCount();

    // The tick for a new entry of pipe: 1, 2, 3, ... from the first call or the last clear.
    uint32_t GetNextPipeTickCounter(uint32_t pipe);
    // May entry run now? A granted entry holds its pipe until released (a Wait entry until
    // its time is over). Stale entries are refused.
    bool RequestExecutePipeCommand(const KRT_CommandEntry& entry);
    KRTPipeVerdict Request(const KRT_CommandEntry& entry);
    // Frees the pipe when entry is the one holding it (a Wait keeps waiting).
    void ReleaseExecutePipeCommand(const KRT_CommandEntry& entry);
    // Restarts the pipe's numbering at 1 under a new clear count; a wait ends, a running
    // entry keeps the pipe until its release.
    void ClearPipeCommand(uint32_t pipe);
    // No pipe is executing or waiting.
    bool AllFree();
    // Forgets every pipe's run state; the numbering stays.
    void CleanCmdPipeStatusMap();
    // Logs the next tick of every numbered pipe (500, "WINFO").
    void DumpPipeCounter();
    // The pipe's run state, when an entry of it has run since the last clean.
    std::optional<KRT_Command_Pipeline_Status> GetPipelineStatus(uint32_t pipe);

private:
    enum class Find { Existing, AddAlways, AddWithinBound };

    std::shared_ptr<Pipe> Lookup(uint32_t pipe, Find how);
    std::optional<PipeLock> Acquire(uint32_t pipe, Find how);
    // Forgets every idle pipe; under the map lock.
    void ForgetIdlePipes();
    std::map<uint32_t, std::shared_ptr<Pipe>> Snapshot();

    KRTClock& m_clock;
    const size_t m_maxPipes;
    // Guards the map only. A forgotten pipe leaves the map but lives on while a lock holds
    // it; the holder sees it forgotten and looks the pipe up again.
    KRT_Lock m_mapLock;
    std::map<uint32_t, std::shared_ptr<Pipe>> m_pipes;
};
