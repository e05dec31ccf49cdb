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
    m_bRunning = false;
    if (m_thread.joinable())
        m_thread.join();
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
    while (m_bRunning.load()) {
        try {
            RunOnce();
        } catch (const std::exception&) {
            // The entry's pipe is released and the entry deleted; the worker carries on.
            if (KRTError* error = KRTError::getSingletonPtr())
                error->SubmitLog(500, L"Worker", L"A command failed and was dropped");
        }
        if (m_hooks.endsNow && m_hooks.endsNow()) {
            m_bRunning = false;
            break;
        }
        m_clock.Sleep(SLEEP_MS);
    }
}
