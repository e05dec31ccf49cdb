#include "KRTImportWorkers.h"

#include "KRTError.h"
#include "import/KRT_FileLoader.h"

#include <algorithm>
#include <chrono>

struct KRTImportWorkers::Slot {
    KRT_FileLoader loader;
    uint32_t pipe = 0;    // under m_lock
    bool running = false; // under m_lock: the worker's loop is on, or about to be
    bool holding = false; // under m_lock: an entry holds the worker
    View view;            // under m_lock: whose entry holds it
    uint32_t since = 0;   // under m_lock: when it began to hold, or to be idle (workers' clock)
    std::unique_ptr<KRTCommandWorker> worker;
};

KRTImportWorkers::View KRTImportWorkers::View::Of(const KRT_CommandEntry& entry) {
    return entry.m_iWindow != 0 ? View{entry.m_iWindow, 0} : View{0, entry.m_ulStationID};
}

KRTImportWorkers::KRTImportWorkers(KRTCommandScheduler& scheduler, KRT_COMMAND_QUEUE queue,
                                   size_t count, Processor processor, KRTClock& clock,
                                   const Prepare& prepare, Growth growth, size_t perView)
    : m_scheduler(scheduler), m_eQueue(queue), m_clock(clock), m_growth(growth),
      m_perView(perView), m_first(std::max<size_t>(count, 1)),
      m_processor(std::move(processor)) {
    const size_t slots = std::max(m_first, growth.most);
    for (size_t index = 0; index < slots; ++index) {
        auto slot = std::make_unique<Slot>();
        if (prepare)
            prepare(slot->loader, index);
        Slot& own = *slot;
        KRTCommandWorker::Hooks hooks;
        hooks.onGranted = [this, &own](const KRT_CommandEntry& entry) { OnGranted(own, entry); };
        hooks.admits = [this](const KRT_CommandEntry& entry) { return Admits(entry); };
        if (index >= m_first)
            hooks.endsNow = [this, &own] { return EndsNow(own); };
        slot->worker = std::make_unique<KRTCommandWorker>(
            scheduler, queue, [this, &own](KRT_CommandEntry& entry) { Run(own, entry); }, clock,
            std::move(hooks));
        slot->running = index < m_first;
        m_slots.push_back(std::move(slot));
    }
    m_started = m_first;
}

KRTImportWorkers::~KRTImportWorkers() {
    RequestStop();
    Stop();
}

void KRTImportWorkers::Start() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bStopping || m_watcher.joinable())
        return;
    for (size_t index = 0; index < m_first; ++index)
        m_slots[index]->worker->Start();
    if (m_slots.size() > m_first)
        m_watcher = std::thread([this] { Watch(); });
}

void KRTImportWorkers::RequestStop() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStopping = true;
        for (const auto& slot : m_slots) {
            slot->worker->RequestStop(false);
            slot->loader.Abort();
        }
        m_wake.notify_all();
    }
    // Outside m_lock, which a grant takes under the queue's lock: every worker is on this
    // queue, so one wake reaches each that waits.
    m_scheduler.GetQueue(m_eQueue).WakeWaiters();
}

void KRTImportWorkers::Stop() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStopping = true;
        m_wake.notify_all();
    }
    // No worker starts once the watch has ended.
    if (m_watcher.joinable())
        m_watcher.join();
    for (const auto& slot : m_slots)
        slot->worker->Stop();
}

void KRTImportWorkers::OnGranted(Slot& slot, const KRT_CommandEntry& entry) {
    std::lock_guard<std::mutex> guard(m_lock);
    slot.pipe = entry.m_ulPipeID;
    m_uiLastPipe = entry.m_ulPipeID;
    // Held from the grant on, in the same step as the admission that counted the view's
    // workers: two workers cannot both take the view's last place.
    if (KRTCommandWorker::Runs(entry)) {
        slot.holding = true;
        slot.view = View::Of(entry);
        slot.since = m_clock.GetTimeSnapshot();
    }
    // Once per entry: an abort that comes later, between two downloads of this entry (a
    // redirect, an index and its package), still ends the entry.
    if (!m_bStopping)
        slot.loader.ClearAbort();
}

void KRTImportWorkers::Run(Slot& slot, KRT_CommandEntry& entry) {
    struct Release {
        KRTImportWorkers& workers;
        Slot& slot;
        ~Release() {
            std::lock_guard<std::mutex> guard(workers.m_lock);
            slot.holding = false;
            slot.since = workers.m_clock.GetTimeSnapshot();
        }
    } release{*this, slot};
    if (m_processor)
        m_processor(entry, slot.loader);
}

