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

    static constexpr uint32_t SLEEP_MS = 1;

    enum class Turn {
        Idle,    // nothing queued
        Refused, // the front entry must wait
        Ran,     // an entry ran (or, a code-0 entry, passed its turn without running)
    };

    // onGranted runs on the worker thread under the entry's pipe lock as it is granted,
    // before the processor (an import worker records its current pipe there, so that a
    // clear of that pipe cannot miss the download it is about to start).
    KRTCommandWorker(KRTCommandScheduler& scheduler, KRT_COMMAND_QUEUE queue,
                     Processor processor, KRTClock& clock = KRTClock::System(),
                     GrantHook onGranted = {});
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

private:
    void Loop();

    KRTCommandScheduler& m_scheduler;
    const KRT_COMMAND_QUEUE m_eQueue;
    Processor m_processor;
    KRTClock& m_clock;
    GrantHook m_onGranted;
    std::atomic<bool> m_bRunning{false};
    std::thread m_thread;
};
