#pragma once
// A queue of command entries served by its worker threads (the import queue has several,
// each taking the next entry the sequencer lets run). The queue owns what it holds;
// destroying it deletes the entries without running them.
//
// Pages and stations queue what they like, as fast as they like, while a worker may be held
// by one slow command: the queue takes new entries only up to a count and a size in bytes.
// An entry past either is refused and what was queued before stays.
//
// A queue made with the pipe sequencer counts its entries in their pipes, so that a pipe
// with entries on a queue is never forgotten (KRTCommandPipeStatus).
#include "KRTCommandPipeStatus.h"
#include "KRT_CommandEntry.h"
#include "KRT_Lock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KRTCommandQueue {
public:
    using EntryPtr = std::unique_ptr<KRT_CommandEntry>;

    struct Limits {
        size_t maxEntries;
        size_t maxBytes; // the entries' own memory (Footprint)
    };
    // A client queues a few commands at a time, each well under a kilobyte; the largest
    // command a station can send (a 1 MiB frame, 4 MiB as wide text) still fits several times.
    static constexpr Limits kDefaultLimits{4096, size_t{32} << 20};

    enum class PushResult {
        Queued,
        QueueFull, // the entry would take the queue past its limits
        NoPipe,    // the pipe sequencer keeps no more pipes
    };

    // A station and window whose download count a cancelled entry gives back.
    struct Refund {
        uint32_t m_ulStationID;
        int32_t m_iWindow;
        bool operator==(const Refund&) const = default;
    };

    // What a worker's take found at the front.
    struct Taken {
        enum What {
            Empty,   // nothing queued
            Refused, // nothing queued may run yet; it all stays queued
            Dropped, // a cancelled entry, handed out to be deleted without running
            Granted, // handed out to run; its pipe is held until it is released
        } what = Empty;
        EntryPtr entry;
    };

    // pipes: the sequencer the entries are numbered and granted by (none: a plain list that
    // can neither number nor grant).
    explicit KRTCommandQueue(KRTCommandPipeStatus* pipes = nullptr, Limits limits = kDefaultLimits);
    KRTCommandQueue(const KRTCommandQueue&) = delete;
    KRTCommandQueue& operator=(const KRTCommandQueue&) = delete;

    // Appends entry as it is (its tick already drawn, or none), whatever the limits.
    void PushCommand(EntryPtr entry);
    // A refused entry goes back: at the front when its pipe is 0, at the back otherwise.
    void PushPriorityCommand(EntryPtr entry);
    EntryPtr FetchCommand();
    bool HaveQueue();
    int Size();
    // The bytes the queued entries take.
    size_t Bytes();

    // Numbers entry in its pipe and appends it as one step under the pipe's lock, so entries
    // of one pipe reach the queue in the order of their ticks whatever thread queues them.
    // The entry is moved in when queued; refused, it stays with the caller. A refused push,
    // or one that throws, uses up no tick.
    PushResult PushNumbered(EntryPtr& entry);

    // Whether the worker taking may run an entry now (for example, its view does not hold
    // too many workers already); asked under the entry's pipe lock and this queue's lock.
    using Admits = std::function<bool(const KRT_CommandEntry&)>;

    // The worker's turn: asks the sequencer about the front entry and takes it off the queue
    // when granted, both under the pipe's lock, so no clear falls in between. A granted
    // entry's onGranted runs under that lock and this queue's, so that what admits asks and
    // what onGranted records are one step for all the workers of the queue. An entry numbered
    // before its pipe's last clear is taken off as Dropped. A refused one goes back as
    // PushPriorityCommand puts it: a refused pipe-0 entry ends the turn in front; after any
    // other the next front is asked, until each entry queued at the start was asked once. An
    // entry that admits refuses goes to the back, whatever its pipe (other workers may take
    // it), and counts as asked.
    Taken TakeCommand(const std::function<void(const KRT_CommandEntry&)>& onGranted = {},
                      const Admits& admits = {});
    // Whether any queued entry is one that wanted answers true for; wanted runs under this
    // queue's lock.
    bool AnyQueued(const Admits& wanted);

    // Cancels every queued entry of pipe: its code becomes KRT_COMMAND_NONE and it stays
    // queued until a worker deletes it. Answers the download counts to give back, one per
    // cancelled import, image or playlist load; the caller gives them back outside the locks.
    std::vector<Refund> RemoveCommand(uint32_t pipe);

    // Whether an entry of the held pipe waits here that may still run (not cancelled, not
    // numbered before the pipe's last clear). The pipe's lock is held, so none of its entries
    // is queued or taken meanwhile.
    bool HoldsRunnable(const KRTCommandPipeStatus::PipeLock& held);

    // A worker whose turn found nothing it could run waits here, instead of looking again
    // every millisecond, until the queue changed since Changes answered seen, running turns
    // false, or milliseconds (real time) pass: the bound only limits what a missed wake could
    // cost. A change is an entry queued that may run now (the next of its pipe, nothing of
    // the pipe running, and admitted by some waiting worker's admits), which wakes one waiting
    // worker that admits it, or a Nudge, which wakes them all. An entry queued behind a
    // running one of its pipe wakes nobody: the release of its pipe nudges.
    uint64_t Changes();
    void WaitForChange(uint64_t seen, uint32_t milliseconds, const std::atomic<bool>& running,
                       const Admits& admits = {});
    // Something that may let a queued entry run changed elsewhere (a pipe was released or
    // cleared): the waiting workers look again, when anything is queued at all.
    void Nudge();
    // Ends every wait now (a worker is asked to stop).
    void WakeWaiters();
    // How many times a waiting worker was woken so far (a wait that ran out is none): what
    // each wake costs is a worker's look over the queue.
    uint64_t Wakes();

    // One line per entry, front first: "Pipe[<pipe>:<tick>] CMD[<name>]".
    std::wstring DumpQueue();

    // The memory an entry holds: itself and its texts and pairs.
    static size_t Footprint(const KRT_CommandEntry& entry);

private:
    // Under m_lock.
    bool Fits(const KRT_CommandEntry& entry) const;
    void Append(EntryPtr entry);
    void PutBack(EntryPtr entry);
    struct Waiter;
    // An entry was queued, under its pipe's lock (held, or none for a queue without a
    // sequencer) and m_lock: a waiting worker that could take it now is woken.
    void Queued(const KRT_CommandEntry& entry, const KRTCommandPipeStatus::PipeLock* held);
    // Every waiting worker looks again.
    void WakeAll();
    // Under m_lock: that one waiting worker looks again, and the wake is counted.
    void Wake(Waiter& waiter);
    EntryPtr PopFront();
    // Puts entry in with put (Append or PutBack) and counts it in its pipe.
    void Insert(EntryPtr entry, void (KRTCommandQueue::*put)(EntryPtr));
    // The front entry taken off under its pipe's lock and counted out of it.
    EntryPtr TakeFront();

    KRTCommandPipeStatus* const m_pPipes;
    const Limits m_limits;
    KRT_Lock m_lock;
    // Counted and told under m_lock, so that a worker's wait cannot miss a change.
    uint64_t m_changes = 0;
    uint64_t m_wakes = 0;
    // The workers waiting now, each woken on its own so that one entry wakes one worker.
    std::vector<Waiter*> m_waiters;
    std::deque<EntryPtr> m_entries;
    size_t m_bytes = 0;
};