bool KRTImportWorkers::Admits(const KRT_CommandEntry& entry) const {
    if (m_perView == 0)
        return true;
    const View view = View::Of(entry);
    std::lock_guard<std::mutex> guard(m_lock);
    const size_t held = std::count_if(m_slots.begin(), m_slots.end(), [&](const auto& slot) {
        return slot->holding && slot->view == view;
    });
    return held < m_perView;
}

bool KRTImportWorkers::EndsNow(Slot& slot) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bStopping || slot.holding || m_clock.GetTimeSnapshot() - slot.since <= m_growth.patienceMs)
        return false;
    slot.running = false;
    m_started = m_started.load() - 1;
    return true;
}

bool KRTImportWorkers::AllHolding() const {
    return std::none_of(m_slots.begin(), m_slots.end(),
                        [](const auto& slot) { return slot->running && !slot->holding; });
}

bool KRTImportWorkers::AllHeldPastPatience() const {
    const uint32_t now = m_clock.GetTimeSnapshot();
    for (const auto& slot : m_slots)
        if (slot->running && (!slot->holding || now - slot->since <= m_growth.patienceMs))
            return false;
    return true;
}

void KRTImportWorkers::StartOneMore() {
    for (const auto& slot : m_slots) {
        if (slot->running)
            continue;
        // A worker that ended is out of its loop, or past its last lock on the way out: the
        // join takes no time and needs no lock of ours (nor its queue's, which a grant takes
        // before ours).
        slot->worker->Join();
        slot->running = true;
        slot->holding = false;
        slot->since = m_clock.GetTimeSnapshot();
        slot->worker->Start();
        m_started = m_started.load() + 1;
        return;
    }
}

void KRTImportWorkers::Watch() {
    std::unique_lock<std::mutex> guard(m_lock);
    const auto mayGrow = [this] {
        return !m_bStopping && m_started.load() < m_slots.size() && AllHolding();
    };
    while (!m_bStopping) {
        m_wake.wait_for(guard, std::chrono::milliseconds(WATCH_MS));
        if (!mayGrow())
            continue;
        // The queue's lock is never taken under m_lock (a grant takes m_lock under it).
        guard.unlock();
        // A worker grown only when the running ones have held their entries past the patience
        // would come once a patience: a page's slow views queued first would each take the
        // next one, and a view queued behind them would wait a patience for each. So an
        // import that has itself waited past the patience grows the workers too; the grown
        // worker takes the first import it may (the one that has waited longest).
        bool waiting = false;
        uint32_t longest = 0;
        const uint32_t now = m_clock.GetTimeSnapshot();
        m_scheduler.GetQueue(m_eQueue).AnyQueued([&](const KRT_CommandEntry& entry) {
            if (KRTCommandWorker::Runs(entry) && Admits(entry)) {
                waiting = true;
                // An entry queued since now was read has waited nothing yet (not a wrap).
                const int32_t waited = static_cast<int32_t>(now - entry.m_uiQueuedAt);
                longest = std::max(longest, static_cast<uint32_t>(std::max(waited, 0)));
            }
            return false;
        });
        guard.lock();
        if (!waiting || !mayGrow() ||
            (longest <= m_growth.patienceMs && !AllHeldPastPatience()))
            continue;
        StartOneMore();
        const size_t running = m_started.load();
        guard.unlock();
        KrtLog(200, L"Import",
               L"Every download worker held past %u ms while an import waits: one more "
               L"started, %u running (at most %u)",
               static_cast<unsigned>(m_growth.patienceMs), static_cast<unsigned>(running),
               static_cast<unsigned>(m_slots.size()));
        guard.lock();
    }
}

void KRTImportWorkers::AbortPipe(uint32_t pipe) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& slot : m_slots)
        if (slot->pipe == pipe)
            slot->loader.Abort();
}

KRT_FileLoader& KRTImportWorkers::Loader(size_t index) {
    return m_slots.at(index)->loader;
}

uint32_t KRTImportWorkers::LastStartedPipe() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_uiLastPipe;
}

std::vector<uint32_t> KRTImportWorkers::StartedPipes() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint32_t> pipes;
    for (const auto& slot : m_slots)
        if (slot->running)
            pipes.push_back(slot->pipe);
    return pipes;
}
