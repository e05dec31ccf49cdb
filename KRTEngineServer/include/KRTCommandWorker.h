#pragma once
// One worker thread serving one command queue: it takes the next entry the pipe sequencer
// lets run, runs it with the queue's processor, releases its pipe and deletes it. It sleeps
// 1 ms after each entry it runs, when its queue is empty and when the front entry may not
// run yet (so a queue waiting on another pipe costs sleeps, not a busy spin).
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
    // Ends the loop after the present turn without waiting (Stop joins it later), so that
    // an owner can halt all its workers before it waits for any.
    void RequestStop() { m_bRunning = false; }
    bool IsRunning() const { return m_bRunning.load(); }

    // One turn of the loop without its sleep; the tests drive workers with it.
    Turn RunOnce();

    // Whether a granted entry is run by the processor: one of kind 0 or code 0 only passes
    // its turn.
    static bool Runs(const KRT_CommandEntry& entry);

private:
    void Loop();

    KRTCommandScheduler& m_scheduler;
    const KRT_COMMAND_QUEUE m_eQueue;
    Processor m_processor;
    KRTClock& m_clock;
    Hooks m_hooks;
    std::atomic<bool> m_bRunning{false};
    std::thread m_thread;
};
