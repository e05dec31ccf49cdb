#pragma once
// One worker thread serving one command queue: it takes the next entry the pipe sequencer
// lets run, runs it with the queue's processor, releases its pipe and deletes it. It sleeps
// 1 ms after each entry it runs, and while a wait's time may hold the front entry (so such
// a queue costs sleeps, not a busy spin). When its queue is empty, or its front entry waits
// for another pipe, it waits until its queue is told of a change (an entry queued that it
// could run now, a pipe released or cleared) or it is stopped, at most IDLE_WAIT_MS before it
// looks again: an idle worker costs no processor time, and an entry that cannot run yet
// wakes no worker.
#include "KRTClock.h"
#include "KRTCommandScheduler.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class KRTCommandWorker {
public:
    using Processor = std::function<void(KRT_CommandEntry&)>;
    using GrantHook = std::function<void(const KRT_CommandEntry&)>;

    // What an owner of several workers on one queue adds to each.
    struct Hooks {
        // Runs on the worker thread under the entry's pipe lock and its queue's lock as it is
        // granted, before the processor (an import worker records its current pipe there, so
        // that a clear of that pipe cannot miss the download it is about to start).
        GrantHook onGranted;
        // Whether this worker may take an entry now (KRTCommandQueue::TakeCommand).
        KRTCommandQueue::Admits admits;
        // Asked on the worker thread after each turn: true ends the loop there (the owner
        // retires a worker it no longer needs; Stop joins it later).
        std::function<bool()> endsNow;
    };

    static constexpr uint32_t SLEEP_MS = 1;
    // The longest an idle worker waits before it looks at its queue again although nothing
    // told it of a change: what a missed wake could cost, never a hang.
    static constexpr uint32_t IDLE_WAIT_MS = 50;

    enum class Turn {
        Idle,    // nothing queued
        Refused, // the front entry must wait
        Ran,     // an entry ran (or, a code-0 entry, passed its turn without running)
    };

    KRTCommandWorker(KRTCommandScheduler& scheduler, KRT_COMMAND_QUEUE queue,
                     Processor processor, KRTClock& clock = KRTClock::System(),
                     Hooks hooks = {});
    // Stops and joins the thread; an entry that is running completes first.
    ~KRTCommandWorker();
    KRTCommandWorker(const KRTCommandWorker&) = delete;
    KRTCommandWorker& operator=(const KRTCommandWorker&) = delete;

    // Starts the thread (once).
    void Start();
    // Ends the loop after the present turn and joins the thread; not from the worker itself.
    void Stop();
    // Joins a worker whose loop has already ended (endsNow answered true): no wake is needed,
    // so no lock of its queue is taken, and an owner may call it under a lock a grant takes.
    void Join();
    // Ends the loop after the present turn without waiting (Stop joins it later), so that
    // an owner can halt all its workers before it waits for any.
    // A waiting worker is woken through its queue (KRTCommandQueue::WakeWaiters), which takes
    // the queue's lock: an owner holding a lock that a grant takes (Hooks::onGranted) passes
    // wake false and wakes the queue once it let go of that lock.
    void RequestStop(bool wake = true);
    bool IsRunning() const { return m_bRunning.load(); }

    // One turn of the loop without its sleep; the tests drive workers with it.
    Turn RunOnce();

    // Whether a granted entry is run by the processor: one of kind 0 or code 0 only passes
    // its turn.
    static bool Runs(const KRT_CommandEntry& entry);

private:
    void Loop();
    // What the loop does between turns.
    void Pause(Turn turn, uint64_t seen);

    KRTCommandScheduler& m_scheduler;
    const KRT_COMMAND_QUEUE m_eQueue;
    Processor m_processor;
    KRTClock& m_clock;
    Hooks m_hooks;
    std::atomic<bool> m_bRunning{false};
    std::thread m_thread;
};
