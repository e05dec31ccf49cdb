#include "KRTCommandWorker.h"

#include "KRTError.h"

#include <exception>

namespace {

// Releases the pipe of a granted entry however its processor ends.
class FinishGuard {
public:
    FinishGuard(KRTCommandScheduler& scheduler, const KRT_CommandEntry& entry)
        : m_scheduler(scheduler), m_entry(entry) {}
    ~FinishGuard() { m_scheduler.FinishCommand(m_entry); }
    FinishGuard(const FinishGuard&) = delete;
    FinishGuard& operator=(const FinishGuard&) = delete;

private:
    KRTCommandScheduler& m_scheduler;
    const KRT_CommandEntry& m_entry;
};

} // namespace

KRTCommandWorker::KRTCommandWorker(KRTCommandScheduler& scheduler, KRT_COMMAND_QUEUE queue,
                                   Processor processor, KRTClock& clock, Hooks hooks)
    : m_scheduler(scheduler), m_eQueue(queue), m_processor(std::move(processor)),
      m_clock(clock), m_hooks(std::move(hooks)) {}

// An entry of kind 0 or code 0 is not run, but it was numbered: it passes its turn so that
// the entries after it in its pipe are not held forever.
bool KRTCommandWorker::Runs(const KRT_CommandEntry& entry) {
    return entry.m_eCommand != KRT_COMMAND_NONE && entry.m_eKind != KRT_CMD_KIND_NONE;
}

KRTCommandWorker::~KRTCommandWorker() {
    Stop();
}

void KRTCommandWorker::Start() {
    if (m_thread.joinable())
        return;
    m_bRunning = true;
    m_thread = std::thread([this] { Loop(); });
}

void KRTCommandWorker::Stop() {
    RequestStop();
    if (m_thread.joinable())
        m_thread.join();
}

void KRTCommandWorker::Join() {
    m_bRunning = false;
    if (m_thread.joinable())
        m_thread.join();
}

void KRTCommandWorker::RequestStop(bool wake) {
    m_bRunning = false;
    // A waiting worker ends now, not when its wait runs out. (Its thread is not looked at:
    // an owner may start another worker meanwhile.)
    if (wake)
        m_scheduler.GetQueue(m_eQueue).WakeWaiters();
}

KRTCommandWorker::Turn KRTCommandWorker::RunOnce() {
    KRTCommandQueue::Taken taken =
        m_scheduler.TakeCommand(m_eQueue, m_hooks.onGranted, m_hooks.admits);
    if (taken.what == KRTCommandQueue::Taken::Empty)
        return Turn::Idle;
    if (taken.what == KRTCommandQueue::Taken::Refused)
        return Turn::Refused;
    KRT_CommandEntry& entry = *taken.entry;
    FinishGuard finish(m_scheduler, entry);
    if (Runs(entry) && m_processor)
        m_processor(entry);
    return Turn::Ran;
}

void KRTCommandWorker::Loop() {
    KRTCommandQueue& queue = m_scheduler.GetQueue(m_eQueue);
    while (m_bRunning.load()) {
        // Before the turn: a change during it ends the wait after it at once.
        const uint64_t seen = queue.Changes();
        Turn turn = Turn::Ran;
        try {
            turn = RunOnce();
        } catch (const std::exception&) {
            // The entry's pipe is released and the entry deleted; the worker carries on.
            if (KRTError* error = KRTError::getSingletonPtr())
                error->SubmitLog(500, L"Worker", L"A command failed and was dropped");
        }
        if (m_hooks.endsNow && m_hooks.endsNow()) {
            m_bRunning = false;
            break;
        }
        Pause(turn, seen);
    }
}

void KRTCommandWorker::Pause(Turn turn, uint64_t seen) {
    // What an empty queue holds or a refused front entry may run only once an entry is
    // queued that may run, a pipe is released or cleared, or a wait's time is over; the queue
    // is told of all but the last, and wakes one worker for an entry. Waiting for that costs nothing, where a look every
    // millisecond cost six idle workers a fifth of the player's processor time. A clock of a
    // test's own keeps the plain sleep, which is how such a test moves its time.
    const bool waits = &m_clock == &KRTClock::System() &&
                       (turn == Turn::Idle || (turn == Turn::Refused && !m_scheduler.WaitMayRun()));
    if (waits)
        m_scheduler.GetQueue(m_eQueue).WaitForChange(seen, IDLE_WAIT_MS, m_bRunning,
                                                      m_hooks.admits);
    else
        m_clock.Sleep(SLEEP_MS);
}
