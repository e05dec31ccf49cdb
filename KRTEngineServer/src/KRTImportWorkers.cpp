#include "KRTImportWorkers.h"

#include "import/KRT_FileLoader.h"

#include <algorithm>
#include <chrono>

struct KRTImportWorkers::Slot {
    KRT_FileLoader loader;
    uint32_t pipe = 0;      // under m_lock
    bool holding = false;   // under m_lock: the worker is inside an entry
    uint32_t heldSince = 0; // under m_lock: when it went in, on the workers' clock
    std::unique_ptr<KRTCommandWorker> worker;
};

KRTImportWorkers::KRTImportWorkers(KRTCommandScheduler& scheduler, KRT_COMMAND_QUEUE queue,
                                   size_t count, Processor processor, KRTClock& clock,
                                   const Prepare& prepare, Growth growth)
    : m_scheduler(scheduler), m_eQueue(queue), m_clock(clock), m_growth(growth),
      m_processor(std::move(processor)) {
    const size_t first = std::max<size_t>(count, 1);
    const size_t slots = std::max(first, growth.most);
    for (size_t index = 0; index < slots; ++index) {
        auto slot = std::make_unique<Slot>();
        if (prepare)
            prepare(slot->loader, index);
        Slot& own = *slot;
        slot->worker = std::make_unique<KRTCommandWorker>(
            scheduler, queue, [this, &own](KRT_CommandEntry& entry) { Run(own, entry); }, clock,
            [this, &own](const KRT_CommandEntry& entry) { OnGranted(own, entry); });
        m_slots.push_back(std::move(slot));
    }
    m_started = first;
}

KRTImportWorkers::~KRTImportWorkers() {
    RequestStop();
    Stop();
}

void KRTImportWorkers::Start() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bStopping || m_watcher.joinable())
        return;
    for (size_t index = 0; index < m_started.load(); ++index)
        m_slots[index]->worker->Start();
    if (m_slots.size() > m_started.load())
        m_watcher = std::thread([this] { Watch(); });
}

void KRTImportWorkers::RequestStop() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bStopping = true;
    for (const auto& slot : m_slots) {
        slot->worker->RequestStop();
        slot->loader.Abort();
    }
    m_wake.notify_all();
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
    // Once per entry: an abort that comes later, between two downloads of this entry (a
    // redirect, an index and its package), still ends the entry.
    if (!m_bStopping)
        slot.loader.ClearAbort();
}

void KRTImportWorkers::Run(Slot& slot, KRT_CommandEntry& entry) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        slot.holding = true;
        slot.heldSince = m_clock.GetTimeSnapshot();
    }
    struct Release {
        KRTImportWorkers& workers;
        Slot& slot;
        ~Release() {
            std::lock_guard<std::mutex> guard(workers.m_lock);
            slot.holding = false;
        }
    } release{*this, slot};
    if (m_processor)
        m_processor(entry, slot.loader);
}

bool KRTImportWorkers::AllHeldPastPatience() const {
    const uint32_t now = m_clock.GetTimeSnapshot();
    for (size_t index = 0; index < m_started.load(); ++index) {
        const Slot& slot = *m_slots[index];
        if (!slot.holding || now - slot.heldSince <= m_growth.patienceMs)
            return false;
    }
    return true;
}

void KRTImportWorkers::Watch() {
    std::unique_lock<std::mutex> guard(m_lock);
    while (!m_bStopping && m_started.load() < m_slots.size()) {
        m_wake.wait_for(guard, std::chrono::milliseconds(WATCH_MS));
        if (m_bStopping || !AllHeldPastPatience())
            continue;
        // The queue's lock is never taken under m_lock (a grant takes m_lock under it).
        guard.unlock();
        const bool waiting = m_scheduler.GetQueue(m_eQueue).Size() > 0;
        guard.lock();
        if (m_bStopping || !waiting || !AllHeldPastPatience())
            continue;
        const size_t index = m_started.load();
        m_slots[index]->worker->Start();
        m_started = index + 1;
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
    for (size_t index = 0; index < m_started.load(); ++index)
        pipes.push_back(m_slots[index]->pipe);
    return pipes;
}
