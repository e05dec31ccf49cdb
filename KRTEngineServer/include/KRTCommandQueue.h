#pragma once
// A queue of command entries served by one worker thread. The queue owns what it holds;
// destroying it deletes the entries without running them.
#include "KRTCommandPipeStatus.h"
#include "KRT_CommandEntry.h"
#include "KRT_Lock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KRTCommandQueue {
public:
    using EntryPtr = std::unique_ptr<KRT_CommandEntry>;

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

    KRTCommandQueue() = default;
    KRTCommandQueue(const KRTCommandQueue&) = delete;
    KRTCommandQueue& operator=(const KRTCommandQueue&) = delete;

    // Appends entry as it is (its tick already drawn, or none).
    void PushCommand(EntryPtr entry);
    // A refused entry goes back: at the front when its pipe is 0, at the back otherwise.
    void PushPriorityCommand(EntryPtr entry);
    EntryPtr FetchCommand();
    bool HaveQueue();
    int Size();

    // Numbers entry in its pipe and appends it as one step under the pipe's lock, so entries
    // of one pipe reach the queue in the order of their ticks whatever thread queues them.
    // A push that throws uses up no tick.
    void PushNumbered(EntryPtr entry, KRTCommandPipeStatus& pipes);

    // The worker's turn: asks the sequencer about the front entry and takes it off the queue
    // when granted, both under the pipe's lock, so no clear falls in between. A granted
    // entry's onGranted runs under that lock too. An entry numbered before its pipe's last
    // clear is taken off as Dropped. A refused one goes back as PushPriorityCommand puts it:
    // a refused pipe-0 entry ends the turn in front; after any other the next front is asked,
    // until each entry queued at the start was asked once.
    Taken TakeCommand(KRTCommandPipeStatus& pipes,
                      const std::function<void(const KRT_CommandEntry&)>& onGranted = {});

    // Cancels every queued entry of pipe: its code becomes KRT_COMMAND_NONE and it stays
    // queued until a worker deletes it. Answers the download counts to give back, one per
    // cancelled import, image or playlist load; the caller gives them back outside the locks.
    std::vector<Refund> RemoveCommand(uint32_t pipe);

    // Whether an entry of the held pipe waits here that may still run (not cancelled, not
    // numbered before the pipe's last clear). The pipe's lock is held, so none of its entries
    // is queued or taken meanwhile.
    bool HoldsRunnable(const KRTCommandPipeStatus::PipeLock& held);

    // One line per entry, front first: "Pipe[<pipe>:<tick>] CMD[<name>]".
    std::wstring DumpQueue();

private:
    void PutBack(EntryPtr entry); // under m_lock

    KRT_Lock m_lock;
    std::deque<EntryPtr> m_entries;
};
